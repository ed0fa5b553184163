// tessaro-server: a small self-hostable URL-shortening service that also serves the update
// files, plus the signing tools for those files.
//   tessaro-server --listen ADDR:PORT --db FILE|URI [--files DIR] [--base URL] [--cert FILE --key FILE] ...
//   tessaro-server links list|show|delete|stats --db FILE|URI ...
//   tessaro-server token add|revoke NAME --token-file FILE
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
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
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

#include "server/access_control.h"
#include "server/click_counter.h"
#include "server/http_server.h"
#include "server/service.h"
#include "signing/signing.h"
#include "server/static_files.h"
#include "server/store.h"
#include "signing/update_manifest.h"

namespace {

using namespace tessaro;
using namespace tessaro::server;

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: tessaro-server --listen ADDR:PORT --db FILE [--files DIR] [--base URL] "
    "[--cert FILE --key FILE]\n"
    "         [--token-file FILE] [--rate-limit PER_SECOND] [--rate-burst N] [--trust-proxy]\n"
    "         [--request-timeout SECONDS] [--max-client-connections N] [--workers N]\n"
    "         [--clicks on|off] [--click-interval MS] [--cache-seconds N] [--log-private] [--no-access-log]\n"
    "         [--config FILE]\n"
    "       (--db takes a SQLite file or a postgresql:// URI)\n"
    "       tessaro-server links list|show CODE|delete CODE|stats --db DB [--offset N] [--limit N] [--search TEXT]\n"
    "       tessaro-server token add|revoke NAME --token-file FILE\n"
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
                  std::string& error, std::initializer_list<const char*> flags = {}) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      bool flag = false;
      for (const char* n : flags) flag = flag || arg == n;
      if (flag) {
        values[arg] = "";
        continue;
      }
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

// Settings of the service: the flags, or the same names (without "--") in --config's file.
const std::initializer_list<const char*> kServeOptions = {
    "--listen", "--db", "--files", "--base", "--cert", "--key", "--token-file", "--rate-limit", "--rate-burst",
    "--request-timeout", "--max-client-connections", "--workers", "--click-interval", "--clicks", "--cache-seconds",
    "--config"};
const std::initializer_list<const char*> kServeFlags = {"--trust-proxy", "--log-private", "--no-access-log"};

// Fills v with the settings of a --config file that the command line did not give.
bool ReadConfig(const std::string& path, std::map<std::string, std::string>& v, std::string& error) {
  if (::access(path.c_str(), R_OK) != 0) {
    error = "--config: cannot read " + path;
    return false;
  }
  QSettings settings(QString::fromLocal8Bit(path.c_str()), QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) {
    error = "--config: " + path + " is not a settings file (KEY = VALUE lines)";
    return false;
  }
  for (const QString& key : settings.allKeys()) {
    const std::string name = "--" + key.toStdString();
    bool known = name != "--config";
    if (known) {
      known = false;
      for (const char* n : kServeOptions) known = known || name == n;
      for (const char* n : kServeFlags) known = known || name == n;
    }
    if (!known) {
      error = "--config: unknown setting " + key.toStdString() + " in " + path;
      return false;
    }
    const QVariant value = settings.value(key);
    const std::string text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(',').toStdString()
                                                                      : value.toString().toStdString();
    bool isFlag = false;
    for (const char* n : kServeFlags) isFlag = isFlag || name == n;
    if (isFlag) {
      if (text != "true" && text != "false") {
        error = "--config: " + key.toStdString() + " is true or false";
        return false;
      }
      if (text == "true") v.emplace(name, "");
      continue;
    }
    v.emplace(name, text);  // the command line wins
  }
  return true;
}

bool ParseCount(const std::map<std::string, std::string>& v, const char* name, long long low, long long high,
                long long& out, std::string& error) {
  const auto it = v.find(name);
  if (it == v.end()) return true;
  const std::string& text = it->second;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < low || value > high) {
    error = std::string(name) + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  out = value;
  return true;
}

