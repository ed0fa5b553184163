#pragma once
// Picture loading for decoding: the decoder is chosen by the file name's extension
// (or, for fetched data, by its first byte), never by sniffing the content.
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "base/error.h"
#include "picture/formats.h"

namespace tessaro {

// A loaded picture, or why it could not be loaded (the file's path as subject).
using LoadedPicture = Result<QImage>;

// Pictures above this many pixels are refused before decoding (about 12,000 × 12,500),
// so a small file announcing a huge picture cannot exhaust memory.
inline constexpr qint64 kMaxPicturePixels = 150'000'000;

// True for a valid size above kMaxPicturePixels.
bool IsOversizedPicture(const QSize& size);
// The TooLarge error for a picture of that size; `what` names it.
LoadedPicture OversizedPictureError(const QString& what, const QSize& size);
// Decodes what reader holds, once the caller has checked that it can: the size its header
// announces and the decoded picture are held to kMaxPicturePixels; Damaged, with the reader's
// reason, when it cannot be decoded. `what` names the picture, formatName its format.
LoadedPicture ReadGuarded(QImageReader& reader, const QString& what, const QString& formatName);

// Loads a picture file, choosing the decoder by the file name's extension without regard
// to case. Only a regular file is read (a symbolic link to one is followed), opened without
// blocking and up to 256 MiB (picture/input_file.h). Errors (the path as subject):
// Unsupported extension, NotFound, NotAFile (a folder, FIFO, device or socket), Unreadable,
// Damaged data, TooLarge (the file or the picture).
//
// How stored pixels become the returned image: a PNG with an alpha channel (or a palette
// with partial transparency) keeps its alpha, which the decode step composites over
// black; a PNG with a single transparent colour, and every other format, give their
// stored colours (the returned image has no alpha then).
LoadedPicture LoadPictureFile(const QString& path);
// The same for a file name given as the system's bytes (a command-line argument), so a name
// that is not valid UTF-8 is opened as it is.
LoadedPicture LoadPictureFromNativePath(const QByteArray& nativePath);

// Same decoders for a picture held in memory; `what` names it in error texts.
LoadedPicture LoadPictureData(const QByteArray& data, PictureFormat format, const QString& what);

// Fetched data is typed by its first byte alone.
enum class FetchedType { None, Bmp, Png, Gif, Jpeg };

// 0x42 BMP, 0x89 PNG, 0x47 GIF, 0xFF JPEG; anything else (or no byte at all) is None.
FetchedType DetectFetchedType(const QByteArray& data);

// ".bmp", ".png", ".gif", ".jpg"; empty for None.
QString FetchedTypeExtension(FetchedType type);

// The loader for a detected type; false for None.
bool PictureFormatFromFetchedType(FetchedType type, PictureFormat& format);

}  // namespace tessaro
