/*
 * Turns parsed CSV records into BatchRows, rejecting bad rows before any picture is made, and
 * makes one row's picture into a staged file. PlanRows checks each row in a fixed order (column
 * count, text, file name safety, uniqueness, logo), so a row keeps only the first error found.
 * MakeRowPicture picks the format, checks the options for it, makes the picture, rejects one that
 * does not read back, and stages its bytes for the caller to commit. SaveError turns a write
 * result into the row's message.
 */
#include "cli/batch_rows.h"

#include <QFile>

#include <map>
#include <set>

#include "cli/logo_file.h"
#include "text/string_routines.h"

namespace tessaro::cli {
namespace {

// The fields are trimmed and compared case-insensitively, so " Text ,FILE" is a header; with three
// columns the third must be "logo".
bool IsHeader(const CsvRecord& record) {
  auto is = [&](size_t i, const char* name) {
    return record.fields.size() > i && QString::fromUtf8(record.fields[i]).trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  };
  return (record.fields.size() == 2 || record.fields.size() == 3) && is(0, "text") && is(1, "file") &&
         (record.fields.size() == 2 || is(2, "logo"));
}

}  // namespace

QString UnsafeFileName(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("the file name is empty");
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
    return QStringLiteral("the file name \"%1\" holds a '/' or '\\' (only a plain name inside the folder is allowed)").arg(name);
  if (name.startsWith(QLatin1Char('.')))
    return QStringLiteral("the file name \"%1\" starts with '.' (no hidden files, no '.' or '..')").arg(name);
  // Rejects C0 controls, DEL and the C1 range 0x80 to 0x9f. QString is iterated by UTF-16 unit, so
  // characters outside the BMP show up as surrogates at 0xd800 or above and pass.
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
      return QStringLiteral("the file name holds a control character");
  return {};
}

std::vector<BatchRow> PlanRows(const std::vector<CsvRecord>& records, const QString& baseDir,
                               const std::vector<CodeOverlay>& defaultOverlays) {
  std::vector<BatchRow> rows;
  // Only rows that reach the uniqueness check insert here, so a row that fails earlier does not
  // reserve its name.
  std::set<QString> names;
  // Keyed by the trimmed logo text. Failures are cached too, so a bad logo named by many rows is
  // loaded once and each of those rows gets the same error.
  std::map<QString, std::pair<std::vector<CodeOverlay>, QString>> logos;  // logo -> overlays, error
  for (size_t i = 0; i < records.size(); ++i) {
    const CsvRecord& record = records[i];
    // Only the first record can be the header; a header-like row later on is treated as data.
    if (i == 0 && IsHeader(record)) continue;
    BatchRow row;
    // Counts records from 1 with the header included, so the third record is row 3 whether or not
    // the first was a header.
    row.row = static_cast<int>(i) + 1;
    // Moves row into rows, so row must not be used afterwards; each call is followed by continue.
    auto fail = [&](const QString& why) {
      row.error = why;
      rows.push_back(std::move(row));
    };
    if (record.fields.size() < 2 || record.fields.size() > 3) {
      fail(QStringLiteral("expected 2 or 3 columns (text, file name, logo), found %1").arg(record.fields.size()));
      continue;
    }
    // The text is trimmed before the emptiness check, so whitespace-only text fails. The file name
    // is taken as it stands, so surrounding spaces become part of it.
    row.text = TrimText(QString::fromUtf8(record.fields[0])).toUtf8();
    row.fileName = QString::fromUtf8(record.fields[1]);
    if (row.text.isEmpty()) {
      fail(QStringLiteral("the text is empty"));
      continue;
    }
    if (const QString unsafe = UnsafeFileName(row.fileName); !unsafe.isEmpty()) {
      fail(unsafe);
      continue;
    }
    // An exact QString match, so "a.png" and "A.png" count as different names.
    if (!names.insert(row.fileName).second) {
      fail(QStringLiteral("the file name \"%1\" is used by an earlier row").arg(row.fileName));
      continue;
    }
    const QString logo = record.fields.size() == 3 ? QString::fromUtf8(record.fields[2]).trimmed() : QString();
    if (logo.isEmpty()) {
      row.overlays = defaultOverlays;
    } else {
      auto it = logos.find(logo);
      if (it == logos.end()) {
        std::pair<std::vector<CodeOverlay>, QString> loaded;
        // The error string, not the return value, decides the outcome below.
        LogoOverlays(logo, baseDir, loaded.first, loaded.second);
        it = logos.emplace(logo, std::move(loaded)).first;
      }
      if (!it->second.second.isEmpty()) {
        fail(it->second.second);
        continue;
      }
      row.overlays = it->second.first;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

QString MakeRowPicture(const BatchRow& row, const QDir& dir, const EncodeSettings& settings, StagedFile& staged) {
  const QByteArray path = QFile::encodeName(dir.filePath(row.fileName));
  // The full path is passed so its extension can choose the format when the settings do not name
  // one.
  const CodeFormat format = FormatFor(settings, std::string_view(path.constData(), static_cast<size_t>(path.size())));
  if (const std::string problem = CheckOptionsForFormat(settings, format); !problem.empty())
    return QString::fromStdString(problem);
  MadePicture made;
  const std::string error = MakePicture(std::string_view(row.text.constData(), static_cast<size_t>(row.text.size())),
                                        row.overlays, settings, format, made);
  if (!error.empty()) return QString::fromStdString(error);
  // Rejected before staging, so nothing is written for an unreadable picture unless force is set.
  if (made.unreadable && !settings.force) return QString::fromStdString(UnreadableMessage());
  // An empty result means the bytes are staged; they take their name only when the caller commits
  // them.
  return SaveError(StageFile(std::string(path.constData(), static_cast<size_t>(path.size())), made.bytes, staged));
}

QString SaveError(const PictureError& saved) {
  if (saved.ok()) return {};
  return QStringLiteral("cannot save the picture: %1: %2")
      .arg(QString::fromLocal8Bit(saved.detail.c_str()), QFile::decodeName(saved.subject.c_str()));
}

}  // namespace tessaro::cli
