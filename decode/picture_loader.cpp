#include "decode/picture_loader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <climits>
#include <cstring>

#include "picture/formats.h"
#include "picture/input_file.h"

namespace tessaro {
namespace {

// Room for the largest picture we accept at 4 bytes per pixel, plus the reader's working
// memory. (A 16-bit PNG takes 8 bytes per pixel and so meets this limit at about 80 MP.)
constexpr int kAllocationLimitMiB = static_cast<int>((kMaxPicturePixels * 4) >> 20) + 64;
// A file larger than this is refused before it is read (and an endless one is read no further).
constexpr qint64 kMaxPictureFileBytes = kMaxInputPictureBytes;

quint32 ReadBigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint32 ReadLittleEndian(const char* p, int bytes) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  quint32 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | u[i];
  return v;
}

// The picture size a file's header announces, read before any decoder sees the data so that
// an oversized picture is refused with the same clear message whatever the format (Qt's
// readers reject some of them only as damaged data). Invalid when the header is too short
// or not of that format; the decoder then reports the damage.
QSize AnnouncedSize(const QByteArray& bytes, PictureFormat format) {
  const char* d = bytes.constData();
  const qsizetype n = bytes.size();
  switch (format) {
    case PictureFormat::Png:  // signature, then IHDR: length, type, width, height
      if (n >= 24 && std::memcmp(d + 12, "IHDR", 4) == 0)
        return {int(qMin<quint32>(ReadBigEndian32(d + 16), INT_MAX)), int(qMin<quint32>(ReadBigEndian32(d + 20), INT_MAX))};
      break;
    case PictureFormat::Bmp: {
      if (n < 26 || d[0] != 'B' || d[1] != 'M') break;
      const quint32 headerSize = ReadLittleEndian(d + 14, 4);
      if (headerSize == 12) return {int(ReadLittleEndian(d + 18, 2)), int(ReadLittleEndian(d + 20, 2))};
      if (headerSize >= 40) {
        const auto width = static_cast<qint32>(ReadLittleEndian(d + 18, 4));
        const auto height = static_cast<qint32>(ReadLittleEndian(d + 22, 4));  // negative: top-down rows
        if (width <= 0 || height == INT_MIN) break;
        return {width, height < 0 ? -height : height};
      }
      break;
    }
    case PictureFormat::Gif:  // logical screen size
      if (n >= 10 && std::memcmp(d, "GIF", 3) == 0)
        return {int(ReadLittleEndian(d + 6, 2)), int(ReadLittleEndian(d + 8, 2))};
      break;
    case PictureFormat::Jpeg: {
      // Walk the marker segments up to the first frame header (SOF0..SOF15 but DHT, JPG, DAC).
      if (n < 4 || quint8(d[0]) != 0xff || quint8(d[1]) != 0xd8) break;
      qsizetype pos = 2;
      while (pos + 4 <= n) {
        if (quint8(d[pos]) != 0xff) break;
        const quint8 marker = quint8(d[pos + 1]);
        if (marker == 0xff) {  // fill byte
          ++pos;
          continue;
        }
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
          pos += 2;
          continue;
        }
        const qsizetype length = (qsizetype(quint8(d[pos + 2])) << 8) | quint8(d[pos + 3]);
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
          if (pos + 9 > n) break;
          const int height = (quint8(d[pos + 5]) << 8) | quint8(d[pos + 6]);
          const int width = (quint8(d[pos + 7]) << 8) | quint8(d[pos + 8]);
          return {width, height};
        }
        if (marker == 0xd9 || marker == 0xda || length < 2) break;  // no frame before the data
        pos += 2 + length;
      }
      break;
    }
  }
  return {};
}

// The data starts as its format requires. Qt's GIF reader decodes data without the "GIF87a" or
// "GIF89a" signature, so a few bytes of anything named .gif could announce a screen of a
// hundred megapixels; every format is held to its signature here, before any decoder runs.
bool HasSignature(const QByteArray& bytes, PictureFormat format) {
  switch (format) {
    case PictureFormat::Png: return bytes.startsWith("\x89PNG\r\n\x1a\n");
    case PictureFormat::Bmp: return bytes.startsWith("BM");
    case PictureFormat::Gif: return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
    case PictureFormat::Jpeg: return bytes.startsWith("\xff\xd8");
  }
  return false;
}

