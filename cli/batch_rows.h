#pragma once
// The rows of `tessaro-qr batch`: checking a CSV's rows before any picture is made, and making
// one row's picture.
#include <QDir>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

#include "cli/csv.h"
#include "cli/encode_options.h"
#include "picture/atomic_file.h"
#include "picture/code_picture.h"

namespace tessaro::cli {

inline constexpr std::size_t kMaxCsvBytes = 256u << 20;

struct BatchRow {
  int row = 0;                    // the CSV's row number, from 1, a header included
  QByteArray text;                // trimmed, UTF-8
  QString fileName;
  std::vector<CodeOverlay> overlays;
  QString error;                  // why the row failed; empty while it is fine
};

// Why a file name may not be used inside the output folder, or empty when it may: it must be
// a plain name (no '/' or '\\'), not start with '.' (so neither "." nor ".." nor a hidden file),
// hold no control character, and not be empty.
QString UnsafeFileName(const QString& name);

// One BatchRow per record, the header row ("text,file[,logo]") left out. Rows that cannot be
// made get their error now: too few or too many columns, empty text, an unsafe file name, a
// name used by an earlier row, an unreadable logo (each logo is loaded once, relative to
// baseDir). Rows without a logo get defaultOverlays.
std::vector<BatchRow> PlanRows(const std::vector<CsvRecord>& records, const QString& baseDir,
                               const std::vector<CodeOverlay>& defaultOverlays);

// Makes the row's picture as encode makes it (MakePicture: the settings' level, colours and
// sizes; the format from --format or the file name's extension), reads it back, and writes it
// into dir whole or not at all; the error, or empty. A picture that does not read back is an
// error unless settings.force.
// The picture is staged (picture/atomic_file.h): it takes its name when the caller commits it.
QString MakeRowPicture(const BatchRow& row, const QDir& dir, const EncodeSettings& settings, StagedFile& staged);

// A failed write in a row's words; empty for none.
QString SaveError(const PictureError& saved);

}  // namespace tessaro::cli
