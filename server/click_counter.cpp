#include "click_counter.h"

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
  Flush();
}

void ClickCounter::Count(const std::string& code) {
  std::lock_guard lock(mutex_);
  ++counts_[code];
}

long long ClickCounter::Pending() {
  std::lock_guard lock(mutex_);
  long long n = 0;
  for (const auto& [code, count] : counts_) n += count;
  return n;
}

bool ClickCounter::Flush() {
  std::lock_guard flushing(flushMutex_);
  std::unordered_map<std::string, long long> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(counts_);
  }
  if (taken.empty()) return true;
  const std::vector<std::pair<std::string, long long>> batch(taken.begin(), taken.end());
  if (store_.AddClicks(batch)) return true;
  std::lock_guard lock(mutex_);
  for (const auto& [code, n] : taken) counts_[code] += n;
  return false;
}

void ClickCounter::Run() {
  std::unique_lock lock(stopMutex_);
  while (!stopping_) {
    wake_.wait_for(lock, interval_, [this] { return stopping_; });
    if (stopping_) break;
    lock.unlock();
    Flush();
    lock.lock();
  }
}

}  // namespace tessaro::server
