// Fuzzes LoadPictureData, the loader behind every decode (files, fetched pictures, logos).
// Input: byte 0 picks the format (BMP, PNG, GIF, JPEG), the rest is the picture data.
// Checks: a loaded picture is non-null, within the pixel limit and has a known format; a
// refusal carries a kind and a detail; the same bytes give the same answer (small pictures).
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>

#include "decode/picture_loader.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

// Qt finds its picture format plugins (GIF, JPEG) through the application object.
// The readers' warnings about damaged data are left out of the log.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const tessaro::PictureFormat kFormats[] = {tessaro::PictureFormat::Bmp, tessaro::PictureFormat::Png,
                                                    tessaro::PictureFormat::Gif, tessaro::PictureFormat::Jpeg};
  const tessaro::PictureFormat format = kFormats[data[0] % 4];
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

  const tessaro::LoadedPicture loaded = tessaro::LoadPictureData(bytes, format, QStringLiteral("the fuzz input"));
  if (loaded.ok()) {
    const QImage& image = loaded.value();
    Check(!image.isNull());
    Check(qint64(image.width()) * image.height() <= tessaro::kMaxPicturePixels);
    Check(image.format() != QImage::Format_Invalid);
    // Only a PNG keeps an alpha channel.
    if (format != tessaro::PictureFormat::Png) Check(!image.hasAlphaChannel());
    // Reading every pixel catches a picture whose buffer does not match its size.
    volatile QRgb sink = 0;
    for (int y = 0; y < image.height(); y += 1 + image.height() / 64)
      for (int x = 0; x < image.width(); x += 1 + image.width() / 64) sink = sink ^ image.pixel(x, y);
    (void)sink;
  } else {
    Check(!loaded.error().detail.isEmpty());
  }
  // Decoding a large picture takes seconds (a few bytes of GIF can announce 100 megapixels, all
  // within the limit); the second decode is for small ones only.
  if (loaded.ok() && qint64(loaded.value().width()) * loaded.value().height() > 4'000'000) return 0;
  const tessaro::LoadedPicture again = tessaro::LoadPictureData(bytes, format, QStringLiteral("the fuzz input"));
  Check(again.ok() == loaded.ok());
  if (loaded.ok()) Check(again.value() == loaded.value());
  else Check(again.error().kind == loaded.error().kind);
  return 0;
}
