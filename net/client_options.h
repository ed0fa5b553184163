#pragma once
// The client options every request of the program starts from, built from the [Net]
// settings in one place, so the extra CA file behaves the same for every request.
#include "base/error.h"
#include "net/MyQQ.h"
#include "settings/net_settings.h"

namespace tessaro {

// base with the settings' CA file. A CA file that is set but cannot be read is an error
// (Unreadable, the path as subject): nothing should be sent without the trust it was meant to add.
Result<NetOptions> ClientOptions(const TNetSettings& net, NetOptions base = {});

}  // namespace tessaro
