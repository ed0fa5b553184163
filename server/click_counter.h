#pragma once
// Redirect counts kept in memory and added to the store in one transaction per interval, so
// a redirect costs a map update instead of a database write. Flush() (called by the stop
// sequence and the destructor) writes what is left; counts that fail to be written are kept
// for the next round.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/store.h"

namespace tessaro::server {

class ClickCounter {
 public:
  ClickCounter(Store& store, std::chrono::milliseconds interval);
  ~ClickCounter();  // stops the thread and flushes

  void Count(const std::string& code);
  bool Flush();  // true when nothing is left unwritten
  long long Pending();

 private:
  void Run();

  // Redirect threads count in one of several shards (by code), so they seldom wait on each
  // other.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, long long> counts;
  };
  static constexpr size_t kShards = 16;
  Shard& ShardOf(const std::string& code);

  Store& store_;
  const std::chrono::milliseconds interval_;
  Shard shards_[kShards];
  std::mutex flushMutex_;  // one flush at a time
  std::mutex stopMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaro::server
