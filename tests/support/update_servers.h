#pragma once
// Real parts for the download tests: Ed25519 key pairs, an HTTP(S) server and an FTP server
// on 127.0.0.1, a listener that only counts connections, and a receiver that records what a
// download thread reports.
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "update/DownJDThr.h"

namespace tessaro::test {

// A fresh Ed25519 key pair.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  QString publicKeyBase64() const;
  QString signBase64(const QByteArray& data) const;
  // Line 5 of the update information: the signed manifest of `content` under that name and version.
  QString manifest(const QString& fileName, const QByteArray& content, const QString& version = "1.2.0") const;

 private:
  void* key_;  // EVP_PKEY*
};

// Lets a server handler wait until the test allows the next step (bounded, never hangs).
class Gate {
 public:
  void release(int n = 1);
  void openForever();
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int permits_ = 0;
  bool open_ = false;
};

// An httplib server (plain, or TLS with the given certificate) on 127.0.0.1, any free port.
class HttpServer {
 public:
  HttpServer();
  HttpServer(const QString& certFile, const QString& keyFile);
  ~HttpServer();
  httplib::Server& routes() { return *server_; }
  void start();
  int port() const { return port_; }
  QString url(const QString& path) const;
  int requests() const { return requests_.load(); }
  Gate& gate() { return gate_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::atomic<int> requests_{0};
  Gate gate_;
};

// The FTP server of ftp_server.py serving one folder to one user.
class FtpServer {
 public:
  // port 0: any free port. Returns false (with why) when it could not listen.
  bool start(const QString& root, const QString& user, const QString& password, int port, QString* why);
  ~FtpServer();
  int port() const { return port_; }

 private:
  QProcess process_;
  int port_ = 0;
};

// Accepts connections on 127.0.0.1 and only counts them.
class ConnectionCounter {
 public:
  ConnectionCounter();
  ~ConnectionCounter();
  int port() const { return port_; }
  int connections() const { return count_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

// Receives a download's reports on the main thread, as the update window would.
class DownloadWatcher : public QObject {
 public:
  std::vector<int> percents;   // every DownProgressEvent, in order
  std::vector<int> doneFlags;  // DownloadDone as seen when each arrived
  QStringList speedTexts;
  int failures = 0;
  ErrorKind failKind = ErrorKind::None;
  QString failReason;  // the error's English detail and subject
  std::function<void(int)> onProgress;

  bool event(QEvent* e) override;
  // Connects the thread's signals to this watcher.
  void watch(TDownJDThr* thread);
};

// Runs the event loop until done() holds; false on time-out.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the event loop until the thread has ended and deleted itself; false on time-out.
bool WaitUntilGone(const QPointer<TDownJDThr>& thread, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The names of all entries (hidden ones included) of a folder.
QStringList FolderEntries(const QString& folder);

// Writes bytes to a file; false on error.
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Runs a program and returns its exit code (-1 when it did not start or finish).
int RunProgram(const QString& program, const QStringList& args, const QString& workDir);

}  // namespace tessaro::test
