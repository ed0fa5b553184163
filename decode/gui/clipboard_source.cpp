#include "decode/gui/clipboard_source.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "decode/gui/decode_commands.h"
#include "picture/formats.h"
#include "widgets/picture_box.h"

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

bool DecodeFromClipboard(TDecodeCommands& commands) {
  const ClipboardPicture picture = PictureOnClipboard(QGuiApplication::clipboard()->mimeData());
  if (!picture.any()) return false;
  if (!picture.file.isEmpty())
    commands.LoadPicture(picture.file);
  else
    commands.view().holder->setPicture(picture.image);
  commands.Decode(DecodeSource::Clipboard);
  return true;
}

}  // namespace tessaro
