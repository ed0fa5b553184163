#pragma once
// Picture loading by content for the command line: the type is read from the data's first
// bytes (magic numbers), whatever the name says. PNG, JPEG, GIF and BMP go through the window's
// decoders (LoadPictureData); WebP, TIFF and PGM/PPM/PBM through Qt's image plugins. Every type
// is refused above kMaxPicturePixels before its pixels are decoded. The window keeps its rule by
// extension (picture_loader.h).
#include <QByteArray>
#include <QString>

#include "decode/picture_loader.h"

namespace tessaro {

enum class ContentType { Unknown, Png, Jpeg, Gif, Bmp, WebP, Tiff, Pbm, Pgm, Ppm };

// The type of a picture from its first bytes; Unknown when no type matches.
ContentType DetectContentType(const QByteArray& data);

// "PNG", "JPEG", ..., "PGM"; "unknown" for Unknown.
QString ContentTypeName(ContentType type);

// The largest file or input read as a picture (the largest picture accepted at 4 bytes a pixel,
// plus room for headers and poor compression).
inline constexpr qint64 kMaxPictureContentBytes = kMaxPicturePixels * 4 + (64LL << 20);

// Decodes data of any type above; `what` names it in error texts. Errors: Unsupported (no known
// type), Damaged, TooLarge.
LoadedPicture LoadPictureContent(const QByteArray& data, const QString& what);

// Reads a file (a regular file, at most kMaxPictureContentBytes) and decodes it by content.
// Errors as LoadPictureContent plus NotFound, NotAFile and Unreadable, the path as subject.
LoadedPicture LoadPictureFileByContent(const QString& path);

}  // namespace tessaro
