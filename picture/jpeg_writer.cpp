#include "picture/jpeg_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tessaro {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->pub.format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void SilenceWarning(j_common_ptr, int) {}

// Everything libjpeg touches between setjmp and longjmp lives here, outside the function that
// calls setjmp, so no local of that function is changed after setjmp (and no destructor is skipped).
struct Compressor {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~Compressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

bool Compress(Compressor& c, const QImage& rgb, int quality) {
  c.cinfo.err = jpeg_std_error(&c.err.pub);
  c.err.pub.error_exit = OnJpegError;
  c.err.pub.emit_message = SilenceWarning;
  if (setjmp(c.err.jump)) return false;
  jpeg_create_compress(&c.cinfo);
  jpeg_mem_dest(&c.cinfo, &c.buffer, &c.size);
  c.cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  c.cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  c.cinfo.input_components = 3;
  c.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  jpeg_start_compress(&c.cinfo, TRUE);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(c.cinfo.next_scanline)));
    jpeg_write_scanlines(&c.cinfo, &row, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return true;
}

}  // namespace

Status EncodeJpeg(const QImage& image, int quality, QByteArray& out) {
  out.clear();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    return Status::Fail(ErrorKind::BadInput, QStringLiteral("there is no picture to save"));
  if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
    return Status::Fail(ErrorKind::TooLarge, QStringLiteral("the picture is too large for JPEG"));
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  Compressor c;
  if (!Compress(c, rgb, quality))
    return Status::Fail(ErrorKind::Internal,
                        QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLocal8Bit(c.err.message)));
  out = QByteArray(reinterpret_cast<const char*>(c.buffer), static_cast<qsizetype>(c.size));
  return {};
}

Status WriteJpegFile(const QImage& image, const QString& path, int quality) {
  const QString shown = QDir::toNativeSeparators(path);
  auto fail = [&](ErrorKind kind, const QString& reason) {
    return Status::Fail(kind, QStringLiteral("cannot save the picture: %1").arg(reason), shown);
  };
  if (path.isEmpty()) return Status::Fail(ErrorKind::BadInput, QStringLiteral("cannot save the picture: no file name given"));
  const QFileInfo info(path);
  if (info.isDir()) return fail(ErrorKind::NotAFile, QStringLiteral("it is a folder"));
  if (!info.absoluteDir().exists()) return fail(ErrorKind::NotFound, QStringLiteral("the folder does not exist"));

  QByteArray jpeg;
  if (Status encoded = EncodeJpeg(image, quality, jpeg); !encoded.ok()) return fail(encoded.error().kind, encoded.error().detail);

  // QSaveFile writes a temporary file beside the target and renames it over the target on
  // commit; on any failure the temporary file is removed and the target is left untouched.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(ErrorKind::Unwritable, file.errorString());
  if (file.write(jpeg) != jpeg.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return fail(ErrorKind::Unwritable, reason);
  }
  if (!file.commit()) return fail(ErrorKind::Unwritable, file.errorString());
  return {};
}

}  // namespace tessaro
