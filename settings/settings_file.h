#pragma once
// QRConfig.ini with profile-file semantics: nothing is cached, every read goes to the
// file and every write goes to the file at once. A missing file, section or key reads
// as the default. Section and key names compare without regard to case; other sections,
// keys, comments and line order are kept as they are.
#include <QString>

#include "base/error.h"

namespace tessaro {

class SettingsFile {
 public:
  explicit SettingsFile(QString path);

  const QString& path() const { return path_; }

  // The value with blanks around it removed; a value in one pair of double quotes is read
  // without them ("a b.png" → a b.png, "" → empty, ""x"" → "x").
  QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
  // The value read as a decimal integer; defaultValue when missing or not a number.
  int readInteger(const QString& section, const QString& key, int defaultValue) const;
  // A file path, trimmed; a relative one is taken from the settings file's folder. Empty when unset.
  QString readPath(const QString& section, const QString& key) const;

  // Writes through at once (a temporary file in the same folder, then a rename), so a
  // failed write never leaves a damaged file. A failure is Unwritable with the file as subject.
  [[nodiscard]] Status writeString(const QString& section, const QString& key, const QString& value);

 private:
  QString path_;
};

}  // namespace tessaro
