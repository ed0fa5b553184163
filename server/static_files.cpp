/*
 * Maps request paths to real files under one served folder. The constructor resolves the root once
 * to its real path. Resolve rebuilds the request path segment by segment, resolves it with
 * realpath, and checks that the result still lies under the root and is a regular file.
 * ContentType picks a type from the extension alone.
 */
#include "server/static_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace tessaro::server {
namespace {

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root) {
  struct stat st;
  auto real = RealPath(root);
  if (real && ::stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    root_ = *real;
    if (root_ == "/") root_.clear();  // the whole file system is never served
  }
}

std::optional<std::string> StaticFiles::Resolve(const std::string& requestPath) const {
  if (root_.empty() || requestPath.empty() || requestPath.front() != '/') return std::nullopt;
  std::string relative;
  size_t start = 1;
  // Using start <= size also reads the segment after the last '/'. For example, "/a/b" yields "a"
  // and "b", and an empty segment from "//" or a trailing '/' is skipped.
  while (start <= requestPath.size()) {
    size_t end = requestPath.find('/', start);
    if (end == std::string::npos) end = requestPath.size();
    const std::string segment = requestPath.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (segment.front() == '.' || segment.find('\\') != std::string::npos ||
        segment.find('\0') != std::string::npos)
      return std::nullopt;
    relative += '/' + segment;
  }
  // A path made only of slashes, such as "/", names the folder itself and is refused.
  if (relative.empty()) return std::nullopt;
  const auto real = RealPath(root_ + relative);
  // Comparing with root_ plus '/' keeps a sibling such as /srv/files2 from passing for the root
  // /srv/files.
  if (!real || real->compare(0, root_.size() + 1, root_ + '/') != 0) return std::nullopt;
  // Where a link leads counts too: no hidden file or folder at the end of it.
  if (real->find("/.", root_.size()) != std::string::npos) return std::nullopt;
  struct stat st;
  // Folders, devices and other non-regular files are refused here.
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return real;
}

// Unknown or missing extensions fall back to octet-stream, and "A.JPG" is lowercased to jpg.
std::string StaticFiles::ContentType(const std::string& path) {
  const size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "txt") return "text/plain";
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "zip") return "application/zip";
  return "application/octet-stream";
}

}  // namespace tessaro::server
