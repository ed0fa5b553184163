// Several tessaro-server instances on one PostgreSQL database: a real PostgreSQL (Debian's
// postgresql package) is created with initdb in a temporary folder, run by an ordinary user
// on a Unix socket in that folder, and stopped at the end. Its absence is a failure: the
// set-up script installs it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/server_process.h"

using namespace tessaro::testing;

namespace {

// Path of the tessaro-server binary, given by the build as a macro.
const QString kServer = QStringLiteral(TESSARO_SERVER_BIN);
const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin");

std::string S(const QString& s) { return s.toStdString(); }

// Runs a PostgreSQL tool as the unprivileged owner of the cluster (tests run as root, which
// PostgreSQL refuses to be).
RunResult AsOwner(const QString& tool, const QStringList& args) {
  // Under root, runuser runs the tool as the user nobody, who also owns the cluster folder.
  if (::geteuid() == 0) return RunProgram("/usr/sbin/runuser", QStringList{"-u", "nobody", "--", kPgBin + "/" + tool} + args);
  return RunProgram(kPgBin + "/" + tool, args);
}

// Start makes the folder and the cluster and then calls Run. Stop and Run may be called again
// later to take the server down and bring it back; the destructor stops it and deletes the folder.
class Postgres {
 public:
  bool Start(std::string& why) {
    if (!QFile::exists(kPgBin + "/initdb") || !QFile::exists(kPgBin + "/pg_ctl")) {
      why = "PostgreSQL 15 is not installed (scripts/install-deps.sh --test installs it)";
      return false;
    }
    // mkdtemp replaces the Xs in place, so pattern afterwards holds the created path.
    char pattern[] = "/tmp/tessaro-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
      why = "no temporary folder";
      return false;
    }
    dir_ = QString::fromLatin1(pattern);
    // The folder is handed to nobody so that initdb, run as nobody, can write the data directory
    // in it.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::chown(pattern, nobody->pw_uid, nobody->pw_gid) != 0) {
        why = "cannot hand the folder to the user nobody";
        return false;
      }
    }
    // Trust authentication needs no password, "tessaro" becomes the superuser's name, and
    // --no-sync skips flushing to disk.
    const RunResult init = AsOwner("initdb", {"-D", dir_ + "/data", "-A", "trust", "-U", "tessaro", "-E", "UTF8",
                                              "--locale=C", "--no-sync"});
    if (init.exitCode != 0) {
      why = "initdb failed: " + S(init.err);
      return false;
    }
    return Run(why);
  }
  // (Re)starts the server on the cluster made by Start.
  bool Run(std::string& why) {
    // -w waits up to 30 s for the start. -k puts the socket in the cluster folder, an empty
    // listen_addresses turns TCP off, and max_connections is raised to 200.
    const RunResult started =
        AsOwner("pg_ctl", {"-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-t", "30", "-o",
                           "-k " + dir_ + " -c listen_addresses='' -c fsync=off -c max_connections=200", "start"});
    if (started.exitCode != 0) {
      why = "pg_ctl start failed: " + S(started.err + started.out);
      return false;
    }
    return true;
  }
  void Stop() {
    // dir_ stays empty when Start failed before mkdtemp, so there is nothing to stop.
    if (!dir_.isEmpty()) AsOwner("pg_ctl", {"-D", dir_ + "/data", "-m", "fast", "-w", "stop"});
  }
  ~Postgres() {
    Stop();
    if (!dir_.isEmpty()) QDir(dir_).removeRecursively();
  }
  // A new empty database and its URI.
  QString NewDatabase(const QString& name) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    const RunResult r = AsOwner("createdb", {"-h", dir_, "-U", "tessaro", name});
    EXPECT_EQ(r.exitCode, 0) << S(r.err);
    // The URI has no host part; libpq's host parameter names the socket folder instead.
    return QStringLiteral("postgresql:///%1?host=%2&user=tessaro").arg(name, dir_);
  }

 private:
  QString dir_;
};

// One cluster serves every test in the suite; each test makes its own database in it.
Postgres* gPostgres = nullptr;

std::string Post(int port, const std::string& url) {
  // The URL is percent-encoded for the form body, and Content-Length counts the bytes of that
  // encoded body.
  const std::string body = "url=" + S(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(url))));
  return RawExchange(port, "POST /shorten HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: "
                           "application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string Get(int port, const std::string& target) {
  return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
}

