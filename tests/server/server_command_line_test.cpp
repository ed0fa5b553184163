// tessaro-server's command lines, run as the real program: every command with its options in
// each spelling (long, short, attached, --opt=value, "--" before a dash-led argument), usage
// errors, --version beside sign's own --version, and each command's help against what the
// command accepts and against the man page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "base/version.h"
#include "server/link_store.h"
#include "signing/update_manifest.h"
#include "support/server_process.h"

using namespace tessaro;
using namespace tessaro::testing;

namespace {

const QString kServer = QStringLiteral(TESSARO_SERVER_BIN);

std::string S(const QString& s) { return s.toStdString(); }

// Runs tessaro-server in `folder` (relative names such as "-nightly.exe" stay relative).
RunResult RunServer(const QStringList& args, const QString& folder = {}) {
  QProcess process;
  if (!folder.isEmpty()) process.setWorkingDirectory(folder);
  process.start(kServer, args);
  // Stdin is closed at once, so a command that reads standard input sees end of file instead of
  // waiting out the 30-second limit.
  process.closeWriteChannel();
  // A run that takes over 30 seconds or ends by a crash is killed and waited for, so no process
  // outlives the test; it is recorded as a failure and a default RunResult comes back.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "tessaro-server did not finish: " << S(args.join(' '));
    return {};
  }
  // Both streams are read whole only after the process has exited, and both are decoded as UTF-8.
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

// A file that cannot be opened reads as empty bytes, so a tokens file not yet written simply
// contains nothing.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns from this helper only; the calling test keeps running
// after a failed open.
void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// The options a help text or man page names: "-x" and "--long-name" words.
QSet<QString> OptionsIn(const QString& text, bool longOnly = false) {
  // A word counts only at the start of the text or after a character that is neither alphanumeric
  // nor '-', and needs a letter after its dashes. So "  -l, --listen=ADDR" yields -l and --listen
  // (the match stops at ',' and '='), while the "-access" inside --no-access-log and a bare "--"
  // are never taken.
  static const QRegularExpression word(QStringLiteral("(?:^|[^[:alnum:]-])(--?[[:alpha:]][[:alnum:]-]*)"));
  QSet<QString> found;
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QString option = it.next().captured(1);
    // With longOnly set, single-dash words such as "-k" are dropped and only "--" words are kept.
    if (!longOnly || option.startsWith("--")) found.insert(option);
  }
  return found;
}

// Each test gets a fresh temporary folder, removed afterwards; SetUp stops the test if the folder
// could not be made, and Path joins a name onto it.
class ServerCommandLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

// The short URL a running server hands out; its base shows which --base reached the service.
std::string ShortUrlFrom(const ServerProcess& server) {
  // The URL is percent-encoded as a form field so it survives the form body unchanged.
  const std::string form = "url=https%3A%2F%2Fexample.com%2Fspelling";
  // Content-Length is computed from the form so the server reads exactly that body, and
  // "Connection: close" ends the exchange after one reply.
  const std::string response = RawExchange(
      server.port(), "POST /shorten HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " + std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form);
  std::string body = BodyOf(response);
  for (size_t at; (at = body.find("\\/")) != std::string::npos;) body.erase(at, 1);  // JSON's "\/"
  return body;
}