int Serve(int argc, char** argv) {
  std::map<std::string, std::string> v;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseOptions(argc, argv, 1, kServeOptions, v, positional, error, kServeFlags)) return Usage(error);
  if (!positional.empty()) return Usage("unexpected argument " + positional.front());
  if (v.count("--config") && !ReadConfig(v["--config"], v, error)) return Usage(error);
  if (!v.count("--listen")) return Usage("--listen ADDR:PORT is required");
  if (!v.count("--db")) return Usage("--db FILE is required");
  ListenAddress listen;
  if (!ParseListen(v["--listen"], listen, error)) return Usage(error);
  if (v.count("--cert") != v.count("--key")) return Usage("--cert and --key go together");
  const bool tls = v.count("--cert") > 0;
  for (const char* name : {"--cert", "--key", "--token-file"})
    if (v.count(name) && ::access(v[name].c_str(), R_OK) != 0)
      return Usage(std::string(name) + ": cannot read " + v[name]);
  std::string base;
  if (v.count("--base") && !ParseBase(v["--base"], base))
    return Usage("--base takes an http or https URL such as https://s.example.org, not '" + v["--base"] + "'");
  if (base.empty() && IsWildcard(listen.host))
    return Usage("listening on all addresses needs --base with the public scheme and host");
  const bool trustProxy = v.count("--trust-proxy") > 0;
  long long rateLimit = 2, rateBurst = 20, requestTimeout = 10, perClient = trustProxy ? 0 : 32, workers = 128,
            clickInterval = 5000, cacheSeconds = 10;
  if (!ParseCount(v, "--rate-limit", 0, 1000000, rateLimit, error) ||
      !ParseCount(v, "--rate-burst", 1, 1000000, rateBurst, error) ||
      !ParseCount(v, "--request-timeout", 1, 3600, requestTimeout, error) ||
      !ParseCount(v, "--max-client-connections", 0, 100000, perClient, error) ||
      !ParseCount(v, "--workers", 4, 4096, workers, error) ||
      !ParseCount(v, "--click-interval", 10, 3600000, clickInterval, error) ||
      !ParseCount(v, "--cache-seconds", 0, 86400, cacheSeconds, error))
    return Usage(error);
  if (v.count("--clicks") && v["--clicks"] != "on" && v["--clicks"] != "off")
    return Usage("--clicks is on or off");
  std::unique_ptr<StaticFiles> files;
  if (v.count("--files")) {
    files = std::make_unique<StaticFiles>(v["--files"]);
    if (!files->ok()) return Usage("--files: " + v["--files"] + " is not a folder that can be served");
  }
  std::unique_ptr<TokenFile> tokens;
  if (v.count("--token-file")) {
    tokens = std::make_unique<TokenFile>(v["--token-file"]);
    if (!tokens->Load(&error)) return Fail(error);
  }

  SSL_CTX* ctx = nullptr;
  if (tls) {
    ctx = SSL_CTX_new(TLS_server_method());
    const bool usable = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                        SSL_CTX_use_certificate_chain_file(ctx, v["--cert"].c_str()) == 1 &&
                        SSL_CTX_use_PrivateKey_file(ctx, v["--key"].c_str(), SSL_FILETYPE_PEM) == 1 &&
                        SSL_CTX_check_private_key(ctx) == 1;
    if (!usable) {
      SSL_CTX_free(ctx);
      return Fail("cannot use the certificate " + v["--cert"] + " with the key " + v["--key"]);
    }
  }

  std::unique_ptr<Store> store = OpenStore(v["--db"]);
  if (!store->ok()) {
    SSL_CTX_free(ctx);
    return Fail(store->error());
  }

  // SIGINT and SIGTERM stop, SIGHUP reads the token file again; one waiting thread takes
  // them, every other thread has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ConnectionLimits limits;
  limits.requestTimeoutMs = static_cast<int>(requestTimeout * 1000);
  limits.maxPerClient = static_cast<int>(perClient);
  auto svr = std::make_unique<HardenedServer>(limits, ctx);
  const size_t workerCount = static_cast<size_t>(workers);
  svr->new_task_queue = [workerCount] { return new httplib::ThreadPool(workerCount); };
  svr->set_tcp_nodelay(true);
  svr->set_keep_alive_max_count(limits.keepAliveMax);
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

  RateLimiter limiter(static_cast<double>(rateLimit), static_cast<double>(rateBurst));
  std::unique_ptr<ClickCounter> clicks;
  if (v["--clicks"] != "off") clicks = std::make_unique<ClickCounter>(*store, std::chrono::milliseconds(clickInterval));
  RedirectCache cache{std::chrono::seconds(cacheSeconds)};
  ServiceOptions options;
  options.cache = &cache;
  options.base = base;
  options.files = files.get();
  options.tokens = tokens.get();
  options.limiter = &limiter;
  options.clicks = clicks.get();
  options.trustProxy = trustProxy;
  options.logPrivate = v.count("--log-private") > 0;
  std::unique_ptr<AccessLog> accessLog;
  if (!v.count("--no-access-log")) accessLog = std::make_unique<AccessLog>(STDERR_FILENO);
  options.accessLog = accessLog.get();
  InstallRoutes(*svr, *store, options);

  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    for (;;) {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      if (finished) return;
      if (signal == SIGHUP) {
        std::string why;
        if (tokens && !tokens->Load(&why))
          std::fprintf(stderr, "tessaro-server: %s; no token is accepted until it is fixed\n", why.c_str());
        continue;
      }
      std::fprintf(stderr, "tessaro-server: stopping: finishing the requests in flight\n");
      break;
    }
    // stop() before the accept loop has started would be lost, so repeat until it ends.
    while (!finished) {
      svr->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  std::printf("listening on %s:%d\n", listen.display.c_str(), port);
  std::fflush(stdout);
  const bool ran = svr->listen_after_bind();  // returns once every connection has ended
  finished = true;
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  if (clicks && !clicks->Flush()) std::fprintf(stderr, "tessaro-server: could not write %lld counted clicks\n", clicks->Pending());
  clicks.reset();
  if (!ran) return Fail("the server stopped unexpectedly");
  return kExitOk;
}


