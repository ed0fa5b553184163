/*
 * Creates files that are not regular files as fixtures, checks their types, and runs a check in a
 * forked child under a time limit. Each type check uses lstat, so a symbolic link reports as a
 * link, not as its target.
 */
#include "support/special_files.h"

#include <QFile>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaro::test {
namespace {

bool ModeIs(const QString& path, mode_t type) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool MakeSocket(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for a terminating zero, so a path as long as the array is refused. The
  // zero-initialised address supplies that terminator after the memcpy.
  if (path.size() >= qsizetype(sizeof address.sun_path)) return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the socket's node stays in the folder
  return bound;
}

}  // namespace

std::vector<SpecialFile> MakeSpecialFiles(const QString& dir, const QString& suffix) {
  const auto name = [&](const char* kind) { return dir + QLatin1Char('/') + QLatin1String(kind) + suffix; };
  std::vector<SpecialFile> files = {
      {"FIFO", name("fifo"), "FIFO"},
      {"device node", name("null"), "character device"},
      {"socket", name("socket"), "socket"},
      {"link to /dev/zero", name("zero"), "character device"},
  };
  // The && chain stops at the first failure; files made before it stay in the folder, and the
  // caller gets an empty list.
  const bool made = ::mkfifo(QFile::encodeName(files[0].path).constData(), 0644) == 0 &&
                    ::mknod(QFile::encodeName(files[1].path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    MakeSocket(QFile::encodeName(files[2].path)) &&
                    ::symlink("/dev/zero", QFile::encodeName(files[3].path).constData()) == 0;
  return made ? files : std::vector<SpecialFile>{};
}

bool InChildWithin(int seconds, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // In the child, alarm's default action kills it after the given seconds. The parent sees a
  // signal rather than an exit, which counts as false.
  if (pid == 0) {
    ::alarm(unsigned(seconds));
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  // Calls waitpid again until it reports the child, for instance after a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool IsFifo(const QString& path) { return ModeIs(path, S_IFIFO); }
bool IsCharacterDevice(const QString& path) { return ModeIs(path, S_IFCHR); }
bool IsSocket(const QString& path) { return ModeIs(path, S_IFSOCK); }
bool IsSymbolicLink(const QString& path) { return ModeIs(path, S_IFLNK); }

}  // namespace tessaro::test
