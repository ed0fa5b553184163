/*
 * Starts tessaro-server and other programs as child processes, and exchanges hand-written HTTP
 * bytes over loopback. ServerProcess launches the binary named at build time and sends its
 * standard error to a temporary file. It reads its port from the first line on standard output,
 * and errors() later reads the file from a remembered offset. RawExchange sends one request and
 * collects the reply until the peer closes; StatusOf, HeaderOf and BodyOf cut that reply apart.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#ifndef TESSARO_SERVER_BIN
#error "TESSARO_SERVER_BIN must name the tessaro-server program"
#endif

namespace tessaro::testing {

RunResult RunProgram(const QString& program, const QStringList& args) { return RunProgramWithInput(program, args, {}); }

RunResult RunProgramWithInput(const QString& program, const QStringList& args, const QByteArray& input) {
  QProcess p;
  p.start(program, args);
  RunResult r;
  if (!p.waitForStarted(10000)) {
    r.err = "cannot start " + program;
    return r;
  }
  // Closing the write channel even when there is no input gives the child end-of-file, so a
  // program that reads standard input does not wait forever.
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  // A child still running after 30 s is killed; its exit status is then a crash, so exitCode comes
  // out -1.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

ServerProcess::ServerProcess(const QStringList& args) {
  {
    // The temporary file only reserves a unique name. Auto-removal is off so the name stays valid
    // after err closes at the end of this block; the destructor removes the file.
    QTemporaryFile err(QDir::temp().filePath(QStringLiteral("tessaro-server-stderr-XXXXXX")));
    err.setAutoRemove(false);
    if (err.open()) errPath_ = err.fileName();
  }
  if (!errPath_.isEmpty()) process_.setStandardErrorFile(errPath_);
  process_.start(QStringLiteral(TESSARO_SERVER_BIN), args);
  if (!process_.waitForStarted(10000)) return;
  while (!process_.canReadLine() && process_.state() == QProcess::Running) process_.waitForReadyRead(100);
  firstLine_ = QString::fromUtf8(process_.readLine()).trimmed();
  const auto m = QRegularExpression(QStringLiteral("^listening on .*:(\\d+)$")).match(firstLine_);
  if (m.hasMatch()) port_ = m.captured(1).toInt();
}

ServerProcess::~ServerProcess() {
  if (process_.state() != QProcess::NotRunning) Kill();
  if (!errPath_.isEmpty()) QFile::remove(errPath_);
}

QString ServerProcess::url(const QString& path, bool tls) const {
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls ? "https" : "http").arg(port_).arg(path);
}

int ServerProcess::Stop(int signal) {
  ::kill(static_cast<pid_t>(process_.processId()), signal);
  // -2 means the process did not end within 10 s, and -1 means a signal ended it rather than a
  // normal exit.
  if (!process_.waitForFinished(10000)) return -2;
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int ServerProcess::Terminate() { return Stop(SIGTERM); }
int ServerProcess::Interrupt() { return Stop(SIGINT); }

void ServerProcess::Kill() {
  process_.kill();
  process_.waitForFinished(10000);
}

QString ServerProcess::errors() {
  QFile f(errPath_);
  // errRead_ is the byte offset already returned, so each call yields only what was written since
  // the previous call.
  if (!f.open(QIODevice::ReadOnly) || !f.seek(errRead_)) return {};
  const QByteArray data = f.readAll();
  errRead_ += data.size();
  return QString::fromUtf8(data);
}

QString ServerProcess::allErrors() const {
  QFile f(errPath_);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int ServerProcess::Wait() {
  if (!process_.waitForFinished(10000)) return -2;
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int ServerProcess::Signal(int signal) { return ::kill(static_cast<pid_t>(process_.processId()), signal); }

std::string RawExchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string response;
  // The 5 s receive time-out bounds the read loop when the peer never closes: recv then fails and
  // the loop ends with what has arrived so far.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return response;
}

int StatusOf(const std::string& response) {
  // Anything that does not start with "HTTP/1.1 " gives 0. "HTTP/1.1 404 Not Found" gives 404.
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 || response.size() < 12) return 0;
  return std::atoi(response.substr(9, 3).c_str());
}

std::string HeaderOf(const std::string& response, const std::string& name) {
  const std::string head = response.substr(0, response.find("\r\n\r\n"));
  // The name is searched with a leading CRLF and a trailing colon, so it matches only a whole
  // header name at the start of a line, never the status line. Both sides are lowercased for the
  // search, while the value is cut from the original head.
  std::string lowerHead = head, lowerName = "\r\n" + name + ":";
  for (auto& c : lowerHead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lowerHead.find(lowerName);
  if (at == std::string::npos) return {};
  // For "\r\nContent-Type:  text/html" and the name "content-type", the spaces are skipped and
  // "text/html" is returned.
  const size_t start = head.find_first_not_of(' ', at + lowerName.size());
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string BodyOf(const std::string& response) {
  const size_t at = response.find("\r\n\r\n");
  // A response without the blank line that ends the headers has an empty body.
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

}  // namespace tessaro::testing
