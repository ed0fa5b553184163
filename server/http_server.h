#pragma once
// The HTTP(S) server of tessaro-server: cpp-httplib's routing and request parsing over
// connections that this class runs itself, so that
// - a request must arrive whole (headers and body) within a deadline counted from its first
//   byte, however slowly its bytes drip in;
// - one client address holds at most a set number of connections (and so worker threads);
// - TLS handshakes have the same deadline;
// - the Range header is taken out of the library's hands (it would build multi-range replies
//   in memory) and left to the handler through CurrentRequest().ranges.
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tessaro::server {

struct ConnectionLimits {
  int requestTimeoutMs = 10000;  // a whole request, from its first byte
  int idleTimeoutMs = 5000;      // waiting for the next request on a kept-alive connection
  int ioTimeoutMs = 5000;        // any single wait for the peer to take or send bytes
  int maxPerClient = 32;         // open connections per client address; 0: no limit
  size_t keepAliveMax = 10000;   // requests per connection
};

// What the server knows about the request being handled on this thread.
struct RequestContext {
  std::chrono::steady_clock::time_point start;
  httplib::Ranges ranges;  // the request's byte ranges, removed from the request itself
  std::string peer;        // the TCP peer's address
  std::string user = "-";  // the name of the token that authorised the request
  std::string note;        // extra fields for the access log line
};
RequestContext& CurrentRequest();

class HardenedServer : public httplib::Server {
 public:
  // tls: a configured server context, owned from now on, or null for plain HTTP.
  HardenedServer(const ConnectionLimits& limits, SSL_CTX* tls);
  ~HardenedServer() override;

  // Connections open now from address (for tests and the log).
  int OpenConnections(const std::string& address);

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool Admit(const std::string& address);
  void Release(const std::string& address);

  ConnectionLimits limits_;
  SSL_CTX* tls_ = nullptr;
  std::mutex clientsMutex_;
  std::map<std::string, int> clients_;
};

}  // namespace tessaro::server
