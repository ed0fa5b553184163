#pragma once
#include <QIcon>

namespace tessaro {

// The application's icon (windows and tray).
QIcon AppIcon();

}  // namespace tessaro
