#pragma once
// The picture on the clipboard, without widgets: shared by the window's paste and
// `tessaro-qr decode --clipboard`.
#include <QImage>
#include <QString>

#include "base/error.h"

class QMimeData;

namespace tessaro {

// What a paste takes from the clipboard's content as a picture. Text wins where there is text
// (an office program puts a picture of copied cells beside their text); a copied local file
// with a picture extension (any case) counts as a picture even with its path as text.
struct ClipboardPicture {
  QImage image;  // the picture itself, or
  QString file;  // a copied picture file
  bool any() const { return !image.isNull() || !file.isEmpty(); }
};
ClipboardPicture PictureOnClipboard(const QMimeData* mime);

// The system clipboard's picture (needs a QGuiApplication), a copied file loaded as the decode
// step loads files. NotFound when the clipboard holds no picture.
Result<QImage> LoadClipboardPicture();

}  // namespace tessaro
