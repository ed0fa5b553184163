#pragma once
// The window's edge of picture/code_picture.h: QImage in and out, QString paths, Status errors.
// Conversions only; every rule lives in the Qt-free core.
#include <QImage>
#include <QPoint>
#include <QString>

#include "base/error.h"
#include "picture/code_picture.h"

namespace tessaro {

// A copy of the raster as Format_RGB888 (null for an empty raster).
QImage ToQImage(const RgbRaster& raster);

// A copy of the picture as straight-alpha RGBA (any QImage format; opaque formats give alpha 255).
RgbaPicture ToRgbaPicture(const QImage& picture);

// A picture laid in the box with its top-left corner at topLeft (a custom logo, or any overlay
// box of the window: the built-in pictures of resources/ convert to exactly BuiltInLogoPicture).
CodeOverlay PictureOverlay(const QImage& picture, QPoint topLeft);

// The format of a save path (CodeFormatFromPath).
CodeFormat CodeFormatFromPath(const QString& path);

// The error as base/error.h's Status (same kind, detail and subject).
Status ToStatus(const PictureError& error);

// WriteCodePictureFile for a path held as text (QFile::encodeName gives its bytes). The detail
// of an error starts "cannot save the picture: ", as WriteJpegFile's always did.
Status WriteCodePicture(const CodeParts& parts, const QString& path, CodeFormat format, const OutputOptions& options);

// The print picture (RenderPrintRaster) as a QImage, for the clipboard; null when it cannot be made.
QImage PrintPicture(const CodeParts& parts, const OutputOptions& options);

}  // namespace tessaro
