#pragma once
// The program's folders. Decided once at start-up, here and nowhere else.
//
// Portable: the executable's folder is writable, or holds a writable QRConfig.ini. Settings,
// the default save path, fetched pictures on their way to the loader and update downloads
// all live beside the executable.
// Installed (a read-only folder such as /usr/bin): settings in
// $XDG_CONFIG_HOME/tessaro/QRConfig.ini, the default save path in the user's Pictures folder,
// fetched pictures in $XDG_CACHE_HOME/tessaro/, downloads in the user's Downloads folder, the
// history in $XDG_DATA_HOME/tessaro/.
#include <QString>

namespace tessaro {

struct ProgramFolders {
  bool portable = true;
  QString programFolder;   // the executable's folder
  QString settingsFile;    // QRConfig.ini
  QString saveFolder;      // where the default save path "Temp.jpg" lies
  QString tempFolder;      // where a fetched picture passes through
  QString downloadFolder;  // where an update download is saved
  QString dataFolder;      // the history database (history.db)
  // Every folder above ends with '/'.

  // The default save path: saveFolder + "Temp.jpg".
  QString DefaultSavePath() const;
  // The history database: dataFolder + "history.db".
  QString HistoryFile() const;

  // Everything in dir (with or without a trailing '/').
  static ProgramFolders Portable(const QString& dir);
  // The per-user folders of QStandardPaths for a program in programDir; creates the folders
  // it names (a failure shows later, when a file cannot be written).
  static ProgramFolders Installed(const QString& programDir);
  // Portable or installed, by the rule above, for an executable in programDir.
  static ProgramFolders Decide(const QString& programDir);
  // The running program's folders, decided on the first call (after QCoreApplication exists)
  // and the same for the rest of the run.
  static const ProgramFolders& ForThisProgram();
};

}  // namespace tessaro