// A PNG whose only transparency is a tRNS chunk naming transparent colours (grey or RGB
// key colour, or a palette whose entries are either fully transparent or opaque) keeps
// its stored colours: the chunk is left out before decoding. An alpha channel, or a
// palette with partly transparent entries, keeps its alpha. Malformed data is returned
// unchanged for the PNG reader to reject.
QByteArray WithoutKeyTransparency(const QByteArray& png) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 8 || std::memcmp(png.constData(), kSignature, 8) != 0) return png;
  const char* data = png.constData();
  const qsizetype size = png.size();
  int colourType = -1;
  qsizetype pos = 8;
  while (pos + 12 <= size) {
    const quint32 length = ReadBigEndian32(data + pos);
    if (length > quint32(size - pos - 12)) return png;
    const char* type = data + pos + 4;
    const char* body = data + pos + 8;
    const qsizetype chunkSize = 12 + qsizetype(length);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length < 13) return png;
      colourType = static_cast<unsigned char>(body[9]);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      bool keyOnly = colourType == 0 || colourType == 2;
      if (colourType == 3) {
        keyOnly = true;
        for (quint32 i = 0; i < length; ++i) {
          const auto alpha = static_cast<unsigned char>(body[i]);
          if (alpha != 0 && alpha != 255) keyOnly = false;
        }
      }
      if (!keyOnly) return png;
      QByteArray stripped;
      stripped.reserve(size - chunkSize);
      stripped.append(data, pos);
      stripped.append(data + pos + chunkSize, size - pos - chunkSize);
      return stripped;
    } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
      return png;  // tRNS must come before the image data
    }
    pos += chunkSize;
  }
  return png;
}

// Everything but an alpha-channel PNG gives its stored colours.
QImage WithoutAlpha(QImage image) {
  if (!image.hasAlphaChannel()) return image;
  if (image.format() == QImage::Format_Indexed8) {
    QList<QRgb> table = image.colorTable();
    for (QRgb& c : table) c = qRgb(qRed(c), qGreen(c), qBlue(c));
    image.setColorTable(table);
    return image;
  }
  if (image.format() == QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.format() == QImage::Format_ARGB32) {
    // The alpha byte set opaque in place: the stored colours stay. (Qt's own conversion gives
    // the same pixels but took seconds for a large GIF, a picture a 45-byte file can announce.)
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] |= 0xff000000u;
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

bool IsOversizedPicture(const QSize& size) {
  return size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels;
}

LoadedPicture OversizedPictureError(const QString& what, const QSize& size) {
  return LoadedPicture::Fail(ErrorKind::TooLarge,
                             QStringLiteral("cannot load %1: the picture is too large to decode (%2 × %3 pixels; "
                                            "the limit is %4 megapixels)")
                                 .arg(what)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(kMaxPicturePixels / 1'000'000));
}

LoadedPicture LoadPictureFile(const QString& path) { return LoadPictureFromNativePath(QFile::encodeName(path)); }

LoadedPicture LoadPictureFromNativePath(const QByteArray& nativePath) {
  const QString name = QFile::decodeName(nativePath);
  const QString extension = FileExtension(name);
  const QString shown = QDir::toNativeSeparators(name);
  const auto fail = [&](ErrorKind kind, const QString& detail) { return LoadedPicture::Fail(kind, detail, shown); };

  PictureFormat format;
  if (!PictureFormatFromExtension(extension, format)) {
    const QString why = extension.isEmpty()
                            ? QStringLiteral("the file name has no picture extension")
                            : QStringLiteral("unknown picture file extension \"%1\"").arg(extension);
    return fail(ErrorKind::Unsupported, QStringLiteral("Cannot load the picture: %1 (known: .png, .jpg, .jpeg, .gif, .bmp)").arg(why));
  }
  Result<QByteArray> read = ReadInputFile(nativePath, kMaxPictureFileBytes, shown);
  if (!read.ok()) {
    const Error& e = read.error();
    if (e.kind == ErrorKind::NotAFile && e.detail.contains(QLatin1String("a folder")))
      return fail(ErrorKind::NotAFile, QStringLiteral("Cannot load the picture: it is a folder, not a picture file"));
    const QString verb = e.kind == ErrorKind::Unreadable ? QStringLiteral("Cannot read the picture: ")
                                                         : QStringLiteral("Cannot load the picture: ");
    return fail(e.kind, verb + e.detail);
  }
  LoadedPicture loaded = LoadPictureData(read.value(), format, QStringLiteral("the picture"));
  if (!loaded.ok()) return LoadedPicture::Fail(loaded.error().kind, loaded.error().detail, shown);
  return loaded;
}

LoadedPicture ReadGuarded(QImageReader& reader, const QString& what, const QString& formatName) {
  if (const QSize size = reader.size(); IsOversizedPicture(size)) return OversizedPictureError(what, size);
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    QString why = reader.errorString();
    if (why.isEmpty() || why == QLatin1String("Unknown error")) why = QStringLiteral("damaged or unsupported data");
    return LoadedPicture::Fail(ErrorKind::Damaged,
                               QStringLiteral("cannot load %1: the %2 picture cannot be decoded (%3)").arg(what, formatName, why));
  }
  if (IsOversizedPicture(image.size())) return OversizedPictureError(what, image.size());
  return image;
}

