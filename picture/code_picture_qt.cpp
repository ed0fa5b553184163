/*
 * Converts between the Qt-free picture core and the window's Qt types. Rasters become QImages,
 * QImages become RGBA pictures for overlays, QString paths become native bytes, and PictureError
 * becomes Status. Saving goes through WriteCodePicture: it encodes the path, calls
 * WriteCodePictureFile, prefixes the error detail and shows the path as the caller gave it.
 */
#include "picture/code_picture_qt.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace tessaro {

QImage ToQImage(const RgbRaster& raster) {
  if (raster.empty()) return {};
  QImage image(raster.width, raster.height, QImage::Format_RGB888);
  // Rows are copied one at a time because a QImage scanline is padded to 4 bytes. A 5-pixel RGB888
  // row holds 15 bytes but its scanline takes 16.
  for (int y = 0; y < raster.height; ++y) std::memcpy(image.scanLine(y), raster.row(y), static_cast<size_t>(raster.width) * 3);
  return image;
}

RgbaPicture ToRgbaPicture(const QImage& picture) {
  RgbaPicture out;
  if (picture.isNull()) return out;
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);  // straight alpha
  out.width = rgba.width();
  out.height = rgba.height();
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  // The destination rows have no padding, so row y starts at y * width * 4; the source rows are
  // read through constScanLine for the same padding reason as above.
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.pixels.data() + static_cast<size_t>(y) * out.width * 4, rgba.constScanLine(y), static_cast<size_t>(out.width) * 4);
  return out;
}

CodeOverlay PictureOverlay(const QImage& picture, QPoint topLeft) {
  return {std::make_shared<const RgbaPicture>(ToRgbaPicture(picture)), topLeft.x(), topLeft.y()};
}

CodeFormat CodeFormatFromPath(const QString& path) {
  const QByteArray bytes = path.toUtf8();
  return CodeFormatFromPath(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

Status ToStatus(const PictureError& error) {
  if (error.ok()) return {};
  // Starting at Internal means any kind the switch does not list maps to Internal.
  ErrorKind kind = ErrorKind::Internal;
  switch (error.kind) {
    case PictureError::Kind::None: return {};
    case PictureError::Kind::NotFound: kind = ErrorKind::NotFound; break;
    case PictureError::Kind::NotAFile: kind = ErrorKind::NotAFile; break;
    case PictureError::Kind::Unwritable: kind = ErrorKind::Unwritable; break;
    case PictureError::Kind::TooLarge: kind = ErrorKind::TooLarge; break;
    case PictureError::Kind::BadInput: kind = ErrorKind::BadInput; break;
    case PictureError::Kind::Internal: kind = ErrorKind::Internal; break;
  }
  // The subject goes through QFile::decodeName, the inverse of the encodeName used to make native
  // paths.
  return Status::Fail(kind, QString::fromLocal8Bit(error.detail.c_str()), QFile::decodeName(error.subject.c_str()));
}

Status WriteCodePicture(const CodeParts& parts, const QString& path, CodeFormat format, const OutputOptions& options) {
  const QByteArray native = QFile::encodeName(path);
  PictureError error = WriteCodePictureFile(parts, std::string(native.constData(), static_cast<size_t>(native.size())), format, options);
  if (error.ok()) return {};
  // The prefix is added before conversion, so the Status detail carries it.
  error.detail = "cannot save the picture: " + error.detail;
  Status status = ToStatus(error);
  // The core's subject is the decoded native bytes. When there is one, it is replaced by the
  // caller's own path in native separators, keeping the kind and the prefixed detail.
  if (!status.error().subject.isEmpty())
    return Status::Fail(status.error().kind, status.error().detail, QDir::toNativeSeparators(path));
  return status;
}

// An empty raster, when a module would be under one pixel, becomes a null QImage through ToQImage.
QImage PrintPicture(const CodeParts& parts, const OutputOptions& options) { return ToQImage(RenderPrintRaster(parts, options)); }

}  // namespace tessaro
