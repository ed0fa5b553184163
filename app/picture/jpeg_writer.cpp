/*
 * Encodes a QImage as JPEG in memory with libjpeg and writes it to disk through QSaveFile.
 * WriteJpegFile checks the path, then calls EncodeJpeg, which checks the image, converts it to
 * packed RGB and hands it to Compress. Compress turns libjpeg's fatal errors into a longjmp back
 * to its own setjmp, so a failure returns false with the library's message kept in the
 * ErrorManager. Compressor owns the libjpeg state and the output buffer, and frees both on every
 * path.
 */
#include "jpeg_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tessaro {
namespace {

// pub must stay the first member: libjpeg only holds a pointer to pub, and OnJpegError casts that
// pointer back to the whole ErrorManager.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process, with a jump back into
// Compress.
[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->pub.format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are dropped instead of being printed by libjpeg's default emit_message.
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
  // setjmp returns 0 on the first pass and 1 after OnJpegError jumps back. The cleanup is then
  // left to ~Compressor in the caller, and err.message holds the reason.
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
    // Each Format_RGB888 row is width × 3 bytes in R, G, B order, which matches input_components 3
    // and JCS_RGB.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(c.cinfo.next_scanline)));
    jpeg_write_scanlines(&c.cinfo, &row, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return true;
}

}  // namespace

QString EncodeJpeg(const QImage& image, int quality, QByteArray& out) {
  out.clear();
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    return QStringLiteral("there is no picture to save");
  // Images over libjpeg's size limit are turned away here, before any encoding starts.
  if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
    return QStringLiteral("the picture is too large for JPEG");
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  Compressor c;
  if (!Compress(c, rgb, quality))
    return QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLocal8Bit(c.err.message));
  // The bytes are copied out because c.buffer is freed when c goes out of scope.
  out = QByteArray(reinterpret_cast<const char*>(c.buffer), static_cast<qsizetype>(c.size));
  return {};
}

QString WriteJpegFile(const QImage& image, const QString& path, int quality) {
  const QString shown = QDir::toNativeSeparators(path);
  auto fail = [&](const QString& reason) {
    return QStringLiteral("Cannot save the picture to \"%1\": %2").arg(shown, reason);
  };
  if (path.isEmpty()) return QStringLiteral("Cannot save the picture: no file name given");
  const QFileInfo info(path);
  if (info.isDir()) return fail(QStringLiteral("it is a folder"));
  if (!info.absoluteDir().exists()) return fail(QStringLiteral("the folder does not exist"));

  QByteArray jpeg;
  if (QString error = EncodeJpeg(image, quality, jpeg); !error.isEmpty()) return fail(error);

  // QSaveFile writes a temporary file beside the target and renames it over the target on
  // commit; on any failure the temporary file is removed and the target is left untouched.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  // A short write is a failure. cancelWriting discards the temporary file so that commit cannot
  // replace the target.
  if (file.write(jpeg) != jpeg.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return fail(reason);
  }
  if (!file.commit()) return fail(file.errorString());
  return {};
}

}  // namespace tessaro
