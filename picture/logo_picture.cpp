#include "picture/logo_picture.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include "picture/formats.h"

namespace tessaro {

Result<QImage> LoadLogoPicture(const QString& path) {
  const QString shown = QDir::toNativeSeparators(path);
  if (path.isEmpty()) return Result<QImage>::Fail(ErrorKind::NotConfigured, QStringLiteral("no logo file given"));
  PictureFormat format;
  if (!PictureFormatFromExtension(FileExtension(path), format))
    return Result<QImage>::Fail(ErrorKind::Unsupported,
                                QStringLiteral("unknown picture type (use .png, .jpg, .jpeg, .bmp or .gif)"), shown);
  const QFileInfo info(path);
  if (!info.exists()) return Result<QImage>::Fail(ErrorKind::NotFound, QStringLiteral("the file does not exist"), shown);
  if (info.isDir()) return Result<QImage>::Fail(ErrorKind::NotAFile, QStringLiteral("it is a folder"), shown);

  QImageReader reader(path, ReaderFormatName(format));
  reader.setAutoDetectImageFormat(false);  // the extension decides, as the file dialog offers it
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull()) {
    const bool unreadable = !QFileInfo(path).isReadable();
    return Result<QImage>::Fail(unreadable ? ErrorKind::Unreadable : ErrorKind::Damaged,
                                QStringLiteral("cannot load the picture (%1)").arg(reader.errorString()), shown);
  }
  return image;
}

}  // namespace tessaro