std::string CodeIn(const std::string& response) {
  // The JSON body escapes '/' as "\/", so the pattern matches a literal backslash before each
  // slash and takes the seven-character code at the end of the body; no match gives an empty
  // string.
  const auto m = QRegularExpression(QStringLiteral("\\\\/s\\\\/([0-9A-Za-z]{7})\"\\}$"))
                     .match(QString::fromStdString(BodyOf(response)));
  return m.hasMatch() ? S(m.captured(1)) : std::string();
}

class PostgresTest : public ::testing::Test {
 protected:
  // Runs once for the suite. A failed start is kept in failure_, and SetUp then fails every test
  // with it instead of skipping.
  static void SetUpTestSuite() {
    gPostgres = new Postgres;
    std::string why;
    if (!gPostgres->Start(why)) {
      failure_ = why;
    }
  }
  static void TearDownTestSuite() {
    delete gPostgres;
    gPostgres = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }
  QString Database() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The database is named after the test, lower-cased, so each test starts from an empty
    // database.
    return gPostgres->NewDatabase(QString::fromLatin1(info->name()).toLower());
  }
  static QStringList Args(const QString& db) {
    // Port 0 lets each instance pick a free port, which port() then reports.
    return {"--listen", "127.0.0.1:0", "--db", db, "--rate-limit", "0", "--max-client-connections", "0"};
  }
  static inline std::string failure_;
};

}  // namespace

TEST_F(PostgresTest, TwoInstancesShareTheLinks) {
  const QString db = Database();
  ServerProcess a(Args(db)), b(Args(db));
  ASSERT_TRUE(a.listening()) << S(a.allErrors());
  ASSERT_TRUE(b.listening()) << S(b.allErrors());
  const std::string made = Post(a.port(), "https://example.com/shared?x=1");
  ASSERT_EQ(StatusOf(made), 200) << made;
  const std::string code = CodeIn(made);
  const std::string redirect = Get(b.port(), "/s/" + code);
  EXPECT_EQ(StatusOf(redirect), 301);
  EXPECT_EQ(HeaderOf(redirect, "Location"), "https://example.com/shared?x=1");
  EXPECT_EQ(CodeIn(Post(b.port(), "https://example.com/shared?x=1")), code) << "same URL, same code";
  EXPECT_EQ(StatusOf(Get(b.port(), "/healthz")), 200);

  // Thirty more URLs alternate between the instances; with the shared one this makes the 31 links
  // counted below.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(StatusOf(Post(i % 2 ? a.port() : b.port(), "https://example.com/" + std::to_string(i))), 200);
  // Clicks counted on both instances add up; the administration commands see them.
  for (int i = 0; i < 3; ++i) Get(a.port(), "/s/" + code);
  for (int i = 0; i < 4; ++i) Get(b.port(), "/s/" + code);
  // The click counts are read only after both instances have exited with code 0.
  EXPECT_EQ(a.Terminate(), 0);
  EXPECT_EQ(b.Terminate(), 0);
  const RunResult show = RunProgram(kServer, {"links", "show", QString::fromStdString(code), "--db", db});
  EXPECT_EQ(show.exitCode, 0) << S(show.err);
  EXPECT_TRUE(show.out.startsWith(QString::fromStdString("code\t" + code + "\nurl\thttps://example.com/shared?x=1\n")));
  EXPECT_TRUE(show.out.endsWith("clicks\t8\n")) << S(show.out);  // 1 check above + 7
  const RunResult list = RunProgram(kServer, {"links", "list", "--db", db, "--search", "example.com/2", "--limit", "5"});
  EXPECT_EQ(list.exitCode, 0) << S(list.err);
  EXPECT_EQ(list.out.count('\n'), 5);
  EXPECT_EQ(S(list.err), "1 to 5 of 11 links\n");  // 2 and 20 to 29
  EXPECT_EQ(S(RunProgram(kServer, {"links", "stats", "--db", db}).out), "links\t31\nclicks\t8\n");
  EXPECT_EQ(RunProgram(kServer, {"links", "delete", QString::fromStdString(code), "--db", db}).exitCode, 0);
  // The link is gone after the first delete, so the second exits with 1.
  EXPECT_EQ(RunProgram(kServer, {"links", "delete", QString::fromStdString(code), "--db", db}).exitCode, 1);
}

