/*
 * Remembers code-to-URL look-ups until an expiry time, split into 16 shards by string hash, each
 * with its own mutex so look-ups in different shards do not wait for each other. Expired entries
 * are removed when found, and Forget works even when the cache is disabled.
 */
#include "server/redirect_cache.h"

namespace tessaro::server {

std::optional<std::string> RedirectCache::Find(const std::string& code) {
  if (!enabled()) return std::nullopt;
  Shard& shard = ShardOf(code);
  std::lock_guard lock(shard.mutex);
  const auto it = shard.entries.find(code);
  if (it == shard.entries.end()) return std::nullopt;
  if (it->second.second <= std::chrono::steady_clock::now()) {
    shard.entries.erase(it);
    return std::nullopt;
  }
  return it->second.first;
}

void RedirectCache::Put(const std::string& code, const std::string& url) {
  if (!enabled()) return;
  Shard& shard = ShardOf(code);
  std::lock_guard lock(shard.mutex);
  // A full shard is emptied entirely rather than evicting single entries.
  if (shard.entries.size() >= kShardEntries) shard.entries.clear();
  shard.entries[code] = {url, std::chrono::steady_clock::now() + lifetime_};
}

void RedirectCache::Forget(const std::string& code) {
  Shard& shard = ShardOf(code);
  std::lock_guard lock(shard.mutex);
  shard.entries.erase(code);
}

}  // namespace tessaro::server
