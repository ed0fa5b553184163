/*
 * Count adds to a per-code shard. Run flushes every interval, and the destructor stops that thread
 * and flushes once more. Flush swaps each shard's map out under its lock and sends the combined
 * batch to store_.AddClicks. If that fails, it adds the counts back to their shards for the next
 * round.
 */
#include "server/click_counter.h"

#include <vector>

namespace tessaro::server {

ClickCounter::ClickCounter(Store& store, std::chrono::milliseconds interval)
    : store_(store), interval_(interval), thread_([this] { Run(); }) {}

ClickCounter::~ClickCounter() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // Runs after join, so this last flush never overlaps the thread's. Counts it cannot write are
  // lost with the object.
  Flush();
}

ClickCounter::Shard& ClickCounter::ShardOf(const std::string& code) {
  // A code always maps to the same shard, so restored counts return where Count puts them.
  return shards_[std::hash<std::string>{}(code) % kShards];
}

void ClickCounter::Count(const std::string& code) {
  Shard& shard = ShardOf(code);
  std::lock_guard lock(shard.mutex);
  ++shard.counts[code];
}

// Sums shard by shard, so counts made meanwhile may or may not be included.
long long ClickCounter::Pending() {
  long long n = 0;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (const auto& [code, count] : shard.counts) n += count;
  }
  return n;
}

bool ClickCounter::Flush() {
  std::lock_guard flushing(flushMutex_);
  std::vector<std::pair<std::string, long long>> batch;
  for (Shard& shard : shards_) {
    std::unordered_map<std::string, long long> taken;
    {
      std::lock_guard lock(shard.mutex);
      // The swap keeps the shard lock brief. Counts made during the store write go into the new,
      // empty map.
      taken.swap(shard.counts);
    }
    batch.insert(batch.end(), taken.begin(), taken.end());
  }
  // An empty batch reports success without calling the store.
  if (batch.empty() || store_.AddClicks(batch)) return true;
  for (const auto& [code, n] : batch) {
    Shard& shard = ShardOf(code);
    std::lock_guard lock(shard.mutex);
    // += merges the restored counts with any counted during the failed write.
    shard.counts[code] += n;
  }
  return false;
}

void ClickCounter::Run() {
  std::unique_lock lock(stopMutex_);
  while (!stopping_) {
    // The predicate wakes early on stop; a timeout leads to a flush.
    wake_.wait_for(lock, interval_, [this] { return stopping_; });
    if (stopping_) break;
    lock.unlock();
    Flush();
    lock.lock();
  }
}

}  // namespace tessaro::server