TEST_F(ServerCommandLine, ServeTakesEverySpelling) {
  // The config names f.db and the expected base; only the two -c/--config cases rely on it, and
  // they must still get that base.
  WriteAll(Path("server.conf"), "db = " + Path("f.db").toUtf8() + "\nbase = https://s.example.org\n");
  const QString base = "https://s.example.org";
  struct Case {
    QStringList args;
    const char* db;  // the database file the options name
  } const cases[] = {
      {{"--listen", "127.0.0.1:0", "--db", Path("a.db"), "--base", base}, "a.db"},
      {{"--listen=127.0.0.1:0", "--db=" + Path("b.db"), "--base=" + base}, "b.db"},
      {{"-l", "127.0.0.1:0", "-d", Path("c.db"), "-b", base}, "c.db"},
      {{"serve", "-l127.0.0.1:0", "-d" + Path("d.db"), "-b" + base, "--no-access-log", "--clicks=off"}, "d.db"},
      {{"serve", "--base", "https://old.example.org", "--db", Path("e.db"), "--base", base, "--listen", "127.0.0.1:0",
        "--workers=8", "--rate-limit", "0"},
       "e.db"},  // given twice, the last one counts
      {{"-c", Path("server.conf"), "--listen", "127.0.0.1:0"}, "f.db"},
      {{"serve", "--config=" + Path("server.conf"), "-l", ":0", "--"}, "f.db"},
  };
  // The first three cases have no "serve", so serving is what the bare program does; port 0 lets
  // each run take a free port.
  for (const auto& c : cases) {
    SCOPED_TRACE(S(c.args.join(' ')));
    ServerProcess server(c.args);
    ASSERT_TRUE(server.listening()) << S(server.firstLine()) << S(server.allErrors());
    const std::string reply = ShortUrlFrom(server);
    // rfind at position 0 is a prefix test: the reply must begin with the short URL under
    // s.example.org. In the repeated-option case a surviving first --base would show
    // old.example.org here instead.
    EXPECT_EQ(reply.rfind(R"({"short":"https://s.example.org/s/)", 0), 0u) << reply;
    EXPECT_EQ(server.Terminate(), 0);
    // The database must have been created at the path the options or config named, proving --db
    // reached the store.
    EXPECT_TRUE(QFile::exists(Path(c.db)));
  }
  // A switch is on when given and off when given "=false".
  const struct {
    const char* option;
    bool logged;
  } switches[] = {{"--no-access-log", false}, {"--no-access-log=true", false}, {"--no-access-log=false", true}};
  // Each run shares s.db; only the presence of the access-log line on stderr differs between the
  // three cases.
  for (const auto& c : switches) {
    SCOPED_TRACE(c.option);
    ServerProcess server({"--listen", "127.0.0.1:0", "--db", Path("s.db"), c.option});
    ASSERT_TRUE(server.listening()) << S(server.allErrors());
    ShortUrlFrom(server);
    EXPECT_EQ(server.Terminate(), 0);
    // The logged request is recognised by its request line followed by status 200. It must be
    // absent for the bare switch and "=true", and present for "=false".
    EXPECT_EQ(server.allErrors().contains("\"POST /shorten HTTP/1.1\" 200"), c.logged) << S(server.allErrors());
  }
}

TEST_F(ServerCommandLine, SignKeygenTokenAndLinksTakeEverySpelling) {
  // keygen: each spelling writes an owner-only key and prints its public key.
  int n = 0;
  // The four cases cover the separate, "=", short and attached spellings; the fourth's "-ok3.pem"
  // attaches the value to the short option.
  for (const QStringList& args : {QStringList{"keygen", "--out", "k0.pem"}, QStringList{"keygen", "--out=k1.pem"},
                                  QStringList{"keygen", "-o", "k2.pem"}, QStringList{"keygen", "-ok3.pem"}}) {
    SCOPED_TRACE(S(args.join(' ')));
    // Running inside dir_ makes the relative key names land in the test's own folder.
    const RunResult r = RunServer(args, dir_.path());
    ASSERT_EQ(r.exitCode, 0) << S(r.err);
    // stdout carries the public key in base64; it must decode to 32 bytes, the Ed25519 public key
    // size.
    EXPECT_EQ(QByteArray::fromBase64(r.out.trimmed().toLatin1()).size(), 32);
    struct stat st;
    // n follows the loop's order, so the k0 to k3 files are matched to the cases that wrote them.
    ASSERT_EQ(::stat(S(Path(QString("k%1.pem").arg(n++))).c_str(), &st), 0);
    // Only the permission bits are compared: 0600 is owner read and write, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // This key is written by absolute path; its printed public key verifies every manifest below.
  const QByteArray publicKey = RunServer({"keygen", "--out", Path("sign.pem")}).out.trimmed().toLatin1();

  // sign: Ed25519 signatures are deterministic, so every spelling prints the same line; the
  // sign command's --version is the release, not the program's.
  WriteAll(Path("Tessaro-1.2.0.exe"), QByteArray("MZ\x90\0 spelling", 13));
  WriteAll(Path("-nightly.exe"), QByteArray("MZ\x90\0 nightly", 12));
  const RunResult reference = RunServer({"sign", "--key", "sign.pem", "--version", "1.2.0", "Tessaro-1.2.0.exe"}, dir_.path());
  ASSERT_EQ(reference.exitCode, 0) << S(reference.err);
  // The reference output must verify against the version, the file name and the key pair's public
  // half before it can serve as the expected line.
  ASSERT_TRUE(update::VerifyManifest(reference.out, "1.2.0", "Tessaro-1.2.0.exe", publicKey).ok());
  // Byte-equal output across option order, "=" and attached forms, a file named first, a repeated
  // --version where 1.2.0 (the last) wins, and "--" before the file.
  for (const QStringList& args : {
           QStringList{"sign", "--key=sign.pem", "--version=1.2.0", "Tessaro-1.2.0.exe"},
           QStringList{"sign", "-k", "sign.pem", "--version", "1.2.0", "Tessaro-1.2.0.exe"},
           QStringList{"sign", "-ksign.pem", "--version=1.2.0", "Tessaro-1.2.0.exe"},
           QStringList{"sign", "Tessaro-1.2.0.exe", "--version", "1.2.0", "--key", "sign.pem"},
           QStringList{"sign", "--version", "0.9", "--key", "sign.pem", "--version", "1.2.0", "--", "Tessaro-1.2.0.exe"},
       }) {
    SCOPED_TRACE(S(args.join(' ')));
    const RunResult r = RunServer(args, dir_.path());
    EXPECT_EQ(r.exitCode, 0) << S(r.err);
    EXPECT_EQ(S(r.out), S(reference.out));
  }
  // After "--" a file name that starts with '-' is the file; before it, an unknown option.
  const RunResult dashed = RunServer({"sign", "--key", "sign.pem", "--version", "1.2.0", "--", "-nightly.exe"}, dir_.path());
  ASSERT_EQ(dashed.exitCode, 0) << S(dashed.err);
  EXPECT_TRUE(update::VerifyManifest(dashed.out, "1.2.0", "-nightly.exe", publicKey).ok()) << S(dashed.out);
  // Without "--" the dash-led file name is a usage error: exit 2, message on stderr, nothing on
  // stdout.
  const RunResult undashed = RunServer({"sign", "--key", "sign.pem", "--version", "1.2.0", "-nightly.exe"}, dir_.path());
  EXPECT_EQ(undashed.exitCode, 2);
  EXPECT_TRUE(undashed.err.contains("unknown option -nightly.exe")) << S(undashed.err);
  EXPECT_TRUE(undashed.out.isEmpty());

  // token: each spelling adds a name to the file, "--" lets a name start with '-'.
  const QString tokens = Path("tokens");
  const struct {
    QStringList args;
    const char* name;
  } added[] = {
      {{"token", "add", "alice", "--token-file", tokens}, "alice"},
      {{"token", "add", "bob", "--token-file=" + tokens}, "bob"},
      {{"token", "-t", tokens, "add", "carol"}, "carol"},
      {{"token", "-t" + tokens, "add", "--", "-dash"}, "-dash"},
  };
  // The cases place --token-file after the action, before it, attached, and use "--" to allow a
  // dash-led name.
  for (const auto& c : added) {
    SCOPED_TRACE(S(c.args.join(' ')));
    const RunResult r = RunServer(c.args);
    EXPECT_EQ(r.exitCode, 0) << S(r.err);
    EXPECT_TRUE(r.out.startsWith("tsr_")) << S(r.out);  // the token, shown once
    // A name's line is "NAME sha256:..." either at the file's start or after a newline, so a name
    // is never matched as the tail of a longer one.
    EXPECT_TRUE(ReadAll(tokens).contains("\n" + QByteArray(c.name) + " sha256:") ||
                ReadAll(tokens).startsWith(QByteArray(c.name) + " sha256:"))
        << ReadAll(tokens).toStdString();
  }
  // Revoking with "--" must remove the "-dash" line the last add created.
  EXPECT_EQ(RunServer({"token", "--token-file", tokens, "revoke", "--", "-dash"}).exitCode, 0);
  EXPECT_FALSE(ReadAll(tokens).contains("-dash sha256:"));

  // links: one stored link, read back through each spelling.
  const QString db = Path("links.db");
  // The store lives in its own block and is destroyed before any command opens the same database
  // file.
  std::string code;
  {
    server::LinkStore store(S(db));
    ASSERT_TRUE(store.ok()) << store.error();
    code = store.CodeFor("https://example.com/spelling");
    ASSERT_FALSE(code.empty());
  }
  WriteAll(Path("links.conf"), "db = " + db.toUtf8() + "\n");
  // Each list line starts with the code followed by a tab.
  const QString line = QString::fromStdString(code) + "\t";
  const struct {
    QStringList args;
    QString out;  // what stdout starts with
  } links[] = {
      {{"links", "list", "--db", db}, line},
      {{"links", "list", "--db=" + db, "--limit=1", "--offset=0", "--search=spelling"}, line},
      {{"links", "-d", db, "list", "--limit", "1", "--search", "spelling"}, line},
      {{"links", "-d" + db, "stats"}, "links\t1\nclicks\t0\n"},
      {{"links", "stats", "-c", Path("links.conf")}, "links\t1\nclicks\t0\n"},
      {{"links", "show", QString::fromStdString(code), "--config=" + Path("links.conf")},
       "code\t" + QString::fromStdString(code) + "\nurl\thttps://example.com/spelling\n"},
  };
  for (const auto& c : links) {
    SCOPED_TRACE(S(c.args.join(' ')));
    const RunResult r = RunServer(c.args);
    EXPECT_EQ(r.exitCode, 0) << S(r.err);
    EXPECT_TRUE(r.out.startsWith(c.out)) << S(r.out);
  }
  // A dash-led code after "--" is looked up (exit 1: no such link), not taken for an option.
  const RunResult dashCode = RunServer({"links", "--db", db, "show", "--", "-abc"});
  EXPECT_EQ(dashCode.exitCode, 1);
  EXPECT_TRUE(dashCode.err.contains("no link -abc")) << S(dashCode.err);
  // Nothing on the search: an empty list, no error.
  const RunResult none = RunServer({"links", "list", "--db", db, "--search", "nothing-like-it"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(none.out.isEmpty());
}

// Every usage error must exit 2, name the problem and point to --help on stderr, and print nothing
// on stdout.
TEST_F(ServerCommandLine, RefusesBadSpellingsWithTheUsageExitCode) {
  const QString db = Path("never.db");
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--listen", "127.0.0.1:0", "--db", db, "--nope"}, "unknown option --nope"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--nope=1"}, "unknown option --nope"},
      {{"-x", "--listen", "127.0.0.1:0", "--db", db}, "unknown option -x"},
      {{"serve", "--listen", "127.0.0.1:0", "--db", db, "--port", "1"}, "unknown option --port"},
      {{"--listen", "127.0.0.1:0", "--db"}, "option --db needs a value"},
      {{"-l"}, "option --listen needs a value"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--workers"}, "option --workers needs a value"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--workers=3"}, "--workers: '3' is not a whole number from 4 to 4096"},
      {{"--listen", "127.0.0.1:0", "--db", db, "--clicks=maybe"}, "--clicks is on or off"},
      {{"serve", "--listen", "127.0.0.1:0", "--db", db, "extra"}, "unexpected argument extra"},
      {{"sign", "--key", Path("k.pem"), "--version"}, "option --version needs a value"},
      {{"sign", "--key", Path("k.pem"), "--version", "1.0", Path("x"), "--bogus"}, "unknown option --bogus"},
      {{"keygen", "--out"}, "option --out needs a value"},
      {{"keygen", "-o", Path("k.pem"), "extra"}, "keygen needs --out"},
      {{"links", "list", "--db"}, "option --db needs a value"},
      {{"links", "list", "--db", db, "--limit=0"}, "--limit: '0' is not a whole number from 1 to 100000"},
      {{"links", "list", "--db", db, "--port", "1"}, "unknown option --port"},
      {{"token", "add", "x", "--token-file"}, "option --token-file needs a value"},
      {{"token", "--token-file", Path("t"), "add"}, "token needs add NAME or revoke NAME"},
      {{"help", "purge"}, "no command 'purge'"},
  };
  // All cases share never.db, k.pem and t; the checks after the loop show no case created any of
  // them.
  for (const auto& c : cases) {
    SCOPED_TRACE(S(c.args.join(' ')));
    const RunResult r = RunServer(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(c.message)) << S(r.err);
    EXPECT_TRUE(r.err.contains("Run 'tessaro-server --help'")) << S(r.err);
    EXPECT_TRUE(r.out.isEmpty());
  }
  EXPECT_FALSE(QFile::exists(db));  // a usage error opens no database
  EXPECT_FALSE(QFile::exists(Path("k.pem")));
  EXPECT_FALSE(QFile::exists(Path("t")));
}

TEST(ServerVersion, PrintsTheBuildVersionLikeTessaroQr) {
  // The expected line is the program name, a space, the build's kVersion and a newline.
  const std::string expected = std::string("tessaro-server ") + kVersion + "\n";
  // In the third case --version wins over the service options: the version is printed with exit 0
  // and nothing on stderr, rather than a server starting.
  for (const QStringList& args : {QStringList{"--version"}, QStringList{"-V"},
                                  QStringList{"--listen", "127.0.0.1:0", "--version"}}) {
    SCOPED_TRACE(S(args.join(' ')));
    const RunResult r = RunServer(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(S(r.out), expected);
    EXPECT_TRUE(r.err.isEmpty());
  }
  QProcess qr;
  // tessaro-qr must print the same kVersion in the same form.
  qr.start(QStringLiteral(TESSARO_QR_BIN), {"--version"});
  ASSERT_TRUE(qr.waitForFinished(30000));
  EXPECT_EQ(qr.readAllStandardOutput().toStdString(), std::string("tessaro-qr ") + kVersion + "\n");
}

// Each command's options, as its help must name them and its completion offer them.
struct CommandOptions {
  QString command;  // empty: the program
  QStringList options;
  // Each entry is split at its first space: the option name, then the value its help line must
  // show after '='.
  QStringList defaults;  // "OPTION DEFAULT": the default on the option's line
};
// The program's list includes -V/--version, which serve's does not; sign's --version is its own
// release option.
const CommandOptions kCommands[] = {
    {"",
     {"-h", "--help", "-V", "--version", "-l", "--listen", "-d", "--db", "-f", "--files", "-b", "--base", "--cert",
      "--key", "-t", "--token-file", "--rate-limit", "--rate-burst", "--trust-proxy", "--request-timeout",
      "--max-client-connections", "--workers", "--clicks", "--click-interval", "--cache-seconds", "--log-private",
      "--no-access-log", "-c", "--config"},
     {"--rate-limit 2", "--rate-burst 20", "--request-timeout 10", "--max-client-connections 32", "--workers 128",
      "--clicks on", "--click-interval 5000", "--cache-seconds 10"}},
    {"serve",
     {"-h", "--help", "-l", "--listen", "-d", "--db", "-f", "--files", "-b", "--base", "--cert", "--key", "-t",
      "--token-file", "--rate-limit", "--rate-burst", "--trust-proxy", "--request-timeout",
      "--max-client-connections", "--workers", "--clicks", "--click-interval", "--cache-seconds", "--log-private",
      "--no-access-log", "-c", "--config"},
     {"--workers 128", "--cache-seconds 10"}},
    {"links", {"-h", "--help", "-d", "--db", "--offset", "--limit", "--search", "-c", "--config"},
     {"--limit 50", "--offset 0"}},
    {"token", {"-h", "--help", "-t", "--token-file"}, {}},
    {"keygen", {"-h", "--help", "-o", "--out"}, {}},
    {"sign", {"-h", "--help", "-k", "--key", "--version"}, {}},
};

// Every command's help: its usage line, exit codes, and each option the command accepts, with
// its default; an option the help names is one the command does not refuse.
TEST(ServerHelp, NamesEveryOptionOfEachCommand) {
  for (const auto& c : kCommands) {
    SCOPED_TRACE(S(c.command.isEmpty() ? "(program)" : c.command));
    QStringList prefix;
    if (!c.command.isEmpty()) prefix << c.command;
    // The prefix is empty for the program itself, so the same checks cover both "--help" and
    // "COMMAND --help".
    const RunResult help = RunServer(prefix + QStringList{"--help"});
    ASSERT_EQ(help.exitCode, 0) << S(help.err);
    EXPECT_TRUE(help.out.startsWith("Usage: tessaro-server " + c.command)) << S(help.out);
    EXPECT_TRUE(help.out.contains("\nExit codes:\n  0  ")) << S(help.out);
    EXPECT_TRUE(help.out.contains("  2  bad usage\n"));
    // "-h" and "help COMMAND" must give text byte-equal to --help.
    EXPECT_EQ(S(RunServer(prefix + QStringList{"-h"}).out), S(help.out));
    if (!c.command.isEmpty()) {
      EXPECT_EQ(S(RunServer({"help", c.command}).out), S(help.out));
    }
    // Exactly these options, no more, no fewer.
    QSet<QString> named;
    for (const QString& l : help.out.split('\n'))
      if (l.startsWith("  -")) named.unite(OptionsIn(l.section(' ', 2, 2).section(' ', 0, 0)));
    // Set equality fails on an option the help lacks and on one it names beyond the list.
    EXPECT_EQ(named, QSet<QString>(c.options.begin(), c.options.end())) << S(help.out);
    for (const QString& d : c.defaults) {
      const QString option = d.section(' ', 0, 0), value = d.section(' ', 1);
      const QStringList lines = help.out.split('\n');
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
        // The line must begin with two spaces, an optional "-x," short form, then the escaped
        // option followed by a space or '='. For "--workers 128", that line must contain "=128".
        return l.contains(QRegularExpression("^  (-[[:alpha:]],)?" + QRegularExpression::escape(option) + "[ =]"));
      });
      ASSERT_NE(line, lines.end()) << S(option);
      EXPECT_TRUE(line->contains("=" + value)) << S(*line);
    }
    // The command knows each option the help names (in a folder of its own: keygen --out=x
    // writes x).
    QTemporaryDir folder;
    for (const QString& option : c.options) {
      if (option == "-h" || option == "--help" || option == "-V" || option == "--version") continue;
      // Each option is given the value x attached. A bad value or a missing required option may
      // still fail the run; only an "unknown option" refusal counts against it.
      const RunResult r = RunServer(prefix + QStringList{option + "=x"}, folder.path());
      EXPECT_FALSE(r.err.contains("unknown option")) << S(option) << ": " << S(r.err);
    }
  }
}

