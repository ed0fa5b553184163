/*
 * Add appends lines to one shared string under mutex_ and wakes the writer thread only when that
 * string was empty. Run takes the whole queue at once, appends a count of dropped lines, and
 * writes outside the lock. The destructor sets stopping_ and joins, and Run empties the queue
 * before it returns.
 */
#include "server/access_log.h"

#include <unistd.h>

#include <cerrno>

namespace tessaro::server {
namespace {

// Retries on EINTR and continues after short writes. On any other error, or a zero-byte write, the
// rest of the batch is lost.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// thread_ is the last member, so every other field is initialized before Run starts.
AccessLog::AccessLog(int fd, size_t maxQueuedBytes) : fd_(fd), maxQueued_(maxQueuedBytes), thread_([this] { Run(); }) {}

AccessLog::~AccessLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void AccessLog::Add(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    // The +1 is the newline. A refused line is counted in dropped_, which Run reports in its next
    // batch.
    if (queue_.size() + line.size() + 1 > maxQueued_) {
      ++dropped_;
      return;
    }
    const bool wasEmpty = queue_.empty();
    queue_ += line;
    queue_ += '\n';
    // A non-empty queue means the writer has already been woken or is busy, and it will take these
    // lines with the rest.
    if (!wasEmpty) return;
  }
  wake_.notify_one();
}

void AccessLog::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Exits only with an empty queue, so queued lines are written before the destructor's join
    // returns.
    if (queue_.empty() && stopping_) return;
    std::string batch;
    batch.swap(queue_);
    if (dropped_ > 0) {
      batch += "tessaro-server: " + std::to_string(dropped_) + " access log lines dropped (standard error is slow)\n";
      dropped_ = 0;
    }
    lock.unlock();
    WriteAll(fd_, batch);
    lock.lock();
  }
}

}  // namespace tessaro::server
