#pragma once
// Loading a logo picture file chosen by the user.
#include <QImage>
#include <QString>

namespace tessaro {

// Decodes a picture by its file-name extension, compared without regard to case: PNG for
// ".png", JPEG for ".jpg" and ".jpeg", BMP for ".bmp", GIF for ".gif" (its first frame).
// The content must match the extension. On failure returns a null image and sets error
// to a message naming the file.
QImage LoadLogoPicture(const QString& path, QString* error = nullptr);

}  // namespace tessaro
