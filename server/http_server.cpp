/*
 * Runs each accepted socket itself for HardenedServer. It counts the connection against its peer
 * address and makes the socket non-blocking. When a TLS context is set it does the handshake, then
 * passes requests one at a time to the library's process_request over a ConnectionStream. The
 * stream buffers reads and gathers writes until Flush. Its reads fail once the deadline set before
 * each request has passed, so a slow request cannot keep reading past it. tCurrent is reset for
 * each request and carries the peer and the Range list to the handler, and the single Release at
 * the end matches the Admit at the start.
 */
#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessaro::server {
namespace {

using Clock = std::chrono::steady_clock;

// One context per worker thread, so CurrentRequest() is only meaningful on the thread serving the
// request; it is overwritten at the start of every request on the connection.
thread_local RequestContext tCurrent;

// An IPv4-mapped IPv6 peer prints as plain IPv4, so one client gets one key in clients_ whichever
// socket family it came in on. An unknown family gives "", and all such peers share that key.
std::string AddressOf(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(addr);
    if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
      // Bytes 12 to 15 of a mapped address hold the IPv4 address.
      inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &a6.sin6_addr, text, sizeof text);
    }
  }
  return text;
}

int PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// Waits for events on fd for at most ms (<= 0: just looks). True when one came.
bool Wait(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    // poll() with a negative time-out would block forever, so a past deadline becomes a look
    // without waiting; after EINTR the full ms is waited again.
    const int n = ::poll(&p, 1, std::max(ms, 0));
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

int MsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  // Clamped so the count fits an int; a time already past gives 0 or -1, which callers treat as
  // expired.
  return static_cast<int>(std::clamp<long long>(left, -1, 1 << 30));
}

// A connection's byte stream (plain or TLS, non-blocking underneath). Reads stop at the
// request deadline; every wait is bounded by the I/O time-out.
class ConnectionStream final : public httplib::Stream {
 public:
  // limits is kept by reference, so it must outlive the stream; here it is the server's own
  // member.
  ConnectionStream(int fd, SSL* ssl, const ConnectionLimits& limits) : fd_(fd), ssl_(ssl), limits_(limits) {}

  void SetDeadline(Clock::time_point t) { deadline_ = t; }

  // Waits up to the idle time-out for the first byte of the next request; false when none
  // comes, the peer has gone, or stop() was called (polled every 100 ms).
  bool WaitForRequest(const std::atomic<socket_t>& listening) {
    // Buffered() is checked first because bytes already in buffer_ or decrypted inside TLS never
    // show up in poll. With the 5000 ms default this is at most about 50 waits of 100 ms.
    const auto until = Clock::now() + std::chrono::milliseconds(limits_.idleTimeoutMs);
    while (listening != INVALID_SOCKET) {
      if (Buffered()) return true;
      const int left = MsUntil(until);
      if (left <= 0) return false;
      if (Wait(fd_, POLLIN, std::min(left, 100))) return true;
    }
    return false;
  }

  bool is_readable() const override { return Buffered() || Wait(fd_, POLLIN, ReadWaitMs()); }
  // Writes are gathered; waiting for the peer happens when they are sent.
  bool is_writable() const override { return !failed_; }

  // Gathered output is sent before any read, so the peer has the previous reply before the server
  // waits for more input. A read of at least 4096 bytes goes straight into the caller's memory.
  // Returns 0 at end of stream and -1 on failure or a passed deadline.
  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (!out_.empty() && !Flush()) return -1;
    if (begin_ == end_) {
      if (size >= sizeof buffer_) return ReadRaw(ptr, size);
      const ssize_t n = ReadRaw(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  // Replies are gathered and sent when the request is done (or 16 KiB are waiting): the
  // library writes the header and the body separately, which would cost two packets.
  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    out_.append(ptr, size);
    if (out_.size() >= kFlushAt && !Flush()) return -1;
    return static_cast<ssize_t>(size);
  }

  // failed_ stays set after a failed send, so every later write and flush fails; out_ is cleared
  // either way, dropping bytes that were not sent.
  bool Flush() {
    size_t done = 0;
    while (!failed_ && done < out_.size()) {
      const ssize_t n = Send(out_.data() + done, out_.size() - done);
      if (n <= 0) failed_ = true;
      else done += static_cast<size_t>(n);
    }
    out_.clear();
    return !failed_;
  }

  // Sends in a loop with no request deadline; each wait for the peer is bounded by ioTimeoutMs.
  // SSL_write takes an int, hence the 1 GiB cap. SSL_write can want to read first, hence the
  // POLLIN wait. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A send of 0
  // bytes makes Flush fail.
  ssize_t Send(const char* ptr, size_t size) {
    for (;;) {
      if (ssl_) {
        ERR_clear_error();
        const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        const int e = SSL_get_error(ssl_, n);
        if (e == SSL_ERROR_WANT_WRITE) {
          if (!Wait(fd_, POLLOUT, limits_.ioTimeoutMs)) return -1;
        } else if (e == SSL_ERROR_WANT_READ) {
          if (!Wait(fd_, POLLIN, limits_.ioTimeoutMs)) return -1;
        } else {
          return -1;
        }
      } else {
        const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!Wait(fd_, POLLOUT, limits_.ioTimeoutMs)) return -1;
      }
    }
  }

