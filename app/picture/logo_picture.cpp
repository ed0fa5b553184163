/*
 * Loads a picture with QImageReader in the format named by the file's extension and turns each
 * failure into a message that names the file. The case-folded suffix picks the format; an unknown
 * suffix is rejected before the file system is checked.
 */
#include "logo_picture.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace tessaro {

QImage LoadLogoPicture(const QString& path, QString* error) {
  const QString shown = QDir::toNativeSeparators(path);
  auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("Cannot load the picture \"%1\": %2").arg(shown, reason);
    return QImage();
  };
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("Cannot load the picture: no file name given");
    return {};
  }
  // For example, "Logo.JPG" gives "jpg", which selects the "jpeg" reader.
  const QString ext = QFileInfo(path).suffix().toLower();
  QByteArray format;
  if (ext == "png") format = "png";
  else if (ext == "jpg" || ext == "jpeg") format = "jpeg";
  else if (ext == "bmp") format = "bmp";
  else if (ext == "gif") format = "gif";
  else return fail(QStringLiteral("unknown picture type (use .png, .jpg, .jpeg, .bmp or .gif)"));

  const QFileInfo info(path);
  if (!info.exists()) return fail(QStringLiteral("the file does not exist"));
  if (info.isDir()) return fail(QStringLiteral("it is a folder"));

  QImageReader reader(path, format);
  reader.setAutoDetectImageFormat(false);  // the extension decides, as the file dialog offers it
  // With content detection off as well, a PNG file named ".jpg" fails to load instead of being
  // decoded as PNG.
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();             // a GIF gives its first frame
  if (image.isNull()) return fail(reader.errorString());
  return image;
}

}  // namespace tessaro