std::string IsoTime(long long seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// tessaro-server links list|show|delete|stats --db DB ...
int Links(int argc, char** argv) {
  std::map<std::string, std::string> v;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseOptions(argc, argv, 2, {"--db", "--offset", "--limit", "--search", "--config"}, v, positional, error))
    return Usage(error);
  if (v.count("--config")) {
    std::map<std::string, std::string> settings;
    if (!ReadConfig(v["--config"], settings, error)) return Usage(error);
    if (!v.count("--db") && settings.count("--db")) v["--db"] = settings["--db"];
  }
  if (positional.empty()) return Usage("links needs list, show CODE, delete CODE or stats");
  const std::string action = positional[0];
  const bool withCode = action == "show" || action == "delete";
  if ((action != "list" && action != "stats" && !withCode) || positional.size() != (withCode ? 2u : 1u))
    return Usage("links needs list, show CODE, delete CODE or stats");
  if (!v.count("--db")) return Usage("links needs --db FILE or URI");
  if (action != "list" && (v.count("--offset") || v.count("--limit") || v.count("--search")))
    return Usage("--offset, --limit and --search go with links list");
  long long offset = 0, limit = 50;
  if (!ParseCount(v, "--offset", 0, 1LL << 40, offset, error) || !ParseCount(v, "--limit", 1, 100000, limit, error))
    return Usage(error);
  std::unique_ptr<Store> store = OpenStore(v["--db"]);
  if (!store->ok()) return Fail(store->error());

  if (action == "list") {
    const auto page = store->List(offset, static_cast<int>(limit), v["--search"]);
    if (!page) return Fail("cannot read the links");
    for (const auto& r : page->links)
      std::printf("%s\t%s\t%lld\t%s\n", r.code.c_str(), IsoTime(r.created).c_str(), r.clicks, r.url.c_str());
    const long long shown = static_cast<long long>(page->links.size());
    std::fprintf(stderr, "%lld to %lld of %lld links\n", shown ? offset + 1 : 0, offset + shown, page->total);
    return kExitOk;
  }
  if (action == "stats") {
    const auto totals = store->Totals();
    if (!totals) return Fail("cannot read the links");
    std::printf("links\t%lld\nclicks\t%lld\n", totals->links, totals->clicks);
    return kExitOk;
  }
  const std::string& code = positional[1];
  if (action == "show") {
    bool failed = false;
    const auto r = store->Find(code, &failed);
    if (failed) return Fail("cannot read the links");
    if (!r) return Fail("no link " + code);
    std::printf("code\t%s\nurl\t%s\ncreated\t%s\nclicks\t%lld\n", r->code.c_str(), r->url.c_str(),
                IsoTime(r->created).c_str(), r->clicks);
    return kExitOk;
  }
  switch (store->Delete(code)) {
    case Store::Deleted::Yes: std::printf("deleted %s\n", code.c_str()); return kExitOk;
    case Store::Deleted::NotFound: return Fail("no link " + code);
    case Store::Deleted::Failed: break;
  }
  return Fail("cannot delete " + code);
}

// tessaro-server token add|revoke NAME --token-file FILE
int Token(int argc, char** argv) {
  std::map<std::string, std::string> v;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseOptions(argc, argv, 2, {"--token-file"}, v, positional, error)) return Usage(error);
  if (positional.size() != 2 || (positional[0] != "add" && positional[0] != "revoke"))
    return Usage("token needs add NAME or revoke NAME");
  if (!v.count("--token-file")) return Usage("token needs --token-file FILE");
  if (positional[0] == "add") {
    const std::string token = TokenFile::Add(v["--token-file"], positional[1], &error);
    if (token.empty()) return Fail(error);
    std::fprintf(stderr, "tessaro-server: token %s added to %s; it is shown only now:\n", positional[1].c_str(),
                 v["--token-file"].c_str());
    std::printf("%s\n", token.c_str());
    return kExitOk;
  }
  if (!TokenFile::Revoke(v["--token-file"], positional[1], &error)) return Fail(error);
  std::fprintf(stderr, "tessaro-server: token %s revoked\n", positional[1].c_str());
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
    if (command == "links") return Links(argc, argv);
    if (command == "token") return Token(argc, argv);
  }
  return Serve(argc, argv);
}
