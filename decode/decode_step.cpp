/*
 * Turns QImages into 8-bit luminance rasters and reads barcodes from them with ZXing in two ways.
 * The window's way tries a fixed list of ten formats for one symbol and prefers earlier formats of
 * that list. The query way, used by the command line, takes any format set, several symbols,
 * retries and an inverted second pass. Luminance feeds both: DecodePicture and DecodeLuminance
 * give the window's single result, and DecodeSymbols gives the query results. BarcodeSet uses
 * ZXing's own flag bits, so the conversions in both directions are casts, bit by bit.
 */
#include "decode/decode_step.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <array>
#include <exception>
#include <string>

namespace tessaro {
namespace {

// The weights add up to 16384, so the shift by 14 divides by that sum: white (255, 255, 255) gives
// 255 × 16384 >> 14 = 255.
inline uint8_t Luma(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((3482 * r + 11721 * g + 1181 * b) >> 14);
}

// A colour composited over black: each channel scaled by alpha, rounded.
inline uint32_t OverBlack(uint32_t channel, uint32_t alpha) { return (channel * alpha + 127) / 255; }

// Opaque colours skip the blending. For channel 200 at alpha 128, OverBlack gives (25600 + 127) /
// 255 = 100.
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

// The OR of all ten formats of the trial order, passed as one set to the first pass of the
// window's read.
ZXing::BarcodeFormats AllFormats() {
  ZXing::BarcodeFormats formats;
  for (BarcodeFormat f : kTrialOrder) formats |= f;
  return formats;
}

// True when the format lies in the library's LinearCodes mask.
bool IsLinear(BarcodeFormat format) {
  return ZXing::BarcodeFormats(BarcodeFormat::LinearCodes).testFlag(format);
}

// One pass of a new reader over the raster.
ZXing::Result ReadOnce(const ZXing::ImageView& view, ZXing::BarcodeFormats formats) {
  // Single symbol and no rotation, downscaling or extra effort: one pass at normal speed.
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

// The window's read: the formats of kTrialOrder with the settings of ReadOnce.
ZXing::Result ReadWindowWay(const ZXing::ImageView& view) {
  // If the first pass finds Code 39 but the picture also holds a Code 128, the Code 128 pass comes
  // first in the loop and its result replaces the Code 39 one.
  ZXing::Result result = ReadOnce(view, AllFormats());
  // The library runs all linear readers along each scan row together, so a row holding
  // two linear symbols yields whichever it meets first. Keep the order of the list: when
  // a linear format was found, give each linear format listed before it a pass of its
  // own, in order. Matrix formats are read after every linear one already, QR Code
  // before Data Matrix.
  if (result.isValid() && IsLinear(result.format())) {
    for (BarcodeFormat f : kTrialOrder) {
      // Stops at the found format, so only formats listed before it get a pass of their own; a QR
      // Code or Data Matrix result skips the loop because it is not linear.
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
  return result;
}

// Both overloads report the failure as Internal; only the first can include the exception's
// message.
Error ReaderFailure(const std::exception& e) {
  return {ErrorKind::Internal, QStringLiteral("the barcode reader failed: %1").arg(QString::fromLocal8Bit(e.what())), {}};
}
Error ReaderFailure() {
  return {ErrorKind::Internal, QStringLiteral("the barcode reader failed with an unknown error"), {}};
}

// Moves each of the 32 bits across unchanged, relying on the two sides using the same bit per
// format.
ZXing::BarcodeFormats ToFlags(BarcodeSet set) {
  ZXing::BarcodeFormats flags;
  for (int bit = 0; bit < 32; ++bit)
    if (set & (1u << bit)) flags |= static_cast<BarcodeFormat>(1u << bit);
  return flags;
}

// Iterating ZXing's flags yields one single-bit format at a time, and each is ORed in as its
// numeric value.
BarcodeSet FromFlags(ZXing::BarcodeFormats flags) {
  BarcodeSet set = 0;
  for (BarcodeFormat f : flags) set |= static_cast<BarcodeSet>(f);
  return set;
}

// The reader's settings for the command line's queries: those of ReadOnce but for the formats,
// the number of symbols and the retries.
ZXing::DecodeHints QueryHints(const SymbolQuery& query) {
  ZXing::DecodeHints hints;
  // The query's format set replaces the window's ten formats. tryHarder turns on extra effort,
  // rotation and downscaling together. With all, up to 255 symbols are read.
  hints.setFormats(ToFlags(query.formats))
      .setBinarizer(ZXing::Binarizer::LocalAverage)
      .setTryHarder(query.tryHarder)
      .setTryRotate(query.tryHarder)
      .setTryDownscale(query.tryHarder)
      .setIsPure(false)
      .setMaxNumberOfSymbols(query.all ? 255 : 1)
      .setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore)
      .setValidateCode39CheckSum(false)
      .setTryCode39ExtendedMode(false)
      .setCharacterSet(std::string())
      .setReturnErrors(false);
  return hints;
}

// The corners are stored clockwise from the top left.
FoundSymbol ToFound(const ZXing::Result& r) {
  FoundSymbol found;
  found.text = QString::fromStdString(r.text());
  found.format = QString::fromStdString(ZXing::ToString(r.format()));
  const ZXing::ByteArray& bytes = r.bytes();
  found.bytes = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  found.ecLevel = QString::fromStdString(r.ecLevel());
  const ZXing::Position& p = r.position();
  found.corners = {QPoint(p.topLeft().x, p.topLeft().y), QPoint(p.topRight().x, p.topRight().y),
                   QPoint(p.bottomRight().x, p.bottomRight().y), QPoint(p.bottomLeft().x, p.bottomLeft().y)};
  return found;
}

// Two reads of the same symbol (upright and inverted pictures) give the same format and text
// at nearly the same place.
bool SameSymbol(const FoundSymbol& a, const FoundSymbol& b) {
  // Compares raw bytes rather than text, then requires top-left corners within 8 pixels in
  // Manhattan distance: an offset of (3, 4) counts as the same place, and (5, 5) does not.
  if (a.format != b.format || a.bytes != b.bytes) return false;
  const QPoint d = a.corners[0] - b.corners[0];
  return d.manhattanLength() <= 8;
}

}  // namespace

// Returns a packed raster of width × height bytes with one byte per pixel, and sets width and
// height to 0 for a null image. Rows are copied one by one because QImage pads its scan lines to
// 32 bits, while the output has no padding.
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
      // Colour table entries beyond the table's size stay 0, so an index that has no colour reads
      // as black.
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
    // RGB32 has alpha fixed at 255. Premultiplied channels already hold channel × alpha, so both
    // need only the weighting.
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
        // The bytes come in the order red, green, blue.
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

// A null raster or a side of zero or less returns an empty outcome (not found, no error). An
// exception from the reader becomes an Internal error, not a crash.
DecodeOutcome DecodeLuminance(const uint8_t* pixels, int width, int height) {
  DecodeOutcome outcome;
  if (pixels == nullptr || width <= 0 || height <= 0) return outcome;  // nothing to find
  try {
    const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum);
    const ZXing::Result result = ReadWindowWay(view);
    if (result.isValid()) {
      outcome.found = true;
      outcome.text = QString::fromStdString(result.text());
      outcome.format = QString::fromStdString(ZXing::ToString(result.format()));
    }
  } catch (const std::exception& e) {
    outcome.error = ReaderFailure(e);
  } catch (...) {
    outcome.error = ReaderFailure();
  }
  return outcome;
}

DecodeOutcome DecodePicture(const QImage& image) {
  int width = 0;
  int height = 0;
  const std::vector<uint8_t> raster = Luminance(image, width, height);
  return DecodeLuminance(raster.data(), width, height);
}

// Turns CR LF and a lone CR into LF: "a\r\nb\rc" becomes "a\nb\nc".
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

namespace tessaro {

// The window's ten formats as a BarcodeSet; DecodeSymbols compares against this to choose the
// window's way.
BarcodeSet WindowFormats() { return FromFlags(AllFormats()); }

BarcodeSet ReadableFormats() { return FromFlags(ZXing::BarcodeFormats(BarcodeFormat::Any)); }

// Names follow bit order from the lowest bit, not the trial order.
QStringList BarcodeFormatNames(BarcodeSet formats) {
  QStringList names;
  for (int bit = 0; bit < 32; ++bit)
    if (formats & (1u << bit)) names << QString::fromStdString(ZXing::ToString(static_cast<BarcodeFormat>(1u << bit)));
  return names;
}

// Each comma-separated item is lowercased and stripped of hyphens, underscores and spaces, so
// "Data-Matrix" and "data matrix" both become "datamatrix". The result is compared with each
// readable format's lowercased name with hyphens removed. On the first unmatched item, including
// an empty one from "" or "a,,b", out is left unchanged and unknown gets the trimmed item.
// Repeated items just OR the same bit again.
bool ParseBarcodeFormats(const QString& list, BarcodeSet& out, QString& unknown) {
  BarcodeSet set = 0;
  for (const QString& item : list.split(QLatin1Char(','))) {
    QString key = item.toLower();
    key.remove(QLatin1Char('-')).remove(QLatin1Char('_')).remove(QLatin1Char(' '));
    if (key == QLatin1String("window")) {
      set |= WindowFormats();
      continue;
    }
    if (key == QLatin1String("all") || key == QLatin1String("any")) {
      set |= ReadableFormats();
      continue;
    }
    BarcodeSet found = 0;
    for (int bit = 0; bit < 32 && found == 0; ++bit) {
      const BarcodeSet f = 1u << bit;
      if (!(ReadableFormats() & f)) continue;
      QString name = QString::fromStdString(ZXing::ToString(static_cast<BarcodeFormat>(f))).toLower();
      name.remove(QLatin1Char('-'));
      if (name == key) found = f;
    }
    // "qr" and "microqr" are accepted only when no library name matched them first.
    if (found == 0 && key == QLatin1String("qr")) found = static_cast<BarcodeSet>(BarcodeFormat::QRCode);
    if (found == 0 && (key == QLatin1String("microqr"))) found = static_cast<BarcodeSet>(BarcodeFormat::MicroQRCode);
    if (found == 0) {
      unknown = item.trimmed();
      return false;
    }
    set |= found;
  }
  out = set;
  return true;
}

// An empty raster or an empty format set returns no symbols and no error. On an exception the
// symbols found so far are dropped, leaving only the error.
SymbolsOutcome DecodeSymbols(const QImage& image, const SymbolQuery& query) {
  SymbolsOutcome outcome;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> raster = Luminance(image, width, height);
  if (raster.empty() || query.formats == 0) return outcome;
  try {
    const ZXing::ImageView view(raster.data(), width, height, ZXing::ImageFormat::Lum);
    // A plain query for exactly the window's formats gives the same single result as the window's
    // read.
    if (!query.all && !query.tryHarder && query.formats == WindowFormats()) {
      const ZXing::Result result = ReadWindowWay(view);
      if (result.isValid()) outcome.symbols.push_back(ToFound(result));
      return outcome;
    }
    const ZXing::DecodeHints hints = QueryHints(query);
    auto readInto = [&](const ZXing::ImageView& v) {
      for (const ZXing::Result& r : ZXing::ReadBarcodes(v, hints)) {
        if (!r.isValid()) continue;
        FoundSymbol found = ToFound(r);
        bool seen = false;
        // Keeps a symbol only if no earlier one has the same format, bytes and place. This filters
        // symbols read twice, across both passes or within one.
        for (const FoundSymbol& s : outcome.symbols) seen = seen || SameSymbol(s, found);
        if (!seen) outcome.symbols.push_back(std::move(found));
      }
    };
    readInto(view);
    // The inverted pass runs only with tryHarder, and then only if all symbols are wanted or none
    // was found. The local raster is inverted in place, so light-on-dark codes become readable.
    if (query.tryHarder && (query.all || outcome.symbols.empty())) {
      for (uint8_t& p : raster) p = static_cast<uint8_t>(255 - p);
      readInto(ZXing::ImageView(raster.data(), width, height, ZXing::ImageFormat::Lum));
    }
    // Without all, two passes can still give two symbols, so only the first is kept.
    if (!query.all && outcome.symbols.size() > 1) outcome.symbols.resize(1);
  } catch (const std::exception& e) {
    outcome.symbols.clear();
    outcome.error = ReaderFailure(e);
  } catch (...) {
    outcome.symbols.clear();
    outcome.error = ReaderFailure();
  }
  return outcome;
}

}  // namespace tessaro
