#pragma once
// Where the tessaro-qr commands find QRConfig.ini: the settings of the tessaro-qr program users
// call (beside it for a portable copy, per user when installed: settings/folders.h). That
// program may lie in another folder than the command program's own (CMake's
// TESSARO_QR_COMMAND_DIR), or be a copy of the front elsewhere.
#include <QCoreApplication>
#include <QString>

#include "settings/folders.h"

#ifndef TESSARO_QR_FRONT_DIR
#define TESSARO_QR_FRONT_DIR "."  // the front's folder, relative to the command programs'
#endif

namespace tessaro::cli {

// The front's folder, with a trailing '/'. argv0 is the command program's argv[0]: the front
// passes its own absolute path there.
inline QString FrontFolder(const char* argv0) {
  const QString called = QString::fromLocal8Bit(argv0 ? argv0 : "");
  if (called.startsWith(QLatin1Char('/')) && called.endsWith(QLatin1String("/tessaro-qr")))
    return called.left(called.lastIndexOf(QLatin1Char('/')) + 1);
  const QString own = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString relative = QStringLiteral(TESSARO_QR_FRONT_DIR);
  if (relative == QLatin1String(".")) return own;
  return own + relative + QLatin1Char('/');
}

// The QRConfig.ini the command reads.
inline QString SettingsFileFor(const char* argv0) { return ProgramFolders::Decide(FrontFolder(argv0)).settingsFile; }

}  // namespace tessaro::cli
