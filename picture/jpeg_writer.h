#pragma once
// Writing the saved picture as a baseline JPEG file.
#include <QByteArray>
#include <QImage>
#include <QString>

#include "base/error.h"

namespace tessaro {

// Baseline JFIF, 24-bit YCbCr, libjpeg's defaults with the quantisation tables scaled for
// quality (limited to baseline values). quality is taken as libjpeg takes it (the callers keep
// it within 50..100).
Status EncodeJpeg(const QImage& image, int quality, QByteArray& out);

// EncodeJpeg written to a temporary file in the target's folder, flushed to disk, then
// renamed over the target and the folder flushed (the path as typed: no extension is added
// or tested). Only a missing or regular file is replaced; a symbolic link is written through
// to the regular file it names and stays a link. A folder, FIFO, device or socket is refused
// (NotAFile) before anything is written. On failure (kinds NotAFile, NotFound for a missing
// folder or link target, Unwritable, "the disk is full" when it is; the path as subject)
// nothing is left behind and an existing file stays as it was.
Status WriteJpegFile(const QImage& image, const QString& path, int quality);

}  // namespace tessaro
