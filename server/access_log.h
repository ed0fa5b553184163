#pragma once
// Access log lines to standard error (journald under systemd) through one writer thread, so a
// request never waits for the log: lines are queued and written in batches; if the reader of
// standard error falls behind by more than the queue holds, lines are dropped and counted.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tessaro::server {

class AccessLog {
 public:
  explicit AccessLog(int fd, size_t maxQueuedBytes = 8 << 20);
  ~AccessLog();  // writes what is queued
  void Add(const std::string& line);  // one line, without the newline

 private:
  void Run();
  int fd_;
  size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string queue_;
  unsigned long long dropped_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessaro::server
