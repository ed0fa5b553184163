/*
 * Reads a user-named file in checked steps. It stats the path and refuses non-regular or oversized
 * files, opens it without blocking, confirms the descriptor with fstat, then reads into a growing
 * buffer of at most cap + 1 bytes. Each failure returns a Result with an ErrorKind, a lower-case
 * reason and the shown name, and a local guard closes the descriptor on every exit after open.
 */
#include "picture/input_file.h"

#include "base/file_kind.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString ShownFileName(const QByteArray& nativePath) { return QDir::toNativeSeparators(QFile::decodeName(nativePath)); }

Result<QByteArray> ReadInputFile(const QByteArray& nativePath, qint64 cap, const QString& shown) {
  using R = Result<QByteArray>;
  const auto fail = [&](ErrorKind kind, const QString& detail) { return R::Fail(kind, detail, shown); };
  // ENOENT, ENOTDIR and ELOOP all mean the path led to no file, so they become NotFound. Any other
  // errno becomes Unreadable with the system's text.
  const auto openError = [&](int error) {
    if (error == ENOENT || error == ENOTDIR || error == ELOOP)
      return fail(ErrorKind::NotFound, QStringLiteral("the file does not exist"));
    return fail(ErrorKind::Unreadable, QStringLiteral("cannot open the file (%1)").arg(ErrnoText(error)));
  };

  // Special files are refused before they are opened: opening a device can have effects of its own.
  struct stat before {};
  // stat follows symbolic links, so a link to a regular file passes.
  if (::stat(nativePath.constData(), &before) != 0) return openError(errno);
  if (!S_ISREG(before.st_mode))
    return fail(ErrorKind::NotAFile, QStringLiteral("it is %1, not a regular file").arg(QLatin1String(SpecialFileKind(before.st_mode))));
  // An oversized file is refused here without being opened; the read loop checks the cap again,
  // since the size can change.
  if (before.st_size > cap)
    return fail(ErrorKind::TooLarge, QStringLiteral("the file is larger than %1 bytes").arg(cap));

  // O_NONBLOCK lets the open return at once for a FIFO with no writer. O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return openError(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // What was opened is what was checked: a file swapped for a FIFO in between is refused too.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return fail(ErrorKind::Unreadable, QStringLiteral("cannot read the file (%1)").arg(ErrnoText(errno)));
  if (!S_ISREG(opened.st_mode))
    return fail(ErrorKind::NotAFile, QStringLiteral("it is %1, not a regular file").arg(QLatin1String(SpecialFileKind(opened.st_mode))));

  // Read at most cap + 1 bytes: the size may grow while it is read (or be reported as 0).
  QByteArray data;
  // The buffer starts at min(size, cap) + 1 bytes. A 1000-byte file gets 1001, so one read of 1000
  // and then a read of 0 end the loop; a reported size of 0 gives 1 byte.
  data.resize(qsizetype(qMin<qint64>(qMax<qint64>(opened.st_size, 0), cap) + 1));
  qint64 got = 0;
  for (;;) {
    // When the buffer is full and more than cap bytes are held, the read fails. Otherwise it grows
    // to twice its size, at least 4096 and at most cap + 1; after 1 byte it grows to 4096.
    if (got == data.size()) {
      if (got > cap) return fail(ErrorKind::TooLarge, QStringLiteral("the file is larger than %1 bytes").arg(cap));
      data.resize(qsizetype(qMin<qint64>(cap + 1, qMax<qint64>(got * 2, 4096))));
    }
    const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
    if (n < 0) {
      // An interrupted read is retried.
      if (errno == EINTR) continue;
      return fail(ErrorKind::Unreadable, QStringLiteral("cannot read the file (%1)").arg(ErrnoText(errno)));
    }
    if (n == 0) break;
    got += n;
  }
  if (got > cap) return fail(ErrorKind::TooLarge, QStringLiteral("the file is larger than %1 bytes").arg(cap));
  // The buffer is trimmed to the bytes actually read.
  data.resize(qsizetype(got));
  return data;
}

Result<QByteArray> ReadInputFile(const QString& path, qint64 cap) {
  return ReadInputFile(QFile::encodeName(path), cap, QDir::toNativeSeparators(path));
}

}  // namespace tessaro
