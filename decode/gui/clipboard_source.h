#pragma once
// Decoding from the clipboard: a picture on it (a screenshot, an image copied from a browser)
// or a copied picture file goes through the decode step; text is left for pasting as text.
#include <QImage>
#include <QString>

class QMimeData;

namespace tessaro {

class TDecodeCommands;

// What a paste would take from the clipboard's content. Text wins where there is text (an
// office program puts a picture of copied cells beside their text); a copied local file with a
// picture extension (any case) counts as a picture.
struct ClipboardPicture {
  QImage image;  // the picture itself, or
  QString file;  // a copied picture file
  bool any() const { return !image.isNull() || !file.isEmpty(); }
};
ClipboardPicture PictureOnClipboard(const QMimeData* mime);

// The picture on the system clipboard into the holder, then the decode step; false (nothing
// done) when the clipboard holds no picture. Throws TError when a copied file cannot be loaded.
bool DecodeFromClipboard(TDecodeCommands& commands);

}  // namespace tessaro
