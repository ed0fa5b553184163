#pragma once
// Real barcode readers for the tests: zxing-cpp in process, and zbar's zbarimg program.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tessaro::test {

struct ZXingReading {
  QByteArray bytes;   // the symbol's content
  QString ecLevel;    // "L", "M", "Q" or "H"
};

// Reads one QR code from a picture (any format, taken as 8-bit luminance); nothing when unreadable.
std::optional<ZXingReading> ReadWithZXing(const QImage& picture);

// Runs zbarimg on a picture file, QR codes only; nothing when it finds no code.
std::optional<QByteArray> ReadWithZbar(const QString& path);

}  // namespace tessaro::test
