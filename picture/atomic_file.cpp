#include "picture/atomic_file.h"

#include "base/file_kind.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {

namespace {

using Kind = PictureError::Kind;

PictureError Fail(const std::string& path, Kind kind, std::string reason) { return {kind, std::move(reason), path}; }

// Where the bytes of nativePath go and with which mode; an error when the path cannot take a
// picture.
struct Destination {
  std::string target;  // the regular file (a symbolic link's target)
  std::string folder;
  mode_t mode = 0666;
  bool existing = false;
};

PictureError Resolve(const std::string& nativePath, Destination& out) {
  if (nativePath.empty()) return PictureError{Kind::BadInput, "no file name given", {}};
  // What lies at the path decides where the bytes go: nothing or a regular file is replaced; a
  // symbolic link is written through to the regular file it names (the link stays); anything
  // else (a folder, FIFO, device, socket) is refused before a byte is written.
  std::string target = nativePath;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return Fail(nativePath, Kind::Unwritable, std::strerror(errno));
    st.st_mode = 0;  // nothing there yet
  } else if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0)
      return Fail(nativePath, Kind::NotFound, "it is a symbolic link to a file that does not exist");
    target = resolved;
  }
  if (st.st_mode != 0 && !S_ISREG(st.st_mode)) {
    // A folder is just "a folder"; anything else is also said not to be a regular file.
    return Fail(nativePath, Kind::NotAFile,
                std::string("it is ") + SpecialFileKind(st.st_mode) + (S_ISDIR(st.st_mode) ? "" : ", not a regular file"));
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  if (struct stat dir {}; ::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
    return Fail(nativePath, Kind::NotFound, "the folder does not exist");
  // The mode is the old file's, or what the umask gives a new one.
  out = {target, folder, st.st_mode != 0 ? (st.st_mode & 07777) : mode_t{0666}, st.st_mode != 0};
  return {};
}

PictureError WriteError(const std::string& path, int error) {
  return Fail(path, Kind::Unwritable, error == ENOSPC ? "the disk is full" : std::strerror(error));
}

// A new temporary file beside the target holding bytes; flushed to disk when flush is set.
PictureError WriteTemporary(const std::string& nativePath, const Destination& to, std::string_view bytes, bool flush,
                            std::string& temporary) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%llx", static_cast<unsigned long long>(random() & 0xffffffffffULL));
    temporary = to.target + suffix;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, to.mode);
    if (fd < 0 && errno != EEXIST && errno != EINTR) return Fail(nativePath, Kind::Unwritable, std::strerror(errno));
  }
  if (fd < 0) return Fail(nativePath, Kind::Unwritable, "no free name for a temporary file");
  if (to.existing) (void)::fchmod(fd, to.mode);  // the umask does not narrow an existing file's mode
  int error = 0;
  for (size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error == 0 && flush && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return WriteError(nativePath, error);
  }
  return {};
}

void FlushFolder(const std::string& folder) {
  if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

PictureError WriteFileWith(const std::string& nativePath, const std::function<PictureError(std::string&)>& make) {
  Destination to;
  if (PictureError resolved = Resolve(nativePath, to); !resolved.ok()) return resolved;
  std::string bytes;
  if (PictureError made = make(bytes); !made.ok()) {
    if (made.subject.empty()) made.subject = nativePath;
    return made;
  }
  // A new file beside the target, written and flushed to disk, then renamed over the target, and
  // the folder flushed: after a power cut the target holds the old picture or the new one.
  std::string temporary;
  if (PictureError written = WriteTemporary(nativePath, to, bytes, true, temporary); !written.ok()) return written;
  if (::rename(temporary.c_str(), to.target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return WriteError(nativePath, error);
  }
  FlushFolder(to.folder);
  return {};
}

PictureError StageFile(const std::string& nativePath, std::string_view bytes, StagedFile& staged) {
  Destination to;
  if (PictureError resolved = Resolve(nativePath, to); !resolved.ok()) return resolved;
  staged.path = nativePath;
  staged.target = to.target;
  staged.folder = to.folder;
  return WriteTemporary(nativePath, to, bytes, false, staged.temporary);
}

std::vector<PictureError> CommitStaged(const std::vector<StagedFile>& staged) {
  std::vector<PictureError> errors(staged.size());
  if (staged.empty()) return errors;
  // One flush of the file systems holding the temporary files before any of them takes its
  // target's name: a power cut leaves each target old or new, as WriteFileWith does.
  std::vector<std::string> folders;
  for (const StagedFile& file : staged)
    if (std::find(folders.begin(), folders.end(), file.folder) == folders.end()) folders.push_back(file.folder);
  for (const std::string& folder : folders) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::syncfs(dirFd) != 0) {
      const int error = errno;
      for (size_t i = 0; i < staged.size(); ++i)
        if (staged[i].folder == folder) errors[i] = WriteError(staged[i].path, error);
    }
    if (dirFd >= 0) ::close(dirFd);
  }
  for (size_t i = 0; i < staged.size(); ++i) {
    if (errors[i].ok() && ::rename(staged[i].temporary.c_str(), staged[i].target.c_str()) != 0)
      errors[i] = WriteError(staged[i].path, errno);
    if (!errors[i].ok()) ::unlink(staged[i].temporary.c_str());
  }
  for (const std::string& folder : folders) FlushFolder(folder);
  return errors;
}

}  // namespace tessaro
