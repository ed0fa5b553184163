#pragma once
// Decoding from the clipboard: a picture on it (a screenshot, an image copied from a browser)
// or a copied picture file goes through the decode step; text is left for pasting as text.
// Which content counts as a picture: decode/clipboard_picture.h.
namespace tessaro {

class TDecodeCommands;

// The picture on the system clipboard into the holder, then the decode step; false (nothing
// done) when the clipboard holds no picture. Throws TError when a copied file cannot be loaded.
bool DecodeFromClipboard(TDecodeCommands& commands);

}  // namespace tessaro
