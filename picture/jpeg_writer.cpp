/*
 * Saves a QImage as a JPEG file through the Qt-free encoder. EncodeJpeg checks the image, converts
 * it to packed 8-bit RGB, copies it into an RgbRaster and passes that to EncodeJpegRaster, mapping
 * failures to Status kinds. WriteJpegFile hands an encoding callback to WriteFileWith, which does
 * the file handling. The callback maps the Status back into a PictureError. A failure comes back
 * as a Status with a "cannot save the picture" prefix and the path, in native separators, as
 * subject.
 */
#include "picture/jpeg_writer.h"

#include <QDir>
#include <QFile>

#include <cstring>

#include <jpeglib.h>

#include "picture/atomic_file.h"
#include "picture/code_picture_qt.h"
#include "picture/jpeg_encode.h"

namespace tessaro {

Status EncodeJpeg(const QImage& image, int quality, QByteArray& out) {
  out.clear();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    return Status::Fail(ErrorKind::BadInput, QStringLiteral("there is no picture to save"));
  if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
    return Status::Fail(ErrorKind::TooLarge, QStringLiteral("the picture is too large for JPEG"));
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  RgbRaster raster;
  raster.width = rgb.width();
  raster.height = rgb.height();
  raster.pixels.resize(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height) * 3);
  // Rows are copied one at a time because a QImage scanline may be padded past width * 3 bytes,
  // while the raster's rows lie back to back.
  for (int y = 0; y < raster.height; ++y) std::memcpy(raster.row(y), rgb.constScanLine(y), static_cast<size_t>(raster.width) * 3);
  std::string bytes, error;
  if (!EncodeJpegRaster(raster, quality, bytes, error))
    return Status::Fail(ErrorKind::Internal, QString::fromLocal8Bit(error.c_str()));
  out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return {};
}

Status WriteJpegFile(const QImage& image, const QString& path, int quality) {
  if (path.isEmpty()) return Status::Fail(ErrorKind::BadInput, QStringLiteral("cannot save the picture: no file name given"));
  const QByteArray native = QFile::encodeName(path);
  PictureError error = WriteFileWith(std::string(native.constData(), static_cast<size_t>(native.size())), [&](std::string& bytes) {
    QByteArray jpeg;
    const Status encoded = EncodeJpeg(image, quality, jpeg);
    if (!encoded.ok()) {
      // BadInput and TooLarge keep their kind; any other failure becomes Internal.
      const PictureError::Kind kind = encoded.error().kind == ErrorKind::BadInput   ? PictureError::Kind::BadInput
                                      : encoded.error().kind == ErrorKind::TooLarge ? PictureError::Kind::TooLarge
                                                                                    : PictureError::Kind::Internal;
      return PictureError{kind, encoded.error().detail.toStdString(), {}};
    }
    bytes.assign(jpeg.constData(), static_cast<size_t>(jpeg.size()));
    return PictureError{};
  });
  if (error.ok()) return {};
  error.detail = "cannot save the picture: " + error.detail;
  const Status status = ToStatus(error);
  return Status::Fail(status.error().kind, status.error().detail, QDir::toNativeSeparators(path));
}

}  // namespace tessaro
