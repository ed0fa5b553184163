#pragma once
// Redirect look-ups remembered for a while: a code never changes its URL, so the only cost is
// that a link deleted elsewhere (the links command, another instance) keeps redirecting here
// for at most the cache time. Deletions through this instance take effect at once.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tessaro::server {

class RedirectCache {
 public:
  explicit RedirectCache(std::chrono::seconds lifetime) : lifetime_(lifetime) {}
  bool enabled() const { return lifetime_.count() > 0; }
  std::optional<std::string> Find(const std::string& code);
  void Put(const std::string& code, const std::string& url);
  void Forget(const std::string& code);

 private:
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> entries;
  };
  static constexpr size_t kShards = 16;
  static constexpr size_t kShardEntries = 50000;  // then the shard starts over
  Shard& ShardOf(const std::string& code) { return shards_[std::hash<std::string>{}(code) % kShards]; }

  std::chrono::seconds lifetime_;
  Shard shards_[kShards];
};

}  // namespace tessaro::server
