// tessaro-server: a small self-hostable URL-shortening service that also serves the update
// files, plus the signing tools for those files.
//   tessaro-server --listen ADDR:PORT --db FILE [--files DIR] [--base URL] [--cert FILE --key FILE]
//   tessaro-server sign --key PRIVATE.pem --version V FILE
//   tessaro-server keygen --out PRIVATE.pem
#include <fcntl.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "link_store.h"
#include "service.h"
#include "signing/signing.h"
#include "signing/update_manifest.h"
#include "static_files.h"

namespace {

using namespace tessaro;
using namespace tessaro::server;

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;
constexpr int kWorkerThreads = 64;  // each open keep-alive connection holds one

constexpr char kUsage[] =
    "Usage: tessaro-server --listen ADDR:PORT --db FILE [--files DIR] [--base URL] "
    "[--cert FILE --key FILE]\n"
    "       tessaro-server sign --key PRIVATE.pem --version V FILE\n"
    "       tessaro-server keygen --out PRIVATE.pem\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "tessaro-server: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tessaro-server: %s\n", message.c_str());
  return kExitFailed;
}

// "--name value" pairs from argv[first..); an unknown name, a missing value or a second
// positional argument is an error.
bool ParseOptions(int argc, char** argv, int first, std::initializer_list<const char*> names,
                  std::map<std::string, std::string>& values, std::vector<std::string>& positional,
                  std::string& error) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      bool known = false;
      for (const char* n : names) known = known || arg == n;
      if (!known) {
        error = "unknown option " + arg;
        return false;
      }
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      values[arg] = argv[++i];
    } else {
      positional.push_back(arg);
    }
  }
  return true;
}

bool ReadFile(const std::string& path, QByteArray& out) {
  QFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::ReadOnly)) return false;
  out = file.readAll();
  return file.error() == QFileDevice::NoError;
}

// Prints line 5 of the update information: the signed manifest of the version, the file's
// name (from its path) and its SHA-256 (signing/update_manifest.h).
int Sign(int argc, char** argv) {
  std::map<std::string, std::string> values;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseOptions(argc, argv, 2, {"--key", "--version"}, values, positional, error)) return Usage(error);
  if (!values.count("--key")) return Usage("sign needs --key PRIVATE.pem");
  if (positional.size() != 1) return Usage("sign needs exactly one FILE");
  if (!values.count("--version") || values["--version"].empty()) return Usage("sign needs --version V (line 1)");
  QByteArray pem;
  if (!ReadFile(values["--key"], pem)) return Fail("cannot read the key file " + values["--key"]);
  QFile file(QString::fromLocal8Bit(positional[0].c_str()));
  QCryptographicHash sha256(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !sha256.addData(&file) || file.error() != QFileDevice::NoError)
    return Fail("cannot read " + positional[0]);
  const QString version = QString::fromLocal8Bit(values["--version"].c_str());
  const QString fileName = QFileInfo(file.fileName()).fileName();
  const QByteArray hash = sha256.result();
  const Result<QByteArray> signature = SignEd25519(update::ManifestSignedText(version, fileName, hash), pem);
  if (!signature.ok()) return Fail(values["--key"] + ": " + signature.error().detail.toStdString());
  std::printf("%s\n", update::ManifestLine(version, fileName, hash, signature.value()).toUtf8().constData());
  return kExitOk;
}

int Keygen(int argc, char** argv) {
  std::map<std::string, std::string> values;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseOptions(argc, argv, 2, {"--out"}, values, positional, error)) return Usage(error);
  if (!values.count("--out") || !positional.empty()) return Usage("keygen needs --out PRIVATE.pem");
  const std::string& out = values["--out"];
  const Result<Ed25519Key> made = GenerateEd25519Key();
  if (!made.ok()) return Fail(made.error().detail.toStdString());
  const Ed25519Key& key = made.value();
  // Owner-only from the first byte, and never over an existing file.
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Fail(out + " already exists; refusing to overwrite it");
    return Fail("cannot create " + out + ": " + std::strerror(errno));
  }
  ::fchmod(fd, 0600);
  const QByteArray& pem = key.privateKeyPem;
  const bool written = ::write(fd, pem.constData(), static_cast<size_t>(pem.size())) == pem.size() &&
                       ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(out.c_str());
    return Fail("cannot write " + out);
  }
  std::fprintf(stderr, "tessaro-server: private key written to %s; the public key (UpdateKey) is:\n",
               out.c_str());
  std::printf("%s\n", key.publicKeyBase64.constData());
  return kExitOk;
}

struct ListenAddress {
  std::string host;     // for binding
  std::string display;  // as printed and put into the default base (IPv6 in brackets)
  int port = 0;
};

