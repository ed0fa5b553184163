/*
 * Loads a user-chosen logo file into a QImage, choosing the decoder from the file's extension
 * rather than its content. The file is read whole through ReadInputFile, wrapped in a QBuffer and
 * decoded by a QImageReader with format detection turned off. Content that does not match the
 * extension therefore fails as Damaged.
 */
#include "picture/logo_picture.h"

#include <QDir>
#include <QBuffer>
#include <QImageReader>

#include "picture/formats.h"
#include "picture/input_file.h"

namespace tessaro {

Result<QImage> LoadLogoPicture(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  if (path.isEmpty()) return Result<QImage>::Fail(ErrorKind::NotConfigured, QStringLiteral("no logo file given"));
  PictureFormat format;
  if (!PictureFormatFromExtension(FileExtension(path), format))
    return Result<QImage>::Fail(ErrorKind::Unsupported,
                                QStringLiteral("unknown picture type (use .png, .jpg, .jpeg, .bmp or .gif)"), shown);
  Result<QByteArray> read = ReadInputFile(path, kMaxInputPictureBytes);
  // Read errors are returned as ReadInputFile reports them.
  if (!read.ok()) return read.error();
  QByteArray bytes = read.value();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, ReaderFormatName(format));
  reader.setAutoDetectImageFormat(false);  // the extension decides, as the file dialog offers it
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull())
    return Result<QImage>::Fail(ErrorKind::Damaged, QStringLiteral("cannot load the picture (%1)").arg(reader.errorString()), shown);
  return image;
}

}  // namespace tessaro
