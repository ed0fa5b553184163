/*
 * Reads and writes INI entries by scanning the file's lines on every call. ReadLines normalises
 * line endings, and SectionName and SplitKeyValue classify each line. readString returns the first
 * matching key in a matching section, and the other readers build on it. writeString edits the
 * line list and saves it through QSaveFile.
 */
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace tessaro {
namespace {

QStringList ReadLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QString text = QString::fromUtf8(file.readAll());
  // CRLF is replaced first, then a lone CR, so "a\r\nb" gives two lines rather than three.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // A final newline leaves an empty last element. Dropping it stops each save from adding a blank
  // line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// "[Name]" -> "Name"; anything else -> null string.
QString SectionName(const QString& line) {
  QString t = line.trimmed();
  if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
    return t.mid(1, t.size() - 2).trimmed();
  return {};
}

bool SplitKeyValue(const QString& line, QString& key, QString& value) {
  QString t = line.trimmed();
  if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) return false;
  int eq = t.indexOf(QLatin1Char('='));
  // eq <= 0 refuses lines with no '=' and lines starting with '=', which have no key.
  if (eq <= 0) return false;
  key = t.left(eq).trimmed();
  value = t.mid(eq + 1).trimmed();
  return true;
}

// A value wholly inside one pair of double quotes loses that pair, as INI readers do: the
// quotes keep blanks at its ends, and a quoted path is the path.
QString Unquoted(const QString& value) {
  if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
    return value.mid(1, value.size() - 2);
  return value;
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::readString(const QString& section, const QString& key,
                                 const QString& defaultValue) const {
  bool inSection = false;
  for (const QString& line : ReadLines(path_)) {
    QString name = SectionName(line);
    if (!name.isNull()) {
      inSection = SameName(name, section);
      continue;
    }
    QString k, v;
    // The first match wins, so a duplicate key later in the section is never read.
    if (inSection && SplitKeyValue(line, k, v) && SameName(k, key)) return Unquoted(v);
  }
  return defaultValue;
}

int SettingsFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
  bool ok = false;
  int value = readString(section, key, QString()).toInt(&ok, 10);
  return ok ? value : defaultValue;
}

QString SettingsFile::readPath(const QString& section, const QString& key) const {
  const QString value = readString(section, key, QString()).trimmed();
  // For example, "certs/ca.pem" with the file at /opt/app/QRConfig.ini gives
  // /opt/app/certs/ca.pem.
  if (value.isEmpty() || !QDir::isRelativePath(value)) return value;
  return QFileInfo(path_).dir().filePath(value);
}

Status SettingsFile::writeString(const QString& section, const QString& key, const QString& value) {
  QStringList lines = ReadLines(path_);
  const QString entry = key + QLatin1Char('=') + value;
  int sectionStart = -1;  // index of the section's header line
  int lastInSection = -1;  // last non-blank line of the section
  bool written = false;
  for (int i = 0; i < lines.size() && !written; ++i) {
    QString name = SectionName(lines[i]);
    if (!name.isNull()) {
      // A later header ends the scan, so only the first section with this name is edited.
      if (sectionStart >= 0) break;  // past our section
      // Starting lastInSection at the header puts a new key right under it when the section is
      // empty.
      if (SameName(name, section)) sectionStart = lastInSection = i;
      continue;
    }
    if (sectionStart < 0) continue;
    // Tracking the last non-blank line keeps a new key above the blank lines that separate
    // sections.
    if (!lines[i].trimmed().isEmpty()) lastInSection = i;
    QString k, v;
    if (SplitKeyValue(lines[i], k, v) && SameName(k, key)) {
      lines[i] = entry;
      written = true;
    }
  }
  if (!written) {
    if (sectionStart >= 0) {
      lines.insert(lastInSection + 1, entry);
    } else {
      lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    }
  }

  QSaveFile file(path_);
  // The file is always written with CRLF endings and a final newline, whatever it used before.
  QByteArray data = lines.join(QLatin1String("\r\n")).toUtf8() + "\r\n";
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    return Status::Fail(ErrorKind::Unwritable, QStringLiteral("cannot write the settings file (%1)").arg(file.errorString()),
                        QDir::toNativeSeparators(path_));
  }
  return {};
}

}  // namespace tessaro