bool ParseListen(const std::string& text, ListenAddress& out, std::string& error) {
  std::string host, port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "--listen takes ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:8080";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    out.display = "[" + host + "]";
  } else {
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') != colon) {
      error = "write an IPv6 address in brackets: [ADDR]:PORT";
      return false;
    }
    host = colon == std::string::npos ? "" : text.substr(0, colon);
    port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host.empty()) host = "127.0.0.1";  // loopback unless told otherwise
    out.display = host;
  }
  int value = -1;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || ptr != port.data() + port.size() || value < 0 || value > 65535) {
    error = "--listen: '" + port + "' is not a port number (0 to 65535; 0 picks a free one)";
    return false;
  }
  out.host = host;
  out.port = value;
  return true;
}

bool IsWildcard(const std::string& host) {
  return host == "0.0.0.0" || host == "::" || host == "*";
}

// --base: an http(s) URL without query or fragment; a trailing '/' is dropped.
bool ParseBase(const std::string& text, std::string& out) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty() ||
      url.hasQuery() || url.hasFragment())
    return false;
  out = url.toEncoded(QUrl::FullyEncoded).toStdString();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return true;
}

int Serve(int argc, char** argv) {
  std::map<std::string, std::string> v;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseOptions(argc, argv, 1, {"--listen", "--db", "--files", "--base", "--cert", "--key"}, v,
                    positional, error))
    return Usage(error);
  if (!positional.empty()) return Usage("unexpected argument " + positional.front());
  if (!v.count("--listen")) return Usage("--listen ADDR:PORT is required");
  if (!v.count("--db")) return Usage("--db FILE is required");
  ListenAddress listen;
  if (!ParseListen(v["--listen"], listen, error)) return Usage(error);
  if (v.count("--cert") != v.count("--key")) return Usage("--cert and --key go together");
  const bool tls = v.count("--cert") > 0;
  for (const char* name : {"--cert", "--key"})
    if (v.count(name) && ::access(v[name].c_str(), R_OK) != 0)
      return Usage(std::string(name) + ": cannot read " + v[name]);
  std::string base;
  if (v.count("--base") && !ParseBase(v["--base"], base))
    return Usage("--base takes an http or https URL such as https://s.example.org, not '" + v["--base"] + "'");
  if (base.empty() && IsWildcard(listen.host))
    return Usage("listening on all addresses needs --base with the public scheme and host");
  std::unique_ptr<StaticFiles> files;
  if (v.count("--files")) {
    files = std::make_unique<StaticFiles>(v["--files"]);
    if (!files->ok()) return Usage("--files: " + v["--files"] + " is not a folder that can be served");
  }

  LinkStore store(v["--db"]);
  if (!store.ok()) return Fail(store.error());

  // SIGINT and SIGTERM are taken by one waiting thread; every other thread has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<httplib::Server> svr;
  if (tls) {
    const std::string cert = v["--cert"], key = v["--key"];
    svr = std::make_unique<httplib::SSLServer>([cert, key](SSL_CTX& ctx) {
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      return SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!svr->is_valid()) return Fail("cannot use the certificate " + cert + " with the key " + key);
  } else {
    svr = std::make_unique<httplib::Server>();
  }
  svr->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Headers and body go out in separate writes; without TCP_NODELAY the body waits for the
  // peer's delayed ACK (about 40 ms per reply).
  svr->set_tcp_nodelay(true);
  svr->set_keep_alive_max_count(10000);
  svr->set_keep_alive_timeout(5);
  svr->set_read_timeout(5);
  svr->set_write_timeout(5);
  std::atomic<int> listenSocket{-1};
  // SO_REUSEADDR for quick restarts, but not the library's SO_REUSEPORT: a second server on
  // the same port must fail instead of silently sharing it.
  svr->set_socket_options([&listenSocket](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket = sock;
  });

  int port = listen.port;
  if (port == 0) {
    port = svr->bind_to_any_port(listen.host);
    if (port <= 0) return Fail("cannot listen on " + listen.display + ": no free port");
  } else if (!svr->bind_to_port(listen.host, port)) {
    return Fail("cannot listen on " + listen.display + ":" + std::to_string(port) +
                " (address in use or not available)");
  }
  if (listenSocket >= 0) ::listen(listenSocket, SOMAXCONN);  // a longer queue than the library's
  if (base.empty()) base = std::string(tls ? "https://" : "http://") + listen.display + ":" + std::to_string(port);

  InstallRoutes(*svr, store, files.get(), base);

  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // stop() before the accept loop has started would be lost, so repeat until it ends.
    while (!finished) {
      svr->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  std::printf("listening on %s:%d\n", listen.display.c_str(), port);
  std::fflush(stdout);
  const bool ran = svr->listen_after_bind();
  finished = true;
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  if (!ran) return Fail("the server stopped unexpectedly");
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
      std::printf("%s", kUsage);
      return kExitOk;
    }
    if (command == "sign") return Sign(argc, argv);
    if (command == "keygen") return Keygen(argc, argv);
  }
  return Serve(argc, argv);
}
