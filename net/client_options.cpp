/*
 * Builds request options from the [Net] settings: the CA path is trimmed, empty means no extra
 * file, and an unreadable one fails with Unreadable.
 */
#include "net/client_options.h"

#include <QFileInfo>

namespace tessaro {

Result<NetOptions> ClientOptions(const TNetSettings& net, NetOptions base) {
  base.caFile = net.CAFile.trimmed();
  if (!base.caFile.isEmpty() && !QFileInfo(base.caFile).isReadable())
    return Result<NetOptions>::Fail(ErrorKind::Unreadable, QStringLiteral("cannot read the CA file"), base.caFile);
  return base;
}

}  // namespace tessaro
