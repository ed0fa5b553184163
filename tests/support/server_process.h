#pragma once
// Running the real programs in tests: tessaro-server in the background (waiting for its
// "listening on" line), one-shot commands with their output, and raw HTTP requests that no
// client library would normalise.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace tessaro::testing {

struct RunResult {
  int exitCode = -1;
  QString out, err;
};

// Runs a program to its end (at most 30 s) and returns its exit code and output.
RunResult RunProgram(const QString& program, const QStringList& args);
// The same, with text on its standard input.
RunResult RunProgramWithInput(const QString& program, const QStringList& args, const QByteArray& input);

class ServerProcess {
 public:
  // Starts tessaro-server with args and waits for its first line.
  explicit ServerProcess(const QStringList& args);
  ~ServerProcess();

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  const QString& firstLine() const { return firstLine_; }
  QString url(const QString& path, bool tls = false) const;
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  int Terminate();  // SIGTERM; the exit code
  int Interrupt();  // SIGINT; the exit code
  void Kill();      // SIGKILL
  int Signal(int signal);  // sends signal and returns at once
  int Wait();              // waits (10 s at most) for the end; the exit code
  qint64 pid() const { return process_.processId(); }
  // Standard error since the last call (the access log and messages). It goes to a file, so
  // a busy server never waits for the test to read it.
  QString errors();
  QString allErrors() const;  // everything so far

 private:
  int Stop(int signal);
  QProcess process_;
  QString errPath_;
  qint64 errRead_ = 0;
  QString firstLine_;
  int port_ = 0;
};

// Sends raw bytes to 127.0.0.1:port and returns everything the peer answers until it closes.
std::string RawExchange(int port, const std::string& request);
// The status code of a raw response, 0 when none.
int StatusOf(const std::string& response);
// A header value of a raw response (first match, case-insensitive name), empty when missing.
std::string HeaderOf(const std::string& response, const std::string& name);
// The body of a raw response.
std::string BodyOf(const std::string& response);

}  // namespace tessaro::testing