  // When getpeername fails, ip and port are left as the caller had them.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = AddressOf(addr);
      port = PortOf(addr);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = AddressOf(addr);
      port = PortOf(addr);
    }
  }
  socket_t socket() const override { return fd_; }

 private:
  bool Buffered() const { return begin_ != end_ || (ssl_ && SSL_pending(ssl_) > 0); }
  // The smaller of the I/O time-out and the time left before the deadline: with 5000 ms and 1200
  // ms left, 1200.
  int ReadWaitMs() const {
    int ms = limits_.ioTimeoutMs;
    if (deadline_ != Clock::time_point::max()) ms = std::min(ms, MsUntil(deadline_));
    return ms;
  }

  // The deadline is checked on every pass, so a peer that sends one byte just before each wait
  // runs out is still cut off at the deadline. An orderly close (TLS close_notify or recv
  // returning 0) gives 0.
  ssize_t ReadRaw(char* ptr, size_t size) {
    for (;;) {
      if (deadline_ != Clock::time_point::max() && Clock::now() >= deadline_) return -1;
      if (ssl_) {
        ERR_clear_error();
        const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (n > 0) return n;
        const int e = SSL_get_error(ssl_, n);
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (e == SSL_ERROR_WANT_READ) {
          if (!Wait(fd_, POLLIN, ReadWaitMs())) return -1;
        } else if (e == SSL_ERROR_WANT_WRITE) {
          if (!Wait(fd_, POLLOUT, ReadWaitMs())) return -1;
        } else {
          return -1;
        }
      } else {
        const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!Wait(fd_, POLLIN, ReadWaitMs())) return -1;
      }
    }
  }

  static constexpr size_t kFlushAt = 16 * 1024;
  int fd_;
  SSL* ssl_;
  const ConnectionLimits& limits_;
  std::string out_;
  bool failed_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
};

// The TLS handshake, within the request deadline.
bool Handshake(SSL* ssl, int fd, int timeoutMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_accept(ssl);
    if (rc == 1) return true;
    const int e = SSL_get_error(ssl, rc);
    const int left = MsUntil(until);
    if (left <= 0) return false;
    if (e == SSL_ERROR_WANT_READ) {
      if (!Wait(fd, POLLIN, left)) return false;
    } else if (e == SSL_ERROR_WANT_WRITE) {
      if (!Wait(fd, POLLOUT, left)) return false;
    } else {
      return false;
    }
  }
}

}  // namespace

RequestContext& CurrentRequest() { return tCurrent; }

HardenedServer::HardenedServer(const ConnectionLimits& limits, SSL_CTX* tls) : limits_(limits), tls_(tls) {}

HardenedServer::~HardenedServer() {
  // The server took ownership of the context in its constructor.
  if (tls_) SSL_CTX_free(tls_);
}

int HardenedServer::OpenConnections(const std::string& address) {
  std::lock_guard lock(clientsMutex_);
  const auto it = clients_.find(address);
  return it == clients_.end() ? 0 : it->second;
}

// maxPerClient 0 means no limit. With 32, the 33rd concurrent connection from an address is
// refused until one of the 32 is released.
bool HardenedServer::Admit(const std::string& address) {
  std::lock_guard lock(clientsMutex_);
  int& open = clients_[address];
  if (limits_.maxPerClient > 0 && open >= limits_.maxPerClient) {
    if (open == 0) clients_.erase(address);
    return false;
  }
  ++open;
  return true;
}

void HardenedServer::Release(const std::string& address) {
  std::lock_guard lock(clientsMutex_);
  const auto it = clients_.find(address);
  // An address is erased when its count reaches zero, so the map holds only addresses with open
  // connections.
  if (it != clients_.end() && --it->second <= 0) clients_.erase(it);
}

bool HardenedServer::process_and_close_socket(socket_t sock) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const std::string peer =
      ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0 ? AddressOf(addr) : std::string();
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  const int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);

  bool ok = false;
  if (!Admit(peer)) {
    // Over the per-address limit: a short refusal (plain HTTP only) and close.
    if (!tls_) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 1\r\n"
          "Connection: close\r\nContent-Length: 39\r\n\r\n{\"error\":\"too many connections from you\"}";
      (void)!::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }

  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_);
    if (ssl) {
      // Flush may retry a partial write from a different position in out_, which these modes
      // allow.
      SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
      SSL_set_fd(ssl, sock);
    }
  }
  // If SSL_new fails, ssl stays null and the connection is closed without serving anything.
  if (!tls_ || (ssl && Handshake(ssl, sock, limits_.requestTimeoutMs))) {
    ConnectionStream stream(sock, ssl, limits_);
    // Counts down the requests still allowed. The last one, or any request after stop(), is told
    // to close the connection.
    size_t count = limits_.keepAliveMax;
    while (count > 0 && stream.WaitForRequest(svr_sock_)) {
      // The deadline starts once the first byte is there, not at accept, so time spent idle
      // between requests does not count against it.
      stream.SetDeadline(Clock::now() + std::chrono::milliseconds(limits_.requestTimeoutMs));
      tCurrent = RequestContext{};
      tCurrent.start = Clock::now();
      tCurrent.peer = peer;
      bool closed = false;
      bool parsed = false;
      // The callback runs once the request has been parsed. It moves the Range list into tCurrent,
      // so the library sees no ranges and the handler deals with them. If it never runs, the
      // request could not be read.
      ok = process_request(stream, count == 1 || svr_sock_ == INVALID_SOCKET, closed, [&parsed](httplib::Request& req) {
        parsed = true;
        tCurrent.ranges.swap(req.ranges);
      });
      // The deadline is cleared so it cannot cut short anything before the next request sets its
      // own.
      stream.SetDeadline(Clock::time_point::max());
      if (!stream.Flush()) break;
      // After a request that could not be read, the rest of the bytes are no request either.
      if (!ok || closed || !parsed) break;
      --count;
    }
  }
  if (ssl) {
    SSL_shutdown(ssl);  // best effort: the socket is non-blocking
    SSL_free(ssl);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  // Every path that got past Admit ends here, keeping the per-address count exact.
  Release(peer);
  return ok;
}

}  // namespace tessaro::server
