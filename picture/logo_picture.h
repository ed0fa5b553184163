#pragma once
// Loading a logo picture file chosen by the user.
#include <QImage>
#include <QString>

#include "base/error.h"

namespace tessaro {

// Decodes a picture by its file-name extension (picture/formats.h), compared without regard
// to case; a GIF gives its first frame. The content must match the extension. Errors, with
// the path as subject: NotConfigured (no path), Unsupported (extension), NotFound, NotAFile
// (a folder, FIFO, device or socket), Unreadable, TooLarge (over 256 MiB), Damaged (wrong
// content). The file is read as picture/input_file.h reads: without blocking, regular files only.
Result<QImage> LoadLogoPicture(const QString& path);

}  // namespace tessaro
