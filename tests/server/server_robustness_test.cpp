// tessaro-server against hostile clients, as real processes on loopback: byte-range bombs and
// multi-range replies of large files, links to hidden files, multipart and malformed bodies,
// and a slow-client attack (200 dripping connections) during a wrk run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "support/server_process.h"

using namespace tessaro::testing;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << S(path);
  ASSERT_EQ(f.write(data), data.size());
}

// Fills whole 4-byte words only. When size is not a multiple of 4, the last one to three bytes
// stay zero.
QByteArray RandomBytes(qsizetype size) {
  QByteArray data(size, '\0');
  for (qsizetype i = 0; i + 4 <= size; i += 4)
    *reinterpret_cast<quint32*>(data.data() + i) = QRandomGenerator::global()->generate();
  return data;
}

// Each entry in headers must be a complete line ending in CRLF, because the blank line that ends
// the head is appended after them.
std::string Get(int port, const std::string& target, const std::string& headers = {}) {
  return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + headers + "\r\n");
}

// The Content-Type is a parameter, so one helper can send form, JSON, multipart or plain-text
// bodies.
std::string Post(int port, const std::string& contentType, const std::string& body) {
  return RawExchange(port, "POST /shorten HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: " + contentType +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// A "bytes=" value with n one-byte ranges.
std::string ManyRanges(int n) {
  // ManyRanges(3) gives "bytes=0-0,2-2,4-4": one-byte ranges two bytes apart, so none overlap or
  // touch.
  std::string value = "bytes=";
  for (int i = 0; i < n; ++i) value += (i ? "," : "") + std::to_string(i * 2) + "-" + std::to_string(i * 2);
  return value;
}

// A "bytes=" value asking n times for the whole file.
std::string WholeFileRanges(int n) {
  // WholeFileRanges(3) gives "bytes=0-,0-,0-". Each extra copy costs 3 bytes, so 400 copies take 8
  // + 399 × 3 = 1205 bytes.
  std::string value = "bytes=0-";
  for (int i = 1; i < n; ++i) value += ",0-";
  return value;
}

// The parts of a multipart/byteranges body: (Content-Range, bytes).
std::vector<std::pair<std::string, std::string>> Parts(const std::string& response) {
  std::vector<std::pair<std::string, std::string>> parts;
  const std::string type = HeaderOf(response, "Content-Type");
  const size_t at = type.find("boundary=");
  if (at == std::string::npos) return parts;
  // "boundary=" is 9 characters, so the boundary starts right after it. Every part begins with
  // "--" followed by that boundary.
  const std::string delimiter = "--" + type.substr(at + 9);
  const std::string body = BodyOf(response);
  size_t pos = body.find(delimiter);
  // The loop stops at the closing delimiter, the one followed directly by "--".
  while (pos != std::string::npos && body.compare(pos + delimiter.size(), 2, "--") != 0) {
    const size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) break;
    // The part's header lines run from after the delimiter's CRLF through the first CRLF of the
    // blank line. They are placed behind a dummy 206 status line so HeaderOf can read them like a
    // response head.
    const std::string head = "HTTP/1.1 206 x\r\n" + body.substr(pos + delimiter.size() + 2, headEnd - pos - delimiter.size());
    // The part's bytes end at the CRLF before the next delimiter; that CRLF belongs to the
    // delimiter, not to the data.
    const size_t next = body.find("\r\n" + delimiter, headEnd + 4);
    if (next == std::string::npos) break;
    parts.emplace_back(HeaderOf(head + "\r\n", "Content-Range"), body.substr(headEnd + 4, next - headEnd - 4));
    // Skips that CRLF so pos lands on the next delimiter.
    pos = next + 2;
  }
  return parts;
}

class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

}  // namespace

