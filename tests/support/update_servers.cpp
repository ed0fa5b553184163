#include "support/update_servers.h"

#include "signing/update_manifest.h"
#include "update/gui/UpMainU.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaro::test {

SigningKey::SigningKey() : key_(nullptr) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &key);
  EVP_PKEY_CTX_free(ctx);
  key_ = key;
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

QString SigningKey::publicKeyBase64() const {
  unsigned char raw[32];
  size_t len = sizeof raw;
  if (!key_ || EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &len) != 1) return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), qsizetype(len)).toBase64());
}

QString SigningKey::manifest(const QString& fileName, const QByteArray& content, const QString& version) const {
  const QByteArray sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
  return update::ManifestLine(version, fileName, sha256,
                              signBase64(update::ManifestSignedText(version, fileName, sha256)).toLatin1());
}

QString SigningKey::signBase64(const QByteArray& data) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  size_t len = sizeof sig;
  static const unsigned char kEmpty = 0;
  const auto* bytes = data.isEmpty() ? &kEmpty : reinterpret_cast<const unsigned char*>(data.constData());
  const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
                  EVP_DigestSign(ctx, sig, &len, bytes, size_t(data.size())) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), qsizetype(len)).toBase64());
}

void Gate::release(int n) {
  {
    std::lock_guard<std::mutex> lock(m_);
    permits_ += n;
  }
  cv_.notify_all();
}

void Gate::openForever() {
  {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
  }
  cv_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_);
  if (!cv_.wait_for(lock, timeout, [this] { return open_ || permits_ > 0; })) return false;
  if (!open_) --permits_;
  return true;
}

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {}

HttpServer::HttpServer(const QString& certFile, const QString& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(QFile::encodeName(certFile).constData(),
                                                   QFile::encodeName(keyFile).constData())),
      tls_(true) {}

void HttpServer::start() {
  server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++requests_;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // bind_to_any_port already listens: connections wait in the backlog until accepted.
}

HttpServer::~HttpServer() {
  gate_.openForever();  // let any waiting handler finish
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

QString HttpServer::url(const QString& path) const {
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? "https" : "http").arg(port_).arg(path);
}

bool FtpServer::start(const QString& root, const QString& user, const QString& password, int port, QString* why) {
  const QString script = QStringLiteral(TESSARO_TEST_SUPPORT_DIR "/ftp_server.py");
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start(QStringLiteral("/usr/bin/python3"),
                 {script, "--root", root, "--port", QString::number(port), "--user", user, "--password", password});
  if (!process_.waitForStarted(10000)) {
    *why = QStringLiteral("python3 did not start: ") + process_.errorString();
    return false;
  }
  QByteArray line;
  while (!line.contains('\n')) {
    if (!process_.waitForReadyRead(15000)) {
      *why = QStringLiteral("FTP server gave no port: ") + QString::fromLocal8Bit(process_.readAllStandardError());
      return false;
    }
    line += process_.readAllStandardOutput();
  }
  line = line.trimmed();
  if (!line.startsWith("PORT ")) {
    *why = QString::fromLocal8Bit(line);
    return false;
  }
  port_ = line.mid(5).toInt();
  return port_ > 0;
}

FtpServer::~FtpServer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

ConnectionCounter::ConnectionCounter() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) {
          ++count_;
          ::close(c);
        }
      }
    }
  });
}

ConnectionCounter::~ConnectionCounter() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool DownloadWatcher::event(QEvent* e) {
  if (e->type() == DownProgressEvent::eventType()) {
    const int percent = static_cast<DownProgressEvent*>(e)->percent();
    percents.push_back(percent);
    doneFlags.push_back(DownloadDone.load());
    if (onProgress) onProgress(percent);
    return true;
  }
  return QObject::event(e);
}

void DownloadWatcher::watch(TDownJDThr* thread) {
  // In the window's words, as the update window shows them.
  QObject::connect(thread, &TDownJDThr::speedChanged, this, [this](double speed) { speedTexts << SpeedText(speed); });
  QObject::connect(thread, &TDownJDThr::speedEnded, this, [this] { speedTexts << QString(); });
  QObject::connect(thread, &TDownJDThr::failed, this, [this](const Error& error) {
    ++failures;
    failKind = error.kind;
    failReason = error.text();
  });
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  // A real event loop (it sleeps between events and runs deferred deletions); the predicate
  // is looked at every few milliseconds.
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start();
  deadline.start(timeout);
  loop.exec();
  return done();
}

bool WaitUntilGone(const QPointer<TDownJDThr>& thread, std::chrono::milliseconds timeout) {
  const bool gone = WaitUntil([&] { return thread.isNull(); }, timeout);
  QCoreApplication::processEvents();  // anything queued after the deletion
  return gone;
}

QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int RunProgram(const QString& program, const QStringList& args, const QString& workDir) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace tessaro::test