LoadedPicture LoadPictureData(const QByteArray& data, PictureFormat format, const QString& what) {
  const QString formatName = DisplayFormatName(format);
  if (data.isEmpty())
    return LoadedPicture::Fail(ErrorKind::Damaged, QStringLiteral("cannot load %1: the %2 picture is empty").arg(what, formatName));

  QByteArray bytes = format == PictureFormat::Png ? WithoutKeyTransparency(data) : data;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, ReaderFormatName(format));
  reader.setAutoDetectImageFormat(false);  // the extension decides, as for files
  reader.setAllocationLimit(kAllocationLimitMiB);

  if (const QSize announced = AnnouncedSize(bytes, format); IsOversizedPicture(announced))
    return OversizedPictureError(what, announced);
  if (!HasSignature(bytes, format) || !reader.canRead())
    return LoadedPicture::Fail(ErrorKind::Damaged, QStringLiteral("cannot load %1: the data is not a valid %2 picture").arg(what, formatName));
  LoadedPicture loaded = ReadGuarded(reader, what, formatName);
  if (!loaded.ok()) return loaded;
  QImage image = std::move(loaded).value();

  // A PNG that still has alpha here has an alpha channel (key colours were left out above).
  if (format != PictureFormat::Png) image = WithoutAlpha(std::move(image));
  return image;
}

FetchedType DetectFetchedType(const QByteArray& data) {
  if (data.isEmpty()) return FetchedType::None;
  switch (static_cast<unsigned char>(data[0])) {
    case 0x42: return FetchedType::Bmp;
    case 0x89: return FetchedType::Png;
    case 0x47: return FetchedType::Gif;
    case 0xFF: return FetchedType::Jpeg;
    default: return FetchedType::None;
  }
}

QString FetchedTypeExtension(FetchedType type) {
  switch (type) {
    case FetchedType::Bmp: return QStringLiteral(".bmp");
    case FetchedType::Png: return QStringLiteral(".png");
    case FetchedType::Gif: return QStringLiteral(".gif");
    case FetchedType::Jpeg: return QStringLiteral(".jpg");
    case FetchedType::None: break;
  }
  return {};
}

bool PictureFormatFromFetchedType(FetchedType type, PictureFormat& format) {
  switch (type) {
    case FetchedType::Bmp: format = PictureFormat::Bmp; return true;
    case FetchedType::Png: format = PictureFormat::Png; return true;
    case FetchedType::Gif: format = PictureFormat::Gif; return true;
    case FetchedType::Jpeg: format = PictureFormat::Jpeg; return true;
    case FetchedType::None: break;
  }
  return false;
}

}  // namespace tessaro