TEST_F(RobustnessTest, ByteRangesAreFewAndStreamed) {
  const QString www = Path("www");
  QDir().mkpath(www);
  const QByteArray big = RandomBytes(9 << 20);  // above the old in-memory limit
  WriteFile(www + "/big.bin", big);
  WriteFile(www + "/small.txt", "0123456789");
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Path("l.db"), "--files", www});
  ASSERT_TRUE(server.listening());
  // A std::string copy lets each expected slice be taken with substr and compared directly with a
  // reply body.
  const std::string b(big.constData(), static_cast<size_t>(big.size()));
  const long long size = big.size();

  // Up to 8 ranges are served exactly (single: plain 206; several: multipart/byteranges).
  struct Case {
    std::string range;
    std::vector<std::pair<long long, long long>> expected;  // inclusive
  } const cases[] = {
      {"bytes=0-9", {{0, 9}}},
      {"bytes=-5", {{size - 5, size - 1}}},
      {"bytes=9000000-", {{9000000, size - 1}}},
      {"bytes=" + std::to_string(size - 3) + "-" + std::to_string(size + 100), {{size - 3, size - 1}}},
      {"bytes=0-0,100-199,8388600-8388700,9437000-", {{0, 0}, {100, 199}, {8388600, 8388700}, {9437000, size - 1}}},
      {"bytes=5-9,0-4", {{5, 9}, {0, 4}}},
      {"bytes=1-1,3-3,5-5,7-7,9-9,11-11,13-13,15-15", {{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}, {15, 15}}},
  };
  for (const auto& c : cases) {
    const std::string response = Get(server.port(), "/big.bin", "Range: " + c.range + "\r\n");
    ASSERT_EQ(StatusOf(response), 206) << c.range;
    // A single range gets Content-Range on the reply itself and the raw bytes as its body, with no
    // multipart wrapping.
    if (c.expected.size() == 1) {
      const auto [first, last] = c.expected.front();
      EXPECT_EQ(HeaderOf(response, "Content-Range"),
                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
      EXPECT_TRUE(BodyOf(response) == b.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)))
          << c.range;
      continue;
    }
    EXPECT_EQ(HeaderOf(response, "Content-Type").rfind("multipart/byteranges; boundary=", 0), 0u);
    // Content-Length must equal the multipart body actually sent, boundaries and part headers
    // included.
    EXPECT_EQ(std::stoull(HeaderOf(response, "Content-Length")), BodyOf(response).size()) << c.range;
    const auto parts = Parts(response);
    ASSERT_EQ(parts.size(), c.expected.size()) << c.range;
    // Parts must come back in the order they were asked for, as the "5-9,0-4" case shows.
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto [first, last] = c.expected[i];
      EXPECT_EQ(parts[i].first,
                "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
      EXPECT_TRUE(parts[i].second == b.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)))
          << c.range << " part " << i;
    }
  }

  // More ranges than that: the whole file, once. The bomb asks for the whole file over and
  // over: 400 times in 1.2 KB, and as often as the header limit allows.
  for (const std::string& range : {ManyRanges(9), ManyRanges(600), WholeFileRanges(400), WholeFileRanges(2700)}) {
    // Ranges are counted by commas. ManyRanges(600) is 600 ranges, and WholeFileRanges(2700) is 8
    // + 2699 × 3 = 8105 bytes of header value.
    const size_t n = static_cast<size_t>(std::count(range.begin(), range.end(), ',') + 1);
    const std::string response = Get(server.port(), "/big.bin", "Range: " + range + "\r\n");
    // Above 8 ranges the server answers 200 with the file exactly once, so the reply stays 9 MiB
    // however many ranges are asked for.
    EXPECT_EQ(StatusOf(response), 200) << n;
    EXPECT_EQ(BodyOf(response).size(), b.size()) << n;
    EXPECT_TRUE(BodyOf(response) == b) << n;
  }
  // Nothing satisfiable: 416 with the size.
  const std::string unsatisfiable = Get(server.port(), "/small.txt", "Range: bytes=10-20,30-\r\n");
  EXPECT_EQ(StatusOf(unsatisfiable), 416);
  // The Content-Range carries no range, only the size 10 of small.txt.
  EXPECT_EQ(HeaderOf(unsatisfiable, "Content-Range"), "bytes */10");
  // The server is still there and answers normally.
  EXPECT_EQ(BodyOf(Get(server.port(), "/small.txt")), "0123456789");
  EXPECT_EQ(server.Terminate(), 0) << S(server.errors());
}

