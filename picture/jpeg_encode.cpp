/*
 * Compresses an RGB raster to JPEG bytes in memory with libjpeg, turning libjpeg's fatal errors
 * into a false result with a message. EncodeJpegRaster rejects empty or oversized rasters, then
 * runs Compress on a Compressor. On an error, libjpeg calls OnJpegError, which formats the message
 * and longjmps back to the setjmp in Compress. The Compressor's destructor frees the libjpeg state
 * and the output buffer on either path.
 */
#include "picture/jpeg_encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tessaro {
namespace {

// pub must stay the first member: libjpeg hands OnJpegError a pointer to it, and that pointer is
// cast back to the whole struct.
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

bool Compress(Compressor& c, const RgbRaster& rgb, int quality) {
  c.cinfo.err = jpeg_std_error(&c.err.pub);
  c.err.pub.error_exit = OnJpegError;
  c.err.pub.emit_message = SilenceWarning;
  // Nonzero when OnJpegError jumps back from any libjpeg call below; the reason is then in
  // c.err.message.
  if (setjmp(c.err.jump)) return false;
  jpeg_create_compress(&c.cinfo);
  jpeg_mem_dest(&c.cinfo, &c.buffer, &c.size);
  c.cinfo.image_width = static_cast<JDIMENSION>(rgb.width);
  c.cinfo.image_height = static_cast<JDIMENSION>(rgb.height);
  c.cinfo.input_components = 3;
  c.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  jpeg_start_compress(&c.cinfo, TRUE);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.row(static_cast<int>(c.cinfo.next_scanline)));
    jpeg_write_scanlines(&c.cinfo, &row, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return true;
}

}  // namespace

bool EncodeJpegRaster(const RgbRaster& raster, int quality, std::string& out, std::string& error) {
  out.clear();
  if (raster.empty()) {
    error = "there is no picture to save";
    return false;
  }
  if (raster.width > JPEG_MAX_DIMENSION || raster.height > JPEG_MAX_DIMENSION) {
    error = "the picture is too large for JPEG";
    return false;
  }
  Compressor c;
  if (!Compress(c, raster, quality)) {
    error = std::string("JPEG encoding failed: ") + c.err.message;
    return false;
  }
  // The bytes are copied out here, before the Compressor's destructor frees buffer at the end of
  // this function.
  out.assign(reinterpret_cast<const char*>(c.buffer), c.size);
  return true;
}

}  // namespace tessaro
