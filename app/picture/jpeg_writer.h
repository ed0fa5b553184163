#pragma once
// Writing the saved picture as a baseline JPEG file.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessaro {

// Baseline JFIF, 24-bit YCbCr, libjpeg's defaults with the quantisation tables scaled for
// quality (limited to baseline values). Empty on success, else the reason. quality is taken
// as libjpeg takes it (the callers keep it within 50..100).
QString EncodeJpeg(const QImage& image, int quality, QByteArray& out);

// EncodeJpeg written to a temporary file in the target's folder, then renamed over path
// (the path as typed: no extension is added or tested). Returns an empty string on success,
// else a message naming the file; on failure nothing is left behind and an existing file at
// path stays as it was.
QString WriteJpegFile(const QImage& image, const QString& path, int quality);

}  // namespace tessaro
