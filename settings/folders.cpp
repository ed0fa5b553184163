/*
 * Decides where the program keeps settings, pictures, downloads, cache and history. Decide checks
 * whether the executable's folder, or an existing QRConfig.ini in it, is writable. It then builds
 * either the portable layout, with everything in that folder, or the installed layout from
 * QStandardPaths with home-folder fallbacks. ForThisProgram runs Decide once and keeps the result.
 * Every folder goes through WithSlash, so the file helpers append names directly.
 */
#include "settings/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace tessaro {

namespace {

// Appends '/' only when it is missing, so "a" and "a/" both become "a/".
QString WithSlash(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

// Whether the running user may write path (the effective user, a read-only mount counts).
bool Writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

// A standard location, or fallback under the home folder when the desktop names none.
QString Location(QStandardPaths::StandardLocation type, const QString& fallback) {
  const QString found = QStandardPaths::writableLocation(type);
  // For example, when no Pictures location is named, the result is the home path plus
  // "/Pictures/".
  return WithSlash(found.isEmpty() ? QDir::homePath() + QLatin1Char('/') + fallback : found);
}

}  // namespace

QString ProgramFolders::DefaultSavePath() const { return saveFolder + QStringLiteral("Temp.jpg"); }

QString ProgramFolders::HistoryFile() const { return dataFolder + QStringLiteral("history.db"); }

ProgramFolders ProgramFolders::Portable(const QString& dir) {
  ProgramFolders f;
  f.portable = true;
  f.programFolder = WithSlash(dir);
  f.settingsFile = f.programFolder + QStringLiteral("QRConfig.ini");
  f.saveFolder = f.programFolder;
  f.tempFolder = f.programFolder;
  f.downloadFolder = f.programFolder;
  f.dataFolder = f.programFolder;
  return f;
}

ProgramFolders ProgramFolders::Installed(const QString& programDir) {
  ProgramFolders f;
  f.portable = false;
  f.programFolder = WithSlash(programDir);
  const QString config = Location(QStandardPaths::GenericConfigLocation, QStringLiteral(".config")) +
                         QStringLiteral("tessaro/");
  f.settingsFile = config + QStringLiteral("QRConfig.ini");
  f.saveFolder = Location(QStandardPaths::PicturesLocation, QStringLiteral("Pictures"));
  f.tempFolder = Location(QStandardPaths::GenericCacheLocation, QStringLiteral(".cache")) + QStringLiteral("tessaro/");
  f.downloadFolder = Location(QStandardPaths::DownloadLocation, QStringLiteral("Downloads"));
  f.dataFolder = Location(QStandardPaths::GenericDataLocation, QStringLiteral(".local/share")) + QStringLiteral("tessaro/");
  // Only the per-user folders are created here; the program folder itself is left as it is.
  for (const QString& dir : {config, f.saveFolder, f.tempFolder, f.downloadFolder, f.dataFolder}) QDir().mkpath(dir);
  return f;
}

ProgramFolders ProgramFolders::Decide(const QString& programDir) {
  const QString dir = WithSlash(programDir);
  const QString ini = dir + QStringLiteral("QRConfig.ini");
  // The ini is checked for existence first. A missing ini in a read-only folder therefore falls
  // through to the installed layout.
  if (Writable(dir) || (QFile::exists(ini) && Writable(ini))) return Portable(dir);
  return Installed(dir);
}

const ProgramFolders& ProgramFolders::ForThisProgram() {
  // The function-local static is initialised once, even when several threads make the first call
  // together.
  static const ProgramFolders folders = Decide(QCoreApplication::applicationDirPath());
  return folders;
}

}  // namespace tessaro
