/*
 * Finds a picture in clipboard data and loads it. The first local-file URL whose extension names a
 * known picture format wins as a file. Otherwise any non-empty text means no picture, and only
 * then is an image taken. LoadClipboardPicture loads that file through the decode step's file
 * loader, or returns the image.
 */
#include "decode/clipboard_picture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "decode/picture_loader.h"
#include "picture/formats.h"

namespace tessaro {

ClipboardPicture PictureOnClipboard(const QMimeData* mime) {
  ClipboardPicture out;
  if (!mime) return out;
  // A file manager's copy carries the file as a URL (and often its path as text).
  if (mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      PictureFormat format;
      if (url.isLocalFile() && PictureFormatFromExtension(FileExtension(url.toLocalFile()), format)) {
        out.file = url.toLocalFile();
        return out;
      }
    }
  }
  if (mime->hasText() && !mime->text().isEmpty()) return out;
  if (mime->hasImage()) out.image = qvariant_cast<QImage>(mime->imageData());
  return out;
}

Result<QImage> LoadClipboardPicture() {
  const ClipboardPicture picture = PictureOnClipboard(QGuiApplication::clipboard()->mimeData());
  if (!picture.file.isEmpty()) return LoadPictureFile(picture.file);
  // Null mime data, text alone, or no image at all end here as NotFound.
  if (picture.image.isNull()) return Result<QImage>::Fail(ErrorKind::NotFound, QStringLiteral("no picture on the clipboard"));
  return picture.image;
}

}  // namespace tessaro
