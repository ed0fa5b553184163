#pragma once
// Real servers and certificates for the network tests: a raw TCP responder for replies no
// well-behaved server sends, a wrapper that runs a cpp-httplib server on a free loopback port,
// and a throw-away certificate authority.
#include <httplib.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::testing {

// Accepts connections on 127.0.0.1, reads one request from each (headers plus a
// Content-Length body) and answers with the bytes the responder returns, then closes.
// A responder returning nullopt keeps the connection open and silent until the server stops;
// with holdOpen, every connection stays open (silent) after its answer has been sent.
class RawServer {
 public:
  using Responder = std::function<std::optional<std::string>(int index, const std::string& request)>;
  explicit RawServer(Responder responder, bool holdOpen = false);
  // Hands each accepted socket to `handler` instead (it must close it); `stopping` tells it
  // when the server is going away.
  using SocketHandler = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  explicit RawServer(SocketHandler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  QString url(const QString& path = "/") const;
  std::vector<std::string> requests() const;  // in arrival order
  int connections() const { return connections_.load(); }

 private:
  void Listen();
  void AcceptLoop();
  void Serve(int fd, int index);

  Responder responder_;
  SocketHandler socketHandler_;
  bool holdOpen_ = false;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
};

// Forwards each connection to 127.0.0.1:targetPort, but only after holding it for delayMs
// without a byte in either direction: a peer that is slow to answer the TLS hello.
class DelayProxy {
 public:
  DelayProxy(int targetPort, int delayMs);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;
  int port() const { return server_->port(); }

 private:
  std::unique_ptr<RawServer> server_;
};

// A server that drips: sends `head` (status line and headers), then `body` one byte every
// intervalMs, so no read time-out ever fires; it gives up when the peer leaves or the server
// stops, so it is bounded by body.size() * intervalMs.
std::unique_ptr<RawServer> DrippingServer(std::string head, std::string body, int intervalMs);

// A complete response with a Content-Length.
std::string HttpResponse(int status, const std::string& body,
                         const std::vector<std::string>& headers = {});

// Runs a configured httplib server (plain or TLS) on 127.0.0.1 and a free port.
class ServerThread {
 public:
  explicit ServerThread(std::unique_ptr<httplib::Server> server);
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;
  int port() const { return port_; }
  QString url(const QString& path, bool tls = false) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// A certificate authority made for one test run, and server certificates it signs.
// Files are PEM in a temporary folder that lives as long as the object.
class TestPki {
 public:
  struct Files {
    QString cert, key;
  };
  // The CA's certificate only; its key never leaves memory.
  explicit TestPki(const QString& caName = "Tessaro Test CA");
  ~TestPki();
  const QString& caFile() const { return ca_.cert; }
  // A server certificate for the names (DNS names, or IP addresses when they parse as one).
  Files Issue(const QString& fileStem, const std::vector<std::string>& names);
  QString dir() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  Files ca_;
  void* caKey_ = nullptr;   // EVP_PKEY*
  void* caCert_ = nullptr;  // X509*
};

// gzip (RFC 1952), zlib (RFC 1950) and raw deflate (RFC 1951) streams of data.
enum class Deflate { Gzip, Zlib, Raw };
std::string Compress(const std::string& data, Deflate format);

// A port on 127.0.0.1 where nothing listens (bound once by the kernel's choice, then released).
int UnusedLoopbackPort();

}  // namespace tessaro::testing
