#pragma once
// The update-information file (/Tessaro.txt on the update server) as a pure function of its
// text, plus the checks made on what it announces before anything is downloaded.
#include <QString>
#include <QStringList>

#include "base/version.h"

namespace tessaro::update {

// The program's own version; any other announced version text offers an update.
inline constexpr const char* kProgramVersion = kVersion;
// A file counts as update information only when its text holds this marker somewhere.
inline constexpr char kUpdateMarker[] = "zq7";

// Public key (base64 of the raw 32-byte Ed25519 key) that downloads are checked against
// when the Net/UpdateKey setting is empty.
inline constexpr char kBuiltInUpdateKey[] = "B6c/qXZw7V0CxXfkFv0daVJIytxJEE5E43xxURU+Pzo=";

// The setting's value when it holds one (surrounding white space removed), else the built-in key.
QString UpdateKeyOrBuiltIn(const QString& settingValue);

// Lines split at CR LF, CR or LF; a final line break does not start another line, so
// "a\r\nb" and "a\r\nb\r\n" both give two lines and "" gives none.
QStringList SplitLines(const QString& text);

struct UpdateInfo {
  bool hasMarker = false;
  // How many of the four values were present (0..4). With fewer than four the values
  // taken so far are kept and the rest stay empty.
  int linesTaken = 0;
  QString UpVersion;    // line 1
  QString UpMainURL;    // line 2
  QString UpBackupURL;  // line 3
  QString UpFileName;   // line 4
  // Line 5: the signed manifest of the download (update/update_manifest.h); empty when absent,
  // and emptied when it is a manifest for another version or file name than lines 1 and 4.
  QString Signature;

  // Marker present and all four lines there.
  bool isComplete() const { return hasMarker && linesTaken == 4; }
  // A complete file whose version is not exactly the program's own, older ones included.
  bool offersUpdate() const;
};

// Parses the text of the update-information file. Without the marker nothing is taken.
UpdateInfo ParseUpdateInfo(const QString& text);

// True when the version text is anything but exactly kProgramVersion (compared as text).
bool IsOtherVersion(const QString& upVersion);

// True for a plain file name that may be joined to the application folder: not empty, no
// '/' or '\\', not "." or "..", no leading dot, no control or invisible format characters
// (such as bidirectional overrides), valid UTF-16, at most 255 bytes as UTF-8.
bool IsPlainFileName(const QString& name);

// The program's own files in its folder, which a download must never replace (compared
// without regard to case): the settings, the history database, the executables.
inline constexpr const char* kProgramFileNames[] = {"QRConfig.ini", "history.db", "tessaro", "tessaro-qr",
                                                    "tessaro-server"};
bool IsProgramFileName(const QString& name);

}  // namespace tessaro::update
