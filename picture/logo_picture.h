#pragma once
// Loading a logo picture file chosen by the user.
#include <QImage>
#include <QString>

#include "base/error.h"

namespace tessaro {

// Decodes a picture by its file-name extension (picture/formats.h), compared without regard
// to case; a GIF gives its first frame. The content must match the extension. Errors, with
// the path as subject: NotConfigured (no path), Unsupported (extension), NotFound, NotAFile
// (a folder), Damaged (unreadable or wrong content).
Result<QImage> LoadLogoPicture(const QString& path);

}  // namespace tessaro
