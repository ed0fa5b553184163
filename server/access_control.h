#pragma once
// Who may create links: API tokens from a file (only their SHA-256 is stored), and a
// per-address token bucket for open services.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace tessaro::server {

// The token file: one "NAME sha256:HEX" line per token; blank lines and lines starting with
// '#' are ignored. The file is read again when it changes (looked at most once a second), so
// removing a line revokes the token without a restart. An unreadable or malformed file
// admits nobody.
class TokenFile {
 public:
  explicit TokenFile(std::string path);
  // Loads the file now; false (with a reason) when it cannot be read or a line is malformed.
  bool Load(std::string* error);
  // The name of the token presented, if it is one of the file's.
  std::optional<std::string> Check(const std::string& token);

  // A new random token ("tsr_" + 43 base64url characters).
  static std::string NewToken();
  static std::string HashLine(const std::string& name, const std::string& token);
  static bool ValidName(const std::string& name);
  // Appends a new token for name (creating the file, mode 0600); returns the token, or ""
  // with a reason.
  static std::string Add(const std::string& path, const std::string& name, std::string* error);
  // Removes name's line(s); false with a reason when there is none or the file cannot be
  // rewritten.
  static bool Revoke(const std::string& path, const std::string& name, std::string* error);

 private:
  void ReloadIfChanged();
  std::string path_;
  std::mutex mutex_;
  std::map<std::string, std::string> names_;  // hex hash -> name
  bool valid_ = false;
  std::chrono::steady_clock::time_point lastLook_;
  struct timespec mtime_ {};
  off_t size_ = -1;
  ino_t inode_ = 0;
};

// The token in an "Authorization: Bearer TOKEN" header value; empty when there is none.
std::string BearerToken(const std::string& authorization);

// A token bucket per client address: `rate` requests a second on average, `burst` at once.
class RateLimiter {
 public:
  RateLimiter(double rate, double burst) : rate_(rate), burst_(burst) {}
  bool enabled() const { return rate_ > 0; }
  // 0 when the request may go ahead (and is counted), else the seconds to wait (>= 1).
  int Take(const std::string& address);

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };
  double rate_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tessaro::server