TEST_F(RobustnessTest, LinksToHiddenFilesAreNotServed) {
  const QString www = Path("www");
  QDir().mkpath(www + "/.git");
  WriteFile(www + "/.secret", "secret");
  WriteFile(www + "/.git/config", "secret");
  WriteFile(www + "/visible.txt", "visible");
  // alias.txt points at a hidden file, config.txt at a file inside a hidden folder, and repo at
  // the hidden folder itself. same.txt points at a visible file.
  ASSERT_EQ(::symlink(".secret", S(www + "/alias.txt").c_str()), 0);
  ASSERT_EQ(::symlink(".git/config", S(www + "/config.txt").c_str()), 0);
  ASSERT_EQ(::symlink(".git", S(www + "/repo").c_str()), 0);
  ASSERT_EQ(::symlink("visible.txt", S(www + "/same.txt").c_str()), 0);
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Path("l.db"), "--files", www});
  ASSERT_TRUE(server.listening());
  // "%2Esecret" decodes to a leading dot, so encoding the dot must not get a hidden name through.
  for (const char* target : {"/alias.txt", "/config.txt", "/repo/config", "/.secret", "/%2Esecret"}) {
    const std::string response = Get(server.port(), target);
    EXPECT_EQ(StatusOf(response), 404) << target;
    EXPECT_EQ(BodyOf(response).find("secret"), std::string::npos) << target;
  }
  // A link to a visible file is still served, so the refusals depend on the hidden target, not on
  // the path being a link.
  EXPECT_EQ(BodyOf(Get(server.port(), "/same.txt")), "visible");
}

TEST_F(RobustnessTest, BadBodiesGetJsonErrorsNeverInternals) {
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Path("l.db")});
  ASSERT_TRUE(server.listening());
  // The body curl -F would send: a single part named url, closed by the "--XyZ--" delimiter.
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"url\"\r\n\r\nhttps://x.example/\r\n--XyZ--\r\n";
  struct Case {
    const char* what;
    std::string contentType, body;
    int status;
    // An empty error text only requires the {"error":" prefix, because every string contains "".
    const char* error;
  } const cases[] = {
      {"multipart (curl -F)", "multipart/form-data; boundary=XyZ", multipart, 415, "x-www-form-urlencoded"},
      {"broken multipart", "multipart/form-data; boundary=XyZ", "--XyZ\r\ngarbage", 400, "incomplete"},
      {"multipart without boundary", "multipart/form-data", multipart, 400, ""},
      {"plain text", "text/plain", "https://x.example/", 415, "x-www-form-urlencoded"},
      {"malformed JSON", "application/json", "{\"url\":", 400, "malformed JSON"},
      {"JSON without url", "application/json", "{\"link\":\"https://x.example/\"}", 400, "missing member url"},
      {"JSON array", "application/json", "[1]", 400, "malformed JSON"},
      {"bad escape", "application/x-www-form-urlencoded", "url=https%3A%2F%2Fx.example%2F%G1", 400, "malformed"},
      {"invalid UTF-8", "application/x-www-form-urlencoded", "url=https%3A%2F%2Fx.example%2F%FF%FE.", 400, "malformed"},
      {"JSON accepted", "application/json", "{\"url\":\"https://x.example/j\"}", 200, nullptr},
      {"charset parameter", "application/x-www-form-urlencoded; charset=UTF-8", "url=https%3A%2F%2Fx.example%2Fc",
       200, nullptr},
  };
  for (const auto& c : cases) {
    const std::string response = Post(server.port(), c.contentType, c.body);
    EXPECT_EQ(StatusOf(response), c.status) << c.what << ": " << response;
    // Every reply, success or error, must be JSON.
    EXPECT_EQ(HeaderOf(response, "Content-Type"), "application/json") << c.what;
    // The exception text must not leak as a reply header: the EXCEPTION_WHAT header must come back
    // empty.
    EXPECT_EQ(HeaderOf(response, "EXCEPTION_WHAT"), "") << c.what;
    if (c.error) {
      EXPECT_EQ(BodyOf(response).rfind("{\"error\":\"", 0), 0u) << c.what << ": " << BodyOf(response);
      EXPECT_NE(BodyOf(response).find(c.error), std::string::npos) << c.what << ": " << BodyOf(response);
    } else {
      EXPECT_EQ(BodyOf(response).rfind("{\"short\":", 0), 0u) << c.what;
    }
  }
  // A request line or header the library cannot read: 400, and the server stays up.
  EXPECT_EQ(StatusOf(RawExchange(server.port(), "GARBAGE\r\n\r\n")), 400);
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/zzzzzzz")), 404);
  EXPECT_EQ(server.Terminate(), 0);
  EXPECT_FALSE(server.errors().contains("terminate")) << "no uncaught exception";
}

