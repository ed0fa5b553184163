#include "decode/decode_step.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <array>
#include <exception>

namespace tessaro {
namespace {

inline uint8_t Luma(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((3482 * r + 11721 * g + 1181 * b) >> 14);
}

// A colour composited over black: each channel scaled by alpha, rounded.
inline uint32_t OverBlack(uint32_t channel, uint32_t alpha) { return (channel * alpha + 127) / 255; }

inline uint8_t LumaOverBlack(QRgb c) {
  const uint32_t a = qAlpha(c);
  if (a == 255) return Luma(qRed(c), qGreen(c), qBlue(c));
  return Luma(OverBlack(qRed(c), a), OverBlack(qGreen(c), a), OverBlack(qBlue(c), a));
}

using ZXing::BarcodeFormat;

// The formats in the order they are tried.
constexpr std::array<BarcodeFormat, 10> kTrialOrder = {
    BarcodeFormat::Code128, BarcodeFormat::UPCA,   BarcodeFormat::UPCE, BarcodeFormat::EAN13,
    BarcodeFormat::EAN8,    BarcodeFormat::Code93, BarcodeFormat::ITF,  BarcodeFormat::Code39,
    BarcodeFormat::QRCode,  BarcodeFormat::DataMatrix};

ZXing::BarcodeFormats AllFormats() {
  ZXing::BarcodeFormats formats;
  for (BarcodeFormat f : kTrialOrder) formats |= f;
  return formats;
}

bool IsLinear(BarcodeFormat format) {
  return ZXing::BarcodeFormats(BarcodeFormat::LinearCodes).testFlag(format);
}

// One pass of a new reader over the raster.
ZXing::Result ReadOnce(const ZXing::ImageView& view, ZXing::BarcodeFormats formats) {
  ZXing::DecodeHints hints;
  hints.setFormats(formats)
      .setBinarizer(ZXing::Binarizer::LocalAverage)
      .setTryHarder(false)
      .setTryRotate(false)
      .setTryDownscale(false)
      .setIsPure(false)
      .setMaxNumberOfSymbols(1)
      .setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore)
      .setValidateCode39CheckSum(false)
      .setTryCode39ExtendedMode(false)
      .setCharacterSet(std::string())
      .setReturnErrors(false);
  return ZXing::ReadBarcode(view, hints);
}

}  // namespace

std::vector<uint8_t> Luminance(const QImage& source, int& width, int& height) {
  width = 0;
  height = 0;
  if (source.isNull()) return {};

  QImage image = source;
  switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
      break;
    default:
      // Everything else (mono, 16-bit, other packings) goes through 32-bit ARGB, which
      // keeps any alpha for compositing below.
      image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
      break;
  }

  const int w = image.width();
  const int h = image.height();
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  uint8_t* dst = out.data();

  switch (image.format()) {
    case QImage::Format_Grayscale8:
      // The three weights add up to 16384, so a grey level is its own luminance.
      for (int y = 0; y < h; ++y, dst += w) std::copy_n(image.constScanLine(y), w, dst);
      break;
    case QImage::Format_Indexed8: {
      std::array<uint8_t, 256> lut{};
      const QList<QRgb> table = image.colorTable();
      for (qsizetype i = 0; i < table.size() && i < 256; ++i) lut[size_t(i)] = LumaOverBlack(table[i]);
      for (int y = 0; y < h; ++y, dst += w) {
        const uchar* src = image.constScanLine(y);
        for (int x = 0; x < w; ++x) dst[x] = lut[src[x]];
      }
      break;
    }
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:  // already composited over black
      for (int y = 0; y < h; ++y, dst += w) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
          const QRgb c = src[x];
          dst[x] = Luma(qRed(c), qGreen(c), qBlue(c));
        }
      }
      break;
    case QImage::Format_ARGB32:
      for (int y = 0; y < h; ++y, dst += w) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) dst[x] = LumaOverBlack(src[x]);
      }
      break;
    case QImage::Format_RGB888:
      for (int y = 0; y < h; ++y, dst += w) {
        const uchar* src = image.constScanLine(y);
        for (int x = 0; x < w; ++x, src += 3) dst[x] = Luma(src[0], src[1], src[2]);
      }
      break;
    default:
      return {};  // not reached: converted above
  }
  width = w;
  height = h;
  return out;
}

DecodeOutcome DecodeLuminance(const uint8_t* pixels, int width, int height) {
  DecodeOutcome outcome;
  if (pixels == nullptr || width <= 0 || height <= 0) return outcome;  // nothing to find
  try {
    const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum);
    ZXing::Result result = ReadOnce(view, AllFormats());
    // The library runs all linear readers along each scan row together, so a row holding
    // two linear symbols yields whichever it meets first. Keep the order of the list: when
    // a linear format was found, give each linear format listed before it a pass of its
    // own, in order. Matrix formats are read after every linear one already, QR Code
    // before Data Matrix.
    if (result.isValid() && IsLinear(result.format())) {
      for (BarcodeFormat f : kTrialOrder) {
        if (f == result.format()) break;
        ZXing::Result earlier = ReadOnce(view, f);
        // The UPC/EAN reader may report a sibling format it was not asked for (an EAN-13
        // when asked for UPC-A); only the format asked for counts.
        if (earlier.isValid() && earlier.format() == f) {
          result = std::move(earlier);
          break;
        }
      }
    }
    if (result.isValid()) {
      outcome.found = true;
      outcome.text = QString::fromStdString(result.text());
    }
  } catch (const std::exception& e) {
    outcome.error = {ErrorKind::Internal, QStringLiteral("the barcode reader failed: %1").arg(QString::fromLocal8Bit(e.what())), {}};
  } catch (...) {
    outcome.error = {ErrorKind::Internal, QStringLiteral("the barcode reader failed with an unknown error"), {}};
  }
  return outcome;
}

DecodeOutcome DecodePicture(const QImage& image) {
  int width = 0;
  int height = 0;
  const std::vector<uint8_t> raster = Luminance(image, width, height);
  return DecodeLuminance(raster.data(), width, height);
}

QString TextForTextBox(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r')) {
      out += QLatin1Char('\n');
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tessaro
