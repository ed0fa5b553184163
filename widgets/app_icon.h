#pragma once
#include <QIcon>

namespace tessaro {

// The sizes of the icon's pictures (the PNGs of the hicolor theme, data/icons).
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The application's icon (windows and tray): the installed icon's PNGs, built into the program.
QIcon AppIcon();

}  // namespace tessaro
