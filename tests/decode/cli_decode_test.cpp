// tessaro-qr decode run as a program: output and exit codes for files and for URLs served by a
// small HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/test_pictures.h"
#include "support/net_servers.h"

namespace {

using namespace tessaro::test;

// Answers GET requests from a fixed table, one connection at a time, until destroyed.
class LoopbackHttpServer {
 public:
  // One canned HTTP answer; the body is sent as is, with its exact Content-Length.
  struct Reply {
    int status;
    QByteArray contentType;
    QByteArray body;
  };

  // The address is zero-filled, so the port is 0 and the kernel picks a free one, which
  // getsockname then reads back. On failure port_ stays 0 and no thread starts.
  explicit LoopbackHttpServer(std::map<std::string, Reply> routes) : routes_(std::move(routes)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackHttpServer() {
    // stop_ is set before the join. Serve checks it between connections and after each 50 ms poll
    // timeout.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }

  quint16 port() const { return port_; }
  QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

 private:
  // Connections are taken one at a time: the next accept waits until the current answer is written
  // and its socket closed.
  void Serve() {
    while (!stop_) {
      pollfd pfd{listen_, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Answer(fd);
      ::close(fd);
    }
  }

  void Answer(int fd) {
    std::string request;
    char buffer[4096];
    // Reads only up to the blank line that ends the headers, giving up after 2 s of silence or on
    // end of file. Any request body is ignored.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 2000) <= 0) return;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
    }
    // The path is the text between the first two spaces of the request line, so "GET /code.png
    // HTTP/1.1" gives "/code.png".
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    const auto it = routes_.find(path);
    // Unknown paths get a 404 with a short text body.
    const Reply reply = it != routes_.end() ? it->second : Reply{404, "text/plain", "not found"};
    // Connection: close plus the exact Content-Length tell the client where the body ends. Closing
    // the socket after each answer matches that.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    const QByteArray all = head + reply.body;
    // write may send fewer bytes than asked, so the loop continues from where it stopped until all
    // is sent or the socket fails.
    for (qsizetype sent = 0; sent < all.size();) {
      const ssize_t n = ::write(fd, all.constData() + sent, size_t(all.size() - sent));
      if (n <= 0) return;
      sent += n;
    }
  }

  std::map<std::string, Reply> routes_;
  int listen_ = -1;
  quint16 port_ = 0;
  // Atomic because the test thread writes it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Outcome {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

Outcome Decode(const QStringList& args) {
  QProcess process;
  // The proxy variables are removed from the child's environment, so no proxy setting on the
  // machine running the tests reaches its fetches from 127.0.0.1.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.remove(proxy);
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(TESSARO_QR), QStringList{"decode"} + args);
  // Exceeding the one-minute limit or crashing gives a failure and an Outcome with exit code -1.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << "tessaro-qr did not finish: " << process.errorString().toStdString();
    return {};
  }
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

struct CliCase {
  const char* name;
  QStringList args;  // "{dir}" and "{server}" are replaced
  int exitCode;
  QByteArray out;                   // exact standard output
  std::vector<const char*> errHas;  // parts of the reason on standard error
  int errLines = 1;                 // a usage error adds the usage line
};
// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class DecodeCommand : public ::testing::TestWithParam<CliCase> {
 protected:
  // The pictures and the server are made once for the whole suite and shared by every case. They
  // live behind static pointers that TearDownTestSuite frees.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    const QString d = dir_->path();
    const QByteArray png = Encoded(QrPicture("https://tessaro.app/cli"), "png");
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    WriteFile(d + "/code.png", png);
    WriteFile(d + "/code.JPG", Encoded(QrPicture("jpeg file"), "jpg"));
    WriteFile(d + "/crlf.bmp", Encoded(QrPicture("a\r\nb"), "bmp"));
    WriteFile(d + "/chinese.png", Encoded(QrPicture(QString("二维码").toUtf8()), "png"));
    WriteFile(d + "/blank.png", Encoded(blank, "png"));
    // The same PNG bytes are stored under .jpg and .tiff names, and served as /code.jpg, so the
    // cases can show that the type is taken from the content.
    WriteFile(d + "/png-named.jpg", png);
    WriteFile(d + "/damaged.jpg", QByteArray("\xff\xd8\xff\xe0 damaged", 12));
    WriteFile(d + "/code.tiff", png);
    WriteFile(d + "/notes.txt", "no picture here");
    // bomb.png is the code PNG passed through WithAnnouncedSize with 50000 by 50000, and the
    // command must refuse it as too large to decode.
    WriteFile(d + "/bomb.png", WithAnnouncedSize(png, "png", 50000, 50000));
    WriteFile(d + "/grid.png", Encoded(FinderGridPicture(), "png"));
    QDir(d).mkdir("http-pictures");
    // A directory named http-pictures checks that a file path containing "http" is still read from
    // disk.
    WriteFile(d + "/http-pictures/code.png", Encoded(QrPicture("local file after all"), "png"));

    server_ = new LoopbackHttpServer({
        {"/code.png", {200, "image/png", png}},
        {"/code.jpg", {200, "image/jpeg", png}},  // a PNG whatever the name says
        {"/page.html", {200, "text/html", "<!DOCTYPE html><html><body>no picture</body></html>"}},
        {"/blank.png", {200, "image/png", Encoded(blank, "png")}},
        {"/damaged.png", {200, "image/png", QByteArray("\x89PNG\r\n\x1a\n damaged", 17)}},
        {"/empty.png", {200, "image/png", QByteArray()}},
    });
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  // a is a copy, so replace changes it and not the argument list. {server} becomes the host and
  // port only, so each case writes its own scheme.
  static QStringList Args(const QStringList& args) {
    QStringList out;
    for (QString a : args)
      out << a.replace("{dir}", dir_->path()).replace("{server}", QStringLiteral("127.0.0.1:%1").arg(server_->port()));
    return out;
  }

  static QTemporaryDir* dir_;
  static LoopbackHttpServer* server_;
};
QTemporaryDir* DecodeCommand::dir_ = nullptr;
LoopbackHttpServer* DecodeCommand::server_ = nullptr;

TEST_P(DecodeCommand, OutputAndExitCode) {
  const CliCase& c = GetParam();
  const Outcome run = Decode(Args(c.args));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
  EXPECT_EQ(run.out, c.out);
  // A success must leave stderr empty. A failure must start with the command's prefix and have
  // exactly errLines lines.
  if (c.exitCode == 0) {
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  } else {
    EXPECT_EQ(run.err.count('\n'), c.errLines) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("tessaro-qr decode: ")) << run.err.toStdString();
  }
  // The parts are checked in both branches, though successes list none.
  for (const char* part : c.errHas) EXPECT_TRUE(run.err.contains(part)) << run.err.toStdString() << " lacks " << part;
}

// A local file that is missing or cannot be decoded as a picture gives exit 2, as do usage errors
// and failed fetches. A fetched body that is no usable picture, a picture with no barcode, or a
// hit time limit gives exit 1.
const CliCase kCases[] = {
    {"PngFile", {"{dir}/code.png"}, 0, "https://tessaro.app/cli\n", {}},
    {"JpegFileUpperCaseExtension", {"{dir}/code.JPG"}, 0, "jpeg file\n", {}},
    {"LineBreaksKept", {"{dir}/crlf.bmp"}, 0, "a\r\nb\n", {}},
    {"Utf8Text", {"{dir}/chinese.png"}, 0, QString("二维码\n").toUtf8(), {}},
    {"FileWhoseNameHoldsHttp", {"{dir}/http-pictures/code.png"}, 0, "local file after all\n", {}},
    {"NothingFound", {"{dir}/blank.png"}, 1, "", {"no barcode found in", "blank.png"}},
    {"MissingFile", {"{dir}/missing.png"}, 2, "", {"does not exist"}},
    // The type comes from the content, whatever the name says.
    {"PngNamedTiff", {"{dir}/code.tiff"}, 0, "https://tessaro.app/cli\n", {}},
    {"PngNamedJpg", {"{dir}/png-named.jpg"}, 0, "https://tessaro.app/cli\n", {}},
    {"NoPictureContent", {"{dir}/notes.txt"}, 2, "", {"not a picture of a known type", "notes.txt"}},
    {"DamagedJpeg", {"{dir}/damaged.jpg"}, 2, "", {"damaged.jpg", "JPEG"}},
    {"DecompressionBomb", {"{dir}/bomb.png"}, 2, "", {"too large to decode"}},
    // The URL test is case-sensitive, as in the window: this is taken as a file name.
    {"UpperCaseSchemeIsNoUrl", {"HTTP://{server}/code.png"}, 2, "", {"does not exist"}},
    {"UrlPng", {"http://{server}/code.png"}, 0, "https://tessaro.app/cli\n", {}},
    {"UrlTrimmed", {"  http://{server}/code.png\r\n"}, 0, "https://tessaro.app/cli\n", {}},
    {"UrlPngServedAsJpg", {"http://{server}/code.jpg"}, 0, "https://tessaro.app/cli\n", {}},
    {"UrlHtmlPage", {"http://{server}/page.html"}, 1, "", {"is not a BMP, PNG, GIF or JPEG picture"}},
    {"UrlEmptyBody", {"http://{server}/empty.png"}, 1, "", {"is not a BMP, PNG, GIF or JPEG picture"}},
    {"UrlDamagedPicture", {"http://{server}/damaged.png"}, 1, "", {"no barcode found", "PNG"}},
    {"UrlNothingFound", {"http://{server}/blank.png"}, 1, "", {"no barcode found in http://"}},
    // A URL needs its scheme: without one it is a file name, never fetched over plain HTTP.
    {"UrlWithoutScheme", {"{server}/code.png#myhttp.png"}, 2, "", {"does not exist"}},
    {"TextHoldingAUrl", {"see http://{server}/code.png"}, 2, "", {"does not exist"}},
    {"OtherScheme", {"ftp://{server}/http/code.png"}, 2, "", {"does not exist"}},
    // The decode's time limit.
    {"GridStoppedAtTheTimeLimit", {"--timeout", "1", "{dir}/grid.png"}, 1, "", {"took longer than 1 s"}},
    {"FractionalTimeLimit", {"--timeout", "0.5", "{dir}/grid.png"}, 1, "", {"took longer than 0.5 s"}},
    {"TimeLimitLeavesAQuickDecode", {"--timeout", "30", "{dir}/code.png"}, 0, "https://tessaro.app/cli\n", {}},
    {"TimeLimitNotANumber", {"--timeout", "soon", "{dir}/code.png"}, 2, "", {"--timeout needs a number"}, 2},
    {"TimeLimitZero", {"--timeout", "0", "{dir}/code.png"}, 2, "", {"--timeout needs a number"}, 2},
    {"TimeLimitMissing", {"{dir}/code.png", "--timeout"}, 2, "", {"\nUsage: tessaro-qr decode"}, 2},
    {"UrlNotFoundStatus", {"http://{server}/missing.png"}, 2, "", {"cannot fetch"}},
    {"NoArgument", {}, 2, "", {"no picture file or URL given\nUsage: tessaro-qr decode FILE|URL\n"}, 2},
    // Several inputs are read one by one (tests/cli/cli_decode_more_test.cpp has the output).
    // The worst input decides the exit code; each failing input gives its own line.
    {"TwoArguments", {"{dir}/blank.png", "{dir}/missing.png"}, 2, "", {"no barcode found in", "does not exist"}, 2},
};

// The lambda names each instance after its case, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, DecodeCommand, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeCommandUrl, UnreachablePortFailsWithExitTwo) {
  // A port from UnusedLoopbackPort is expected to have no listener, so the fetch fails with exit 2
  // and a "cannot fetch" line naming the URL.
  const Outcome run = Decode({QStringLiteral("http://127.0.0.1:%1/code.png").arg(tessaro::testing::UnusedLoopbackPort())});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.out.isEmpty());
  EXPECT_TRUE(run.err.contains("cannot fetch http://127.0.0.1:")) << run.err.toStdString();
}

TEST(DecodeCommandTimeLimit, TheGridIsStoppedLongBeforeTheReaderWouldFinish) {
  // Left alone, the reader spends minutes on this picture.
  QTemporaryDir dir;
  WriteFile(dir.filePath("grid.png"), Encoded(FinderGridPicture(), "png"));
  QElapsedTimer clock;
  clock.start();
  const Outcome run = Decode({"--timeout", "1", dir.filePath("grid.png")});
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  // The 30 s bound is well above the 1 s limit, leaving room for starting the process and loading
  // the picture.
  EXPECT_LT(clock.elapsed(), 30'000);
}

TEST(DecodeCommandUrl, HelpPrintsUsage) {
  const Outcome run = Decode({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  // Help is a success and goes to stdout, unlike the usage line printed with a usage error.
  EXPECT_TRUE(run.out.startsWith("Usage: tessaro-qr decode [OPTIONS] FILE|URL|- ...\n")) << run.out.toStdString();
}

}  // namespace
