#include "picture/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

PictureError WriteFileWith(const std::string& nativePath, const std::function<PictureError(std::string&)>& make) {
  using Kind = PictureError::Kind;
  auto fail = [&](Kind kind, std::string reason) { return PictureError{kind, std::move(reason), nativePath}; };
  if (nativePath.empty()) return PictureError{Kind::BadInput, "no file name given", {}};

  // What lies at the path decides where the bytes go: nothing or a regular file is replaced; a
  // symbolic link is written through to the regular file it names (the link stays); anything
  // else (a folder, FIFO, device, socket) is refused before a byte is written.
  std::string target = nativePath;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return fail(Kind::Unwritable, std::strerror(errno));
    st.st_mode = 0;  // nothing there yet
  } else if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0)
      return fail(Kind::NotFound, "it is a symbolic link to a file that does not exist");
    target = resolved;
  }
  if (st.st_mode != 0 && !S_ISREG(st.st_mode)) {
    const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO (named pipe), not a regular file"
                       : S_ISCHR(st.st_mode)  ? "a character device, not a regular file"
                       : S_ISBLK(st.st_mode)  ? "a block device, not a regular file"
                       : S_ISSOCK(st.st_mode) ? "a socket, not a regular file"
                                              : "a special file, not a regular file";
    return fail(Kind::NotAFile, std::string("it is ") + what);
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  if (struct stat dir {}; ::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
    return fail(Kind::NotFound, "the folder does not exist");

  std::string bytes;
  if (PictureError made = make(bytes); !made.ok()) {
    if (made.subject.empty()) made.subject = nativePath;
    return made;
  }

  // A new file beside the target, written and flushed to disk, then renamed over the target, and
  // the folder flushed: after a power cut the target holds the old picture or the new one.
  // The mode is the old file's, or what the umask gives a new one.
  const mode_t mode = st.st_mode != 0 ? (st.st_mode & 07777) : 0666;
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%llx", static_cast<unsigned long long>(random() & 0xffffffffffULL));
    temporary = target + suffix;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST && errno != EINTR) return fail(Kind::Unwritable, std::strerror(errno));
  }
  if (fd < 0) return fail(Kind::Unwritable, "no free name for a temporary file");
  if (st.st_mode != 0) (void)::fchmod(fd, mode);  // the umask does not narrow an existing file's mode
  int error = 0;
  for (size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(Kind::Unwritable, error == ENOSPC ? "the disk is full" : std::strerror(error));
  }
  if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

}  // namespace tessaro
