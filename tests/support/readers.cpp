/*
 * Reads QR codes from pictures with two separate decoders: zxing-cpp on an in-memory greyscale
 * copy, and the zbarimg program on a file. Each gives nothing when no code is found.
 */
#include "support/readers.h"

#include <QProcess>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace tessaro::test {

std::optional<ZXingReading> ReadWithZXing(const QImage& picture) {
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // The view borrows grey's pixels, so grey must outlive the read. bytesPerLine is passed because
  // Qt pads scan lines to 32 bits: a 101-pixel-wide picture has 104 bytes per line.
  const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                              static_cast<int>(grey.bytesPerLine()));
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  const auto& bytes = result.bytes();
  return ZXingReading{QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                      QString::fromStdString(result.ecLevel())};
}

std::optional<QByteArray> ReadWithZbar(const QString& path) {
  QProcess zbar;
  // -Sdisable turns every symbology off before -Sqrcode.enable turns QR back on, so this order
  // matters.
  zbar.start("zbarimg", {"--quiet", "--raw", "--nodbus", "-Sdisable", "-Sqrcode.enable", "-Sbinary", path});
  if (!zbar.waitForFinished(60000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0)
    return std::nullopt;
  QByteArray out = zbar.readAllStandardOutput();
  if (out.endsWith('\n')) out.chop(1);  // zbarimg ends each symbol with a line break
  return out;
}

}  // namespace tessaro::test