TEST_F(PostgresTest, ConcurrentCreationsOnTwoInstancesAgreeOnCodes) {
  const QString db = Database();
  ServerProcess a(Args(db)), b(Args(db));
  ASSERT_TRUE(a.listening() && b.listening());
  // 2 x 200 requests at once, 50 different URLs (each asked for 8 times across both).
  std::mutex mutex;
  std::map<std::string, std::set<std::string>> codes;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < 400; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const std::string url = "https://example.com/same/" + std::to_string(i % 50);
      const std::string response = Post(i % 2 ? a.port() : b.port(), url);
      const std::string code = CodeIn(response);
      std::lock_guard lock(mutex);
      if (StatusOf(response) != 200 || code.empty()) ++failures;
      else codes[url].insert(code);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(codes.size(), 50u);
  std::set<std::string> all;
  for (const auto& [url, set] : codes) {
    EXPECT_EQ(set.size(), 1u) << url;
    all.insert(set.begin(), set.end());
  }
  // 50 distinct codes across 50 URLs: no two URLs share a code.
  EXPECT_EQ(all.size(), 50u);
  // Only POST requests were sent, so no clicks are counted.
  EXPECT_EQ(S(RunProgram(kServer, {"links", "stats", "--db", db}).out), "links\t50\nclicks\t0\n");
}

TEST_F(PostgresTest, KillingAnInstanceLosesNoAcknowledgedLink) {
  const QString db = Database();
  auto a = std::make_unique<ServerProcess>(Args(db));
  ServerProcess b(Args(db));
  ASSERT_TRUE(a->listening() && b.listening());
  // The port is copied first, because the loaders keep posting to it after the instance is killed.
  const int port = a->port();
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> acknowledged;  // url, code
  std::atomic<bool> stop{false};
  std::vector<std::thread> loaders;
  for (int t = 0; t < 8; ++t) {
    loaders.emplace_back([&, t] {
      for (int i = 0; !stop && i < 5000; ++i) {
        const std::string url = "https://example.com/load/" + std::to_string(t) + "/" + std::to_string(i);
        const std::string response = Post(port, url);
        // A loader stops at the first refused request; only links answered with 200 are recorded.
        if (StatusOf(response) != 200) break;  // the instance is gone
        std::lock_guard lock(mutex);
        acknowledged.emplace_back(url, CodeIn(response));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  a->Kill();  // SIGKILL in the middle of the load
  // stop is set after the kill, so the loaders are still busy when the instance dies.
  stop = true;
  for (auto& t : loaders) t.join();
  ASSERT_GT(acknowledged.size(), 50u);
  int missing = 0;
  for (const auto& [url, code] : acknowledged) {
    // Every acknowledged link must redirect to its URL from the surviving instance.
    const std::string response = Get(b.port(), "/s/" + code);
    if (StatusOf(response) != 301 || HeaderOf(response, "Location") != url) ++missing;
  }
  EXPECT_EQ(missing, 0) << "of " << acknowledged.size();
}

TEST_F(PostgresTest, HealthzFollowsTheDatabase) {
  const QString db = Database();
  ServerProcess server(Args(db));
  ASSERT_TRUE(server.listening());
  const std::string code = CodeIn(Post(server.port(), "https://example.com/health"));
  EXPECT_EQ(StatusOf(Get(server.port(), "/healthz")), 200);
  // Stopping the cluster makes requests fail with 503 while the instance keeps running; Run later
  // restarts the same cluster.
  gPostgres->Stop();
  const std::string down = Get(server.port(), "/healthz");
  EXPECT_EQ(StatusOf(down), 503);
  EXPECT_EQ(BodyOf(down), "{\"status\":\"database unavailable\"}");
  // A redirect gives 503 rather than 404, since the link may well exist in the database.
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/" + code)), 503) << "not 404: the link may well exist";
  EXPECT_EQ(StatusOf(Post(server.port(), "https://example.com/down")), 503);
  std::string why;
  ASSERT_TRUE(gPostgres->Run(why)) << why;
  EXPECT_EQ(StatusOf(Get(server.port(), "/healthz")), 200) << "connections are opened again";
  EXPECT_EQ(StatusOf(Get(server.port(), "/s/" + code)), 301);
  // A database that cannot be reached at start is a start-up failure with exit code 1, and
  // its message shows no password.
  const RunResult r = RunProgram(kServer, {"--listen", "127.0.0.1:0", "--db",
                                           "postgresql://tessaro:s3cret-pw@/none?host=/nonexistent-folder"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("cannot open the PostgreSQL database")) << S(r.err);
  EXPECT_FALSE(r.err.contains("s3cret-pw")) << S(r.err);
}

// A QCoreApplication exists for the whole run, before any test starts.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
