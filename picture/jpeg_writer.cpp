#include "picture/jpeg_writer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

  // What lies at the path decides where the bytes go: nothing or a regular file is replaced; a
  // symbolic link is written through to the regular file it names (the link stays); anything
  // else (a folder, FIFO, device, socket) is refused before a byte is written.
  QByteArray target = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(target.constData(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return fail(ErrorKind::Unwritable, QString::fromLocal8Bit(std::strerror(errno)));
    st.st_mode = 0;  // nothing there yet
  } else if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.constData(), resolved) == nullptr || ::stat(resolved, &st) != 0)
      return fail(ErrorKind::NotFound, QStringLiteral("it is a symbolic link to a file that does not exist"));
    target = resolved;
  }
  if (st.st_mode != 0 && !S_ISREG(st.st_mode)) {
    const QString what = S_ISDIR(st.st_mode)    ? QStringLiteral("a folder")
                         : S_ISFIFO(st.st_mode) ? QStringLiteral("a FIFO (named pipe), not a regular file")
                         : S_ISCHR(st.st_mode)  ? QStringLiteral("a character device, not a regular file")
                         : S_ISBLK(st.st_mode)  ? QStringLiteral("a block device, not a regular file")
                         : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket, not a regular file")
                                                : QStringLiteral("a special file, not a regular file");
    return fail(ErrorKind::NotAFile, QStringLiteral("it is ") + what);
  }
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
  if (struct stat dir {}; ::stat(folder.constData(), &dir) != 0 || !S_ISDIR(dir.st_mode))
    return fail(ErrorKind::NotFound, QStringLiteral("the folder does not exist"));

  QByteArray jpeg;
  if (Status encoded = EncodeJpeg(image, quality, jpeg); !encoded.ok()) return fail(encoded.error().kind, encoded.error().detail);

  // A new file beside the target, written and flushed to disk, then renamed over the target, and
  // the folder flushed: after a power cut the target holds the old picture or the new one.
  // The mode is the old file's, or what the umask gives a new one.
  const mode_t mode = st.st_mode != 0 ? (st.st_mode & 07777) : 0666;
  QByteArray temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST && errno != EINTR)
      return fail(ErrorKind::Unwritable, QString::fromLocal8Bit(std::strerror(errno)));
  }
  if (fd < 0) return fail(ErrorKind::Unwritable, QStringLiteral("no free name for a temporary file"));
  if (st.st_mode != 0) (void)::fchmod(fd, mode);  // the umask does not narrow an existing file's mode
  int error = 0;
  for (qsizetype done = 0; done < jpeg.size() && error == 0;) {
    const ssize_t n = ::write(fd, jpeg.constData() + done, size_t(jpeg.size() - done));
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += n;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.constData());
    return fail(ErrorKind::Unwritable, error == ENOSPC ? QStringLiteral("the disk is full")
                                                       : QString::fromLocal8Bit(std::strerror(error)));
  }
  if (const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

}  // namespace tessaro
