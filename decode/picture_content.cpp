/*
 * Loads a picture by reading its first bytes rather than its name. DetectContentType maps those
 * bytes to a ContentType. LoadPictureContent sends PNG, JPEG, GIF and BMP to LoadPictureData, and
 * sends the other known types to a Qt image plugin through LoadThroughPlugin, which bounds the
 * reader's allocation and leaves the pixel limit to ReadGuarded. LoadPictureFileByContent checks
 * the file's kind and size, reads it and rewraps any error with the native path as its subject.
 */
#include "decode/picture_content.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cstring>

namespace tessaro {
namespace {

// True when `length` bytes at offset `at` equal `magic`. The size test comes first so short data
// is never read past its end; for example, the WebP test at offset 8 needs 12 bytes.
bool StartsWith(const QByteArray& data, const char* magic, qsizetype length, qsizetype at = 0) {
  return data.size() >= at + length && std::memcmp(data.constData() + at, magic, size_t(length)) == 0;
}

// Qt's reader for the types LoadPictureData does not handle.
const char* PluginName(ContentType type) {
  switch (type) {
    case ContentType::WebP: return "webp";
    case ContentType::Tiff: return "tiff";
    case ContentType::Pbm: return "pbm";
    case ContentType::Pgm: return "pgm";
    case ContentType::Ppm: return "ppm";
    // The four types LoadPictureData handles, and Unknown, have no plugin name here;
    // LoadThroughPlugin is reached only for the five types above.
    default: return nullptr;
  }
}

LoadedPicture LoadThroughPlugin(const QByteArray& data, ContentType type, const QString& what) {
  const QString name = ContentTypeName(type);
  // QBuffer takes a non-const array, hence the local copy.
  QByteArray bytes = data;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, PluginName(type));
  // With detection off, only the named plugin reads the data, so content of another type fails
  // canRead instead of being decoded by some other reader.
  reader.setAutoDetectImageFormat(false);
  // The limit is in MiB: 150,000,000 pixels × 4 bytes, shifted right by 20, gives 572, and adding
  // 64 gives 636.
  reader.setAllocationLimit(static_cast<int>((kMaxPicturePixels * 4) >> 20) + 64);
  if (!reader.canRead())
    return LoadedPicture::Fail(ErrorKind::Damaged,
                               QStringLiteral("cannot load %1: the data is not a valid %2 picture (or Qt's %2 reader "
                                              "is not installed)")
                                   .arg(what, name));
  return ReadGuarded(reader, what, name);
}

}  // namespace

ContentType DetectContentType(const QByteArray& data) {
  if (StartsWith(data, "\x89PNG\r\n\x1a\n", 8)) return ContentType::Png;
  if (StartsWith(data, "\xff\xd8\xff", 3)) return ContentType::Jpeg;
  if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6)) return ContentType::Gif;
  // BMP also needs 26 bytes, the length AnnouncedSize reads for its header; shorter data starting
  // with BM falls through to Unknown.
  if (StartsWith(data, "BM", 2) && data.size() >= 26) return ContentType::Bmp;
  if (StartsWith(data, "RIFF", 4) && StartsWith(data, "WEBP", 4, 8)) return ContentType::WebP;
  if (StartsWith(data, "II*\0", 4) || StartsWith(data, "MM\0*", 4)) return ContentType::Tiff;
  // Netpbm is P, a digit, then a blank, a line break or '#'. So "P5\n" gives Pgm, while "P7 " or
  // "P5x" gives Unknown.
  if (data.size() >= 3 && data[0] == 'P' && QByteArray(" \t\r\n#").contains(data[2])) {
    switch (data[1]) {
      case '1': case '4': return ContentType::Pbm;
      case '2': case '5': return ContentType::Pgm;
      case '3': case '6': return ContentType::Ppm;
      default: break;
    }
  }
  return ContentType::Unknown;
}

QString ContentTypeName(ContentType type) {
  switch (type) {
    case ContentType::Png: return QStringLiteral("PNG");
    case ContentType::Jpeg: return QStringLiteral("JPEG");
    case ContentType::Gif: return QStringLiteral("GIF");
    case ContentType::Bmp: return QStringLiteral("BMP");
    case ContentType::WebP: return QStringLiteral("WebP");
    case ContentType::Tiff: return QStringLiteral("TIFF");
    case ContentType::Pbm: return QStringLiteral("PBM");
    case ContentType::Pgm: return QStringLiteral("PGM");
    case ContentType::Ppm: return QStringLiteral("PPM");
    case ContentType::Unknown: break;
  }
  return QStringLiteral("unknown");
}

LoadedPicture LoadPictureContent(const QByteArray& data, const QString& what) {
  const ContentType type = DetectContentType(data);
  switch (type) {
    case ContentType::Png: return LoadPictureData(data, PictureFormat::Png, what);
    case ContentType::Jpeg: return LoadPictureData(data, PictureFormat::Jpeg, what);
    case ContentType::Gif: return LoadPictureData(data, PictureFormat::Gif, what);
    case ContentType::Bmp: return LoadPictureData(data, PictureFormat::Bmp, what);
    case ContentType::Unknown:
      // Empty data matches no signature and lands here, with its own message.
      return LoadedPicture::Fail(ErrorKind::Unsupported,
                                 data.isEmpty()
                                     ? QStringLiteral("cannot load %1: it is empty").arg(what)
                                     : QStringLiteral("cannot load %1: not a picture of a known type (PNG, JPEG, GIF, "
                                                      "BMP, WebP, TIFF, PBM, PGM, PPM)")
                                           .arg(what));
    default: return LoadThroughPlugin(data, type, what);
  }
}

LoadedPicture LoadPictureFileByContent(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  const auto fail = [&](ErrorKind kind, const QString& detail) { return LoadedPicture::Fail(kind, detail, shown); };
  const QFileInfo info(path);
  if (!info.exists()) return fail(ErrorKind::NotFound, QStringLiteral("Cannot load the picture: the file does not exist"));
  if (info.isDir()) return fail(ErrorKind::NotAFile, QStringLiteral("Cannot load the picture: it is a folder, not a picture file"));
  if (!info.isFile()) return fail(ErrorKind::NotAFile, QStringLiteral("Cannot load the picture: it is not a regular file"));
  // The file is refused by its reported size before any reading; the message shows whole MiB, the
  // size shifted right by 20.
  if (info.size() > kMaxPictureContentBytes)
    return fail(ErrorKind::TooLarge,
                QStringLiteral("Cannot load the picture: the file is too large for a picture (%1 MB)").arg(info.size() >> 20));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return fail(ErrorKind::Unreadable, QStringLiteral("Cannot read the picture: %1").arg(file.errorString()));
  // At most one byte over the limit is read, so a file that grew after the size check is still
  // caught below without being read in full.
  const QByteArray bytes = file.read(kMaxPictureContentBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return fail(ErrorKind::Unreadable, QStringLiteral("Cannot read the picture: %1").arg(file.errorString()));
  if (bytes.size() > kMaxPictureContentBytes)
    return fail(ErrorKind::TooLarge, QStringLiteral("Cannot load the picture: the file is too large for a picture"));
  LoadedPicture loaded = LoadPictureContent(bytes, QStringLiteral("the picture"));
  // The inner error names "the picture"; it is rebuilt with the native path as its subject,
  // keeping its kind and detail.
  if (!loaded.ok()) return LoadedPicture::Fail(loaded.error().kind, loaded.error().detail, shown);
  return loaded;
}

}  // namespace tessaro