namespace {

// Connections from `source` that send a request one byte at a time, one byte per interval,
// reconnecting when the server closes them: the slow-client attack, bounded in connections
// and time.
struct DripReport {
  int connects = 0, refused = 0;  // refused: closed or 503 before the first drip
  double longestHoldSeconds = 0;  // the longest any connection stayed open
};

DripReport Drip(const char* source, int port, int connections, std::chrono::seconds duration,
                std::chrono::milliseconds interval) {
  using Clock = std::chrono::steady_clock;
  struct Conn {
    int fd = -1;
    size_t sent = 0;
    Clock::time_point opened;
  };
  // The request is 4046 bytes. At one byte a second for 20 s, a connection sends at most about 20
  // of them, so the head never completes and only the server's request deadline can end it.
  const std::string request = "GET /s/abcdefg HTTP/1.1\r\nHost: t\r\nX-Drip: " + std::string(4000, 'a') + "\r\n\r\n";
  DripReport report;
  std::vector<Conn> conns(static_cast<size_t>(connections));
  // Each socket is non-blocking and bound to source before connecting, so the server sees these
  // connections coming from source, not from 127.0.0.1. connect returns without waiting for the
  // handshake.
  auto open = [&](Conn& c) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    c.sent = 0;
    c.opened = Clock::now();
    ++report.connects;
  };
  // Records how long the connection was held, and counts it as refused when at most one byte had
  // been sent.
  auto close = [&](Conn& c) {
    const double held = std::chrono::duration<double>(Clock::now() - c.opened).count();
    report.longestHoldSeconds = std::max(report.longestHoldSeconds, held);
    if (c.sent <= 1) ++report.refused;
    ::close(c.fd);
    c.fd = -1;
  };
  for (auto& c : conns) open(c);
  const auto end = Clock::now() + duration;
  // Each pass sleeps one interval, then visits every connection once: reopen it if closed,
  // otherwise check for a reply, otherwise send one byte.
  while (Clock::now() < end) {
    std::this_thread::sleep_for(interval);
    for (auto& c : conns) {
      if (c.fd < 0) {
        open(c);
        continue;
      }
      // Anything readable means the server answered (503) or closed: start over.
      char buffer[512];
      const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      // ENOTCONN is taken as a connection still being set up, and EAGAIN or EWOULDBLOCK as nothing
      // to read; both keep the connection dripping. Data, end of stream or any other error closes
      // it, and it is reopened on the next pass.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) || got > 0) {
        close(c);
        continue;
      }
      // c.sent modulo the request size wraps back to the start of the request. A send that would
      // block is simply tried again on the next pass.
      if (::send(c.fd, request.data() + c.sent % request.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++c.sent;
    }
  }
  // Connections still open at the end are closed here as well, so their hold times count toward
  // the longest.
  for (auto& c : conns)
    if (c.fd >= 0) close(c);
  return report;
}

}  // namespace

