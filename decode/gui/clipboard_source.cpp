/*
 * Moves a clipboard picture into the decode holder and runs the decode step. A copied file goes
 * through the file loader, which throws on failure; a copied image is placed directly.
 */
#include "decode/gui/clipboard_source.h"

#include <QClipboard>
#include <QGuiApplication>

#include "decode/clipboard_picture.h"
#include "decode/gui/decode_commands.h"
#include "widgets/picture_box.h"

namespace tessaro {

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
