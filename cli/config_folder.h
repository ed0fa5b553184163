#pragma once
// Where the tessaro-qr commands find QRConfig.ini: beside the tessaro-qr program users call,
// which may be another folder than the command program's own (CMake's TESSARO_QR_COMMAND_DIR),
// or a copy of the front elsewhere.
#include <QString>

#include "settings/folders.h"

#ifndef TESSARO_QR_FRONT_DIR
#define TESSARO_QR_FRONT_DIR "."  // the front's folder, relative to the command programs'
#endif

namespace tessaro::cli {

// With a trailing '/'. argv0 is the command program's argv[0]: the front passes its own
// absolute path there.
inline QString ConfigFolder(const char* argv0) {
  const QString called = QString::fromLocal8Bit(argv0 ? argv0 : "");
  if (called.startsWith(QLatin1Char('/')) && called.endsWith(QLatin1String("/tessaro-qr")))
    return called.left(called.lastIndexOf(QLatin1Char('/')) + 1);
  const QString relative = QStringLiteral(TESSARO_QR_FRONT_DIR);
  if (relative == QLatin1String(".")) return AppDirPath();
  return AppDirPath() + relative + QLatin1Char('/');
}

}  // namespace tessaro::cli