TEST_F(RobustnessTest, SlowClientsCannotStarveOthers) {
  const QString wrk = QStringLiteral("/usr/bin/wrk");
  ASSERT_TRUE(QFile::exists(wrk)) << "wrk is missing: run scripts/install-deps.sh --test";
  // The request deadline of 4 is the base to which the final hold check adds its slack.
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Path("l.db"), "--request-timeout", "4", "--rate-limit", "0"});
  ASSERT_TRUE(server.listening());
  const std::string created =
      Post(server.port(), "application/x-www-form-urlencoded", "url=https%3A%2F%2Fexample.com%2Fslow");
  // The reply ends with the 7-character code followed by "}, as in …/s/Ab3dE9x"}. The last 9
  // characters therefore start with the code.
  const std::string code = BodyOf(created).substr(BodyOf(created).size() - 9, 7);
  ASSERT_EQ(StatusOf(Get(server.port(), "/s/" + code)), 301) << created;

  // 200 connections from 127.0.0.2 dripping a byte every second for 20 s, while wrk runs
  // normal redirects from 127.0.0.1 for 12 s in the middle.
  DripReport drip;
  std::thread attacker([&] { drip = Drip("127.0.0.2", server.port(), 200, std::chrono::seconds(20), std::chrono::milliseconds(1000)); });
  // The 3 s head start lets the 200 drip connections build up before wrk begins. wrk's 12 s run
  // ends at about 15 s, inside the 20 s drip.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  QProcess load;
  load.start(wrk, {"-t1", "-c8", "-d12s", "--timeout", "2s", "--latency",
                   QString::fromStdString("http://127.0.0.1:" + std::to_string(server.port()) + "/s/" + code)});
  // Waits at most 30 s for wrk, well above its 12 s run plus 2 s request time-outs.
  ASSERT_TRUE(load.waitForFinished(30000));
  attacker.join();
  const QString report = QString::fromUtf8(load.readAllStandardOutput());
  std::printf("%s", S(report).c_str());
  std::printf("drip: %d connections, %d refused, longest held %.1f s\n", drip.connects, drip.refused,
              drip.longestHoldSeconds);

  // wrk's normal requests all completed: no time-outs or socket errors, no other status.
  const auto requests = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(report);
  ASSERT_TRUE(requests.hasMatch()) << S(report);
  EXPECT_GT(requests.captured(1).toLongLong(), 1000) << S(report);
  EXPECT_FALSE(report.contains("Socket errors")) << S(report);
  EXPECT_FALSE(report.contains("Non-2xx or 3xx")) << S(report);
  // The attack was held off: connections over the per-address limit were refused at once,
  // and none stayed open much past the request deadline.
  EXPECT_GT(drip.refused, 100);
  // The 2.5 s of slack covers the up to one-second delay before Drip notices a close, since it
  // looks only once per interval.
  EXPECT_LT(drip.longestHoldSeconds, 4 + 2.5);
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/" + code)), 301);
  EXPECT_EQ(server.Terminate(), 0);
}

TEST_F(RobustnessTest, OneAddressHoldsAtMostItsShareOfConnections) {
  // At most 4 connections are allowed from one address, and every connection here comes from
  // 127.0.0.1.
  ServerProcess server({"--listen", "127.0.0.1:0", "--db", Path("l.db"), "--max-client-connections", "4"});
  ASSERT_TRUE(server.listening());
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(fd, "G", 1, MSG_NOSIGNAL), 1);  // a request begun, never finished
    held.push_back(fd);
  }
  // The pause gives the server time to accept all four connections before the fifth one arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string refused = Get(server.port(), "/s/zzzzzzz");
  EXPECT_EQ(StatusOf(refused), 503) << refused;
  // The 503 tells the client to retry after 1 second.
  EXPECT_EQ(HeaderOf(refused, "Retry-After"), "1");
  for (int fd : held) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/zzzzzzz")), 404);  // the slots are free again
}

int main(int argc, char** argv) {
  // The Qt application object is created before any test runs, and InitGoogleTest then removes its
  // own flags from argc and argv.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