// The man page is made from this help (data/man/program_help.sh and help2man): each names the
// options of the other, so neither the page's hand-written sections nor the help fall behind.
TEST(ServerHelp, ManPageNamesTheSameOptions) {
  QProcess helpText;
  // The help script is handed the server's path and prints every command's help together.
  helpText.start("sh", {QStringLiteral(TESSARO_PROGRAM_HELP), kServer});
  ASSERT_TRUE(helpText.waitForFinished(30000));
  const QString help = QString::fromUtf8(helpText.readAllStandardOutput());
  ASSERT_TRUE(help.contains("\nsign command:\n")) << "every command's help is in: " << S(help);
  QProcess page;
  // The man page is gzip-compressed; "-dc" writes the plain roff text to stdout.
  page.start("gzip", {"-dc", QStringLiteral(TESSARO_SERVER_MAN_PAGE)});
  ASSERT_TRUE(page.waitForFinished(30000));
  ASSERT_EQ(page.exitCode(), 0) << TESSARO_SERVER_MAN_PAGE << " is made by the build (tessaro_man_pages)";
  QString man = QString::fromUtf8(page.readAllStandardOutput());
  // Roff escapes are undone so options read as words: "\-" becomes "-", and font switches such as
  // \fB and \fR are dropped, e.g. "\fB\-\-listen\fR" becomes "--listen".
  man.replace("\\-", "-").remove(QRegularExpression(R"(\\f[BIRP])"));
  // inMan is taken before the systemctl lines are removed; only the reverse check, on long options
  // only, uses the pruned page.
  const QSet<QString> inHelp = OptionsIn(help), inMan = OptionsIn(man);
  man.remove(QRegularExpression("^.*systemctl.*$", QRegularExpression::MultilineOption));  // its own options
  for (const QString& option : inHelp) EXPECT_TRUE(inMan.contains(option)) << "the man page lacks " << S(option);
  for (const QString& option : OptionsIn(man, true))
    EXPECT_TRUE(inHelp.contains(option)) << "the man page names " << S(option) << ", which no help lists";
  // A spot check that parsing found options at all, since two empty sets would pass both loops.
  EXPECT_TRUE(inMan.contains("--version") && inMan.contains("--trust-proxy") && inMan.contains("-k"));
}

