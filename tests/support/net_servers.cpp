#include "support/net_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tessaro::testing {

namespace {
// The tests talk to loopback servers only: a proxy named in the environment (which libcurl
// would use) must not take their requests, nor those of the programs they start.
const bool kNoProxy = [] {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    ::unsetenv(name);
  return true;
}();
}  // namespace

// ---- RawServer ----

RawServer::RawServer(Responder responder, bool holdOpen)
    : responder_(std::move(responder)), holdOpen_(holdOpen) {
  Listen();
}

RawServer::RawServer(SocketHandler handler) : socketHandler_(std::move(handler)) { Listen(); }

void RawServer::Listen() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("bind/listen");
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
  stop_ = true;
  acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  ::close(listenFd_);
}

QString RawServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int index = connections_++;
    std::lock_guard lock(mutex_);
    if (socketHandler_)
      workers_.emplace_back([this, fd] { socketHandler_(fd, stop_); });
    else
      workers_.emplace_back([this, fd, index] { Serve(fd, index); });
  }
}

void RawServer::Serve(int fd, int index) {
  std::string request;
  size_t headerEnd = std::string::npos;
  size_t wanted = 0;
  char buffer[4096];
  // Read the request (bounded by the server's life).
  while (!stop_) {
    if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + wanted) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
    if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
      std::string lower = request.substr(0, headerEnd);
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = lower.find("\r\ncontent-length:");
      if (at != std::string::npos) wanted = std::stoul(lower.substr(at + 17));
    }
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const std::optional<std::string> response = responder_(index, request);
  if (response) {
    size_t sent = 0;
    while (sent < response->size()) {
      const ssize_t n = ::send(fd, response->data() + sent, response->size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
  if (!response || holdOpen_) {
    while (!stop_) {  // silent: hold the connection until the server stops or the peer leaves
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

DelayProxy::DelayProxy(int targetPort, int delayMs) {
  server_ = std::make_unique<RawServer>([targetPort, delayMs](int fd, const std::atomic<bool>& stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(targetPort));
    if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      char buffer[16384];
      bool open = true;
      while (open && !stopping) {
        pollfd p[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
          if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
          open = n > 0 && ::send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
        }
      }
    }
    ::close(up);
    ::close(fd);
  });
}

DelayProxy::~DelayProxy() = default;

std::unique_ptr<RawServer> DrippingServer(std::string head, std::string body, int intervalMs) {
  return std::make_unique<RawServer>([head, body, intervalMs](int fd, const std::atomic<bool>& stopping) {
    char buffer[4096];
    std::string request;
    for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {  // the request head
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, size_t(n));
    }
    bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
    for (size_t i = 0; open && i < body.size() && !stopping; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
      open = ::send(fd, body.data() + i, 1, MSG_NOSIGNAL) == 1;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  });
}

std::string HttpResponse(int status, const std::string& body, const std::vector<std::string>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + body;
}

// ---- ServerThread ----

ServerThread::ServerThread(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("bind_to_any_port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServerThread::~ServerThread() {
  server_->stop();
  thread_.join();
}

QString ServerThread::url(const QString& path, bool tls) const {
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls ? "https" : "http").arg(port_).arg(path);
}

// ---- TestPki ----

namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* NewCert(const std::string& commonName, EVP_PKEY* key, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

void WritePem(const QString& path, const std::function<int(BIO*)>& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data, length) != length)
    throw std::runtime_error("cannot write " + path.toStdString());
  BIO_free(bio);
}

}  // namespace

TestPki::TestPki(const QString& caName) {
  if (!dir_.isValid()) throw std::runtime_error("temporary folder");
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(caName.toStdString(), key, 1);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  X509_sign(cert, key, EVP_sha256());
  caKey_ = key;
  caCert_ = cert;
  ca_.cert = dir_.filePath("ca.pem");
  WritePem(ca_.cert, [cert](BIO* b) { return PEM_write_bio_X509(b, cert); });
}

TestPki::~TestPki() {
  X509_free(static_cast<X509*>(caCert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(caKey_));
}

TestPki::Files TestPki::Issue(const QString& fileStem, const std::vector<std::string>& names) {
  static std::atomic<long> serial{2};
  auto* caCert = static_cast<X509*>(caCert_);
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(names.empty() ? "server" : names.front(), key, serial++);
  X509_set_issuer_name(cert, X509_get_subject_name(caCert));
  std::string san;
  for (const auto& n : names) {
    in_addr v4;
    in6_addr v6;
    const bool ip = inet_pton(AF_INET, n.c_str(), &v4) == 1 || inet_pton(AF_INET6, n.c_str(), &v6) == 1;
    san += (san.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + n;
  }
  AddExtension(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, caCert, NID_ext_key_usage, "serverAuth");
  if (!san.empty()) AddExtension(cert, caCert, NID_subject_alt_name, san.c_str());
  AddExtension(cert, caCert, NID_authority_key_identifier, "keyid:always");
  X509_sign(cert, static_cast<EVP_PKEY*>(caKey_), EVP_sha256());
  Files files{dir_.filePath(fileStem + ".pem"), dir_.filePath(fileStem + ".key")};
  WritePem(files.cert, [cert](BIO* b) { return PEM_write_bio_X509(b, cert); });
  WritePem(files.key, [key](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// ---- compression ----

std::string Compress(const std::string& data, Deflate format) {
  z_stream z{};
  const int windowBits = format == Deflate::Gzip ? 15 + 16 : format == Deflate::Zlib ? 15 : -15;
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace tessaro::testing
