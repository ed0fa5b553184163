#pragma once
// Where the tessaro-qr commands find QRConfig.ini: beside the tessaro-qr program users call,
// which may be another folder than the command program's own (CMake's TESSARO_QR_COMMAND_DIR).
#include <QString>

#include "settings/folders.h"

#ifndef TESSARO_QR_FRONT_DIR
#define TESSARO_QR_FRONT_DIR "."  // the front's folder, relative to the command programs'
#endif

namespace tessaro::cli {

// With a trailing '/'.
inline QString ConfigFolder() {
  const QString relative = QStringLiteral(TESSARO_QR_FRONT_DIR);
  if (relative == QLatin1String(".")) return AppDirPath();
  return AppDirPath() + relative + QLatin1Char('/');
}

}  // namespace tessaro::cli