// The bash completion reads the same help: it offers the commands, each command's options
// (the service's without a command), and completes a partly typed word.
TEST(ServerHelp, CompletionOffersEachCommandsOptions) {
  const auto complete = [](const QString& script) {
    QProcess bash;
    // The no-op complete function shadows bash's builtin, so the script's registration does
    // nothing in this shell; the quoted path is joined to the script text.
    bash.start("bash", {"-c", "complete() { :; }; source '" TESSARO_SERVER_COMPLETION "'; " + script});
    EXPECT_TRUE(bash.waitForFinished(30000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    return QString::fromUtf8(bash.readAllStandardOutput()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  };
  const QString server = "'" + kServer + "'";
  // Here order matters: the commands must be offered in exactly this order.
  EXPECT_EQ(complete("_tessaro_server_commands " + server), QStringList({"serve", "links", "token", "keygen", "sign"}));
  for (const auto& c : kCommands) {
    SCOPED_TRACE(S(c.command.isEmpty() ? "(program)" : c.command));
    const QStringList offered = complete("_tessaro_server_options " + server + " '" + c.command + "'");
    // Options are compared as sets, so only their presence counts, not their order.
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()), QSet<QString>(c.options.begin(), c.options.end()));
  }
  // The whole function, as bash calls it (bash-completion's _init_completion stood in for).
  const QString init =
      "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; cur=${words[cword]}; "
      "prev=${words[cword-1]}; }; ";
  const struct {
    QString words;
    QStringList expected;
  } cases[] = {
      {"ke", {"keygen"}},
      {"links --l", {"--limit"}},  // not the service's --listen
      {"links --li", {"--limit"}},
      {"sign --v", {"--version"}},
      {"--wor", {"--workers"}},
      {"links s", {"show", "stats"}},
      {"--clicks o", {"off", "on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(S(c.words));
    // For "links --l" this builds COMP_WORDS=(server links --l) with COMP_CWORD=2, so cur is "--l"
    // and prev is "links".
    QStringList got = complete(init + "COMP_WORDS=(" + server + " " + c.words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); "
                                      "_tessaro_server; printf '%s\\n' \"${COMPREPLY[@]}\"");
    // COMPREPLY is sorted first, so only the offered words count, not their order.
    got.sort();
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The application object exists for the whole run, before any test starts a QProcess.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
