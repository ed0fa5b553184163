#pragma once
// The update files served from one folder: only regular files inside it, never a path that
// leads out (dot segments, hidden names, symbolic links pointing elsewhere or to hidden files).
#include <optional>
#include <string>

namespace tessaro::server {

class StaticFiles {
 public:
  // root must be an existing folder; ok() is false otherwise.
  explicit StaticFiles(const std::string& root);
  bool ok() const { return !root_.empty(); }
  const std::string& root() const { return root_; }

  // The real path of the regular file that a request path (already percent-decoded, starting
  // with '/') names inside the folder, or nullopt. Segments that start with '.' (".", "..",
  // hidden files) and backslashes or NUL are refused; symbolic links are followed only while
  // they stay inside the folder and lead to nothing hidden.
  std::optional<std::string> Resolve(const std::string& requestPath) const;

  // A content type by file name extension; text files go without a charset (they may be GBK).
  static std::string ContentType(const std::string& path);

 private:
  std::string root_;  // real path, no trailing '/'
};

}  // namespace tessaro::server
