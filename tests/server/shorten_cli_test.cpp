// tessaro-qr shorten against tessaro-server over HTTPS with a test CA; the command's settings
// come from QRConfig.ini beside a copy of the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "server/link_store.h"
#include "support/server_process.h"
#include "support/net_servers.h"

using namespace tessaro::testing;
using tessaro::server::LinkStore;

namespace {

// Converts a QString for gtest's `<<` failure messages and for comparing program output as
// std::string.
std::string S(const QString& s) { return s.toStdString(); }

// Each test gets its own temporary folder holding a copy of tessaro-qr, the test CA beside it as
// service-ca.pem, and a tessaro-server on HTTPS that stores its links in links.db in that same
// folder.
class ShortenCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A private copy of the program, so its QRConfig.ini is this test's own.
    program_ = dir_.filePath("tessaro-qr");
    // The copy goes into dir_ so that the QRConfig.ini the program reads from its own folder is
    // the one WriteSettings writes.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_QR_BIN), program_));
    // Owner read and execute are set so that RunProgram can start the copy.
    ASSERT_TRUE(QFile::setPermissions(program_, QFile::ReadOwner | QFile::ExeOwner));
    cert_ = pki_.Issue("service", {"127.0.0.1", "localhost"});
    // The fixed name lets a settings file name the CA relative to its own folder, as in
    // CAFile=service-ca.pem.
    QFile::copy(pki_.caFile(), dir_.filePath("service-ca.pem"));
    // Port 0 leaves the choice of a free port to the server; host() and port() report the one
    // taken.
    server_ = std::make_unique<ServerProcess>(QStringList{"--listen", "127.0.0.1:0", "--db", Db(), "--cert",
                                                          cert_.cert, "--key", cert_.key});
    // On failure, the server's first output line is printed to show why it is not listening.
    ASSERT_TRUE(server_->listening()) << S(server_->firstLine());
  }
  QString Db() const { return dir_.filePath("links.db"); }
  // QFile's WriteOnly truncates, so each call replaces the whole file; an empty text leaves an
  // empty settings file.
  void WriteSettings(const QString& text) {
    QFile f(dir_.filePath("QRConfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  // Every call runs the "shorten" subcommand on the private copy, with the given options and URL
  // after it.
  RunResult Shorten(const QStringList& args) { return RunProgram(program_, QStringList{"shorten"} + args); }
  // The URL a short URL redirects to, asked of the service directly.
  std::string Target(const QString& shortUrl) {
    const std::string code = S(shortUrl.trimmed().section('/', -1));
    LinkStore store(S(Db()));
    return store.UrlFor(code).value_or("");
  }

  // dir_ is declared first, so it is destroyed last, after the members that use files inside it.
  QTemporaryDir dir_;
  TestPki pki_;
  TestPki::Files cert_;
  QString program_;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace

TEST_F(ShortenCommand, PrintsTheShortUrl) {
  const QString service = server_->host();
  // The whole of stdout must be a single short URL with a seven-character alphanumeric code,
  // ending in exactly one newline.
  const QRegularExpression shortUrl(QStringLiteral("^https://127\\.0\\.0\\.1:%1/s/[0-9A-Za-z]{7}\\n$").arg(server_->port()));
  struct Case {
    QStringList args;
    const char* target;
  } const cases[] = {
      {{"--service", service, "--cafile", pki_.caFile(), "https://example.com/a?b=c"}, "https://example.com/a?b=c"},
      {{"--cafile", pki_.caFile(), "--service", service, "http://example.com/\u4E2D\u6587"},
       "http://example.com/%E4%B8%AD%E6%96%87"},
  };
  // The two cases give the options in either order; the non-ASCII path is expected stored as
  // percent-encoded UTF-8.
  for (const auto& c : cases) {
    const RunResult r = Shorten(c.args);
    EXPECT_EQ(r.exitCode, 0) << S(r.err);
    EXPECT_TRUE(shortUrl.match(r.out).hasMatch()) << S(r.out);
    EXPECT_EQ(Target(r.out), c.target);
    // A successful run writes nothing to stderr.
    EXPECT_TRUE(r.err.isEmpty()) << S(r.err);
  }

  // From the settings file: the service host and a CA file relative to the file's folder.
  WriteSettings(QStringLiteral("[Set]\r\nQuality=80\r\n[Net]\r\nShortenHost=%1\r\nCAFile=service-ca.pem\r\n").arg(service));
  // No options are given here, so the service host and the CA file come only from the settings
  // file.
  const RunResult fromSettings = Shorten({"https://example.com/a?b=c"});
  EXPECT_EQ(fromSettings.exitCode, 0) << S(fromSettings.err);
  // Comparing with an explicit-option run of the same URL also checks that a long URL already
  // shortened gets the same short URL again.
  EXPECT_EQ(S(fromSettings.out), S(RunProgram(program_, {"shorten", "--service", service, "--cafile",
                                                         pki_.caFile(), "https://example.com/a?b=c"})
                                       .out));
}

// Exit code 1 marks a failed request and 2 a usage error; in every case stdout stays empty and
// stderr starts with the command's prefix.
TEST_F(ShortenCommand, FailsWithOneClearLine) {
  const QString service = server_->host();
  const QString ca = pki_.caFile();
  // The port comes from a temporary ServerProcess that is destroyed at the end of this statement,
  // before any case runs.
  const QString unreachable = QStringLiteral("127.0.0.1:%1").arg(ServerProcess({"--listen", "127.0.0.1:0", "--db",
                                                                                 dir_.filePath("tmp.db")}).port());
  struct Case {
    const char* what;
    QString settings;  // QRConfig.ini content
    QStringList args;
    int exitCode;
    const char* message;
  } const cases[] = {
      {"no service", "", {"http://example.com/"}, 1, "no URL-shortening service configured"},
      {"empty setting", "[Net]\nShortenHost=\n", {"http://example.com/"}, 1, "no URL-shortening service configured"},
      {"not a URL", "", {"--service", service, "--cafile", ca, "www.example.com"}, 1, "only web addresses"},
      {"upper-case scheme", "", {"--service", service, "--cafile", ca, "HTTP://EXAMPLE.COM/"}, 1, "only web addresses"},
      {"unreachable", "", {"--service", unreachable, "--cafile", ca, "http://example.com/"}, 1, "no answer from https://127.0.0.1:"},
      {"untrusted certificate", "", {"--service", service, "http://example.com/"}, 1, "no answer from"},
      {"refused by the service", "", {"--service", service, "--cafile", ca, "see http://example.com/"}, 1,
       "the service's reply holds no short URL: {\"error\":\"url must be an http or https URL\"}"},
      {"two lines", "", {"--service", service, "--cafile", ca, "http://a.example/\r\nhttp://b.example/"}, 1,
       "holds no short URL"},
      {"missing CA file", "", {"--service", service, "--cafile", dir_.filePath("none.pem"), "http://example.com/"}, 1,
       "cannot read the CA file"},
      {"bad host setting", "[Net]\nShortenHost=evil.example/x?\n", {"http://example.com/"}, 1, "is not HOST or HOST:PORT"},
      {"no URL", "", {"--service", service}, 2, "no URL given"},
      {"two URLs", "", {"--service", service, "http://a.example/", "http://b.example/"}, 2, "one argument"},
      {"unknown option", "", {"--server", service, "http://a.example/"}, 2, "unknown option --server"},
      {"bad --service", "", {"--service", "h/x", "http://a.example/"}, 2, "--service takes HOST or HOST:PORT"},
  };
  // The settings are rewritten for every case, even when empty, so a host set by an earlier case
  // does not carry over.
  for (const auto& c : cases) {
    WriteSettings(c.settings);
    const RunResult r = Shorten(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_TRUE(r.out.isEmpty()) << c.what;
    EXPECT_TRUE(r.err.startsWith("tessaro-qr shorten: ")) << c.what << ": " << S(r.err);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << c.what << ": " << S(r.err);
    // Only exit-1 failures are held to exactly one line on stderr.
    if (c.exitCode == 1) {
      EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << S(r.err);
    }
  }
  // Nothing refused above was stored.
  LinkStore store(S(Db()));
  // A count of zero shows that none of the refused inputs was stored, including the one sent to
  // the service and refused there.
  EXPECT_EQ(store.Count(), 0);
}

int main(int argc, char** argv) {
  // The application object lives through RUN_ALL_TESTS, so the Qt classes the tests use have an
  // instance.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
