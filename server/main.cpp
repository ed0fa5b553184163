// tessaro-server: a small self-hostable URL-shortening service that also serves the update
// files, plus the signing tools for those files. Every command line goes through CLI11 set up
// as for tessaro-qr (base/command_line.h); "tessaro-server --help" and "COMMAND --help" list
// every option.
//   tessaro-server [serve] --listen ADDR:PORT --db FILE|URI [--files DIR] [--base URL] [--cert FILE --key FILE] ...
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
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/command_line.h"
#include "base/version.h"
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

constexpr char kProgram[] = "tessaro-server";

// Printed after a usage error, so the right form is at hand.
constexpr char kUsage[] =
    "Usage: tessaro-server --listen ADDR:PORT --db FILE [--files DIR] [--base URL] "
    "[--cert FILE --key FILE]\n"
    "         [--token-file FILE] [--rate-limit PER_SECOND] [--rate-burst N] [--trust-proxy]\n"
    "         [--request-timeout SECONDS] [--max-client-connections N] [--workers N]\n"
    "         [--clicks on|off] [--click-interval MS] [--cache-seconds N] [--log-private] [--no-access-log]\n"
    "         [--config FILE]\n"
    "       (--db takes a SQLite file or a postgresql:// URI; 'serve' may come first)\n"
    "       tessaro-server links list|show CODE|delete CODE|stats --db DB [--offset N] [--limit N] [--search TEXT]\n"
    "       tessaro-server token add|revoke NAME --token-file FILE\n"
    "       tessaro-server sign --key PRIVATE.pem --version V FILE\n"
    "       tessaro-server keygen --out PRIVATE.pem\n"
    "Run 'tessaro-server --help' or 'tessaro-server COMMAND --help' for every option.\n";

// Used for mistakes in the arguments, found before any file, key or database is touched. The
// message comes first and is followed by the full usage text, and the exit code is kExitUsage.
int Usage(const std::string& message) {
  std::fprintf(stderr, "tessaro-server: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

// Used once the arguments are accepted but the work fails (a file, key, database or socket). It
// prints only the message, without the usage text, and returns kExitFailed.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tessaro-server: %s\n", message.c_str());
  return kExitFailed;
}

// The options of one command on a CLI11 app. Given() has those on the command line by their long
// name ("--db"), a switch that is on with an empty value. Given twice, the last one counts.
class Options {
 public:
  // TakeLast is set as a default on the app, so it applies to the options added after this point.
  // That is why each command builds its Options before calling Value, Switch or Positional.
  // Example: "--workers 8 --workers 16" leaves "16".
  explicit Options(CLI::App& app) : app_(app) {
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // `shown`: the default for the help, when there is one.
  void Value(const std::string& flags, const char* type, const std::string& help, const char* shown = nullptr) {
    // CLI11 keeps a pointer to entry.text and writes the parsed value into it. entries_ is a
    // deque, so adding more entries never moves this one.
    Entry& entry = entries_.emplace_back();
    entry.option = app_.add_option(flags, entry.text, help)->type_name(type);
    // default_str only changes what the help prints. The value used when the option is absent is
    // set elsewhere, by ServeCount's fallback or by a caller's preset before ParseCount.
    if (shown) entry.option->default_str(shown);
  }
  // On when given; "--switch=false" (or no, off, 0) leaves it off.
  void Switch(const std::string& flags, const std::string& help) {
    // A switch stores nothing in text, so Given() reports it with an empty value. Whether it is on
    // is decided by `on`, which CLI11 sets from the flag.
    Entry& entry = entries_.emplace_back();
    entry.isSwitch = true;
    entry.option = app_.add_flag(flags, entry.on, help);
  }
  // Arguments that are not options ("--" ends the options, so they may start with '-').
  void Positional(const char* name, const char* help) { app_.add_option(name, positional_, help)->type_name(""); }
  // Arguments that this command does not take: not in the help, reported by the command.
  void Stray() { app_.add_option("stray", positional_)->group(""); }
  // count() > 0 means the option appeared on the command line. A switch is also required to be on,
  // so "--trust-proxy=false" is left out. The key is "--" plus CLI11's single name, the long one
  // here: "-l,--listen" gives "--listen".
  std::map<std::string, std::string> Given() const {
    std::map<std::string, std::string> given;
    for (const Entry& e : entries_)
      if (e.option->count() > 0 && (!e.isSwitch || e.on)) given["--" + e.option->get_single_name()] = e.text;
    return given;
  }
  // Positional and Stray bind the same vector, so a command that takes no arguments still collects
  // them here and rejects them itself.
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  // One option registered through this class. It holds the CLI11 option, the text CLI11 parsed
  // into, and for switches whether the flag came out on.
  struct Entry {
    CLI::Option* option = nullptr;
    std::string text;
    bool isSwitch = false, on = false;
  };
  // A reference to the app, so an Options must not outlive the CLI::App it was built on.
  CLI::App& app_;
  // With a vector, growth would move earlier entries and CLI11 would write through stale pointers.
  std::deque<Entry> entries_;  // stable addresses for CLI11
  std::vector<std::string> positional_;
};

// Parses argv[1..) with a set-up `app`. Returns -1 to go on, or the exit code (help or version
// printed, or a usage error reported).
int Parse(CLI::App& app, int argc, char** argv) {
  // There are three outcomes. After help or --version the command exits 0. On a parse error it
  // reports through Usage and exits 2. Otherwise it returns -1, and callers go on only when the
  // result is negative.
  const ParseOutcome parsed = ParseCommandLine(app, argc, argv);
  if (parsed.helpShown) return kExitOk;
  if (parsed.error) return Usage(*parsed.error);
  return -1;
}

// Returns true only when the file opened and the read finished without an error. An empty file
// gives true and an empty `out`.
bool ReadFile(const std::string& path, QByteArray& out) {
  QFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::ReadOnly)) return false;
  out = file.readAll();
  // readAll() can stop early on a read error, so the device's error state decides success, not the
  // size of the data.
  return file.error() == QFileDevice::NoError;
}

constexpr CommandHelp kSignHelp = {
    "sign", "sign --key PRIVATE.pem --version V FILE",
    "Print line 5 of the update information (Tessaro.txt) for FILE: the manifest of release version V,\n"
    "the file's name (taken from its path) and its SHA-256, signed with an Ed25519 key made by\n"
    "'tessaro-server keygen'. Here --version is the release the line is for, not this program's.",
    "Exit codes:\n"
    "  0  the line was printed on stdout\n"
    "  1  the key or FILE cannot be read, or the key cannot sign\n"
    "  2  bad usage\n"
    "\nExamples:\n"
    "  tessaro-server sign --key update-key.pem --version 1.2.0 Tessaro-1.2.0.exe\n"
    "  tessaro-server sign -k update-key.pem --version=1.2.0 -- -nightly.exe"};

// Prints line 5 of the update information: the signed manifest of the version, the file's
// name (from its path) and its SHA-256 (signing/update_manifest.h).
int Sign(int argc, char** argv) {
  // The help is set up first, then the options, then parsing. Options must exist before Parse so
  // that CLI11 knows them.
  CLI::App app;
  SetUpCommandLine(app, kProgram, kSignHelp);
  Options options(app);
  options.Value("-k,--key", "PRIVATE.pem", "The Ed25519 private key (PEM) to sign with (required)");
  options.Value("--version", "V", "The release version, line 1 of Tessaro.txt (required)");
  options.Positional("FILE", "The update file (a download) to sign");
  // A result of zero or more means help was printed or a usage error was reported, and that result
  // is the exit code.
  if (const int done = Parse(app, argc, argv); done >= 0) return done;
  std::map<std::string, std::string> values = options.Given();
  const std::vector<std::string>& positional = options.positional();
  // Required options are checked here by hand, not marked required in CLI11. A missing one
  // therefore gives this command-specific usage message and exit 2.
  if (!values.count("--key")) return Usage("sign needs --key PRIVATE.pem");
  // Exactly one FILE is allowed. After "--", a name that starts with '-' counts as FILE, as in the
  // help's "-nightly.exe" example.
  if (positional.size() != 1) return Usage("sign needs exactly one FILE");
  // "--version=" gives an empty string, which counts as not given.
  if (!values.count("--version") || values["--version"].empty()) return Usage("sign needs --version V (line 1)");
  QByteArray pem;
  // The key is read in full before the file is hashed. An unreadable key fails at once, without
  // reading a possibly large download.
  if (!ReadFile(values["--key"], pem)) return Fail("cannot read the key file " + values["--key"]);
  QFile file(QString::fromLocal8Bit(positional[0].c_str()));
  QCryptographicHash sha256(QCryptographicHash::Sha256);
  // addData(QIODevice*) reads the file to its end. The failed-open case, the addData result and
  // the file's error state each lead to the same "cannot read" failure.
  if (!file.open(QIODevice::ReadOnly) || !sha256.addData(&file) || file.error() != QFileDevice::NoError)
    return Fail("cannot read " + positional[0]);
  const QString version = QString::fromLocal8Bit(values["--version"].c_str());
  // Only the last path component goes into the line: "dist/Tessaro-1.2.0.exe" becomes
  // "Tessaro-1.2.0.exe".
  const QString fileName = QFileInfo(file.fileName()).fileName();
  // The raw 32-byte SHA-256 digest. ManifestSignedText and ManifestLine receive these same bytes,
  // so the signature and the printed line cover the same hash.
  const QByteArray hash = sha256.result();
  const Result<QByteArray> signature = SignEd25519(update::ManifestSignedText(version, fileName, hash), pem);
  // The signer's failure detail is prefixed with the key path, so an unusable or wrong-type key
  // names its file.
  if (!signature.ok()) return Fail(values["--key"] + ": " + signature.error().detail.toStdString());
  std::printf("%s\n", update::ManifestLine(version, fileName, hash, signature.value()).toUtf8().constData());
  return kExitOk;
}

constexpr CommandHelp kKeygenHelp = {
    "keygen", "keygen --out PRIVATE.pem",
    "Make a new Ed25519 key for signing update files. The private key is written to PRIVATE.pem\n"
    "(mode 0600, never over an existing file); the public key, the UpdateKey setting of the\n"
    "window's QRConfig.ini, is printed on stdout.",
    "Exit codes:\n"
    "  0  the key was written and the public key printed\n"
    "  1  the file exists already or cannot be written\n"
    "  2  bad usage\n"
    "\nExample:\n"
    "  tessaro-server keygen --out update-key.pem"};

// The key pair is generated before the output file is created, so a generation failure leaves no
// file behind.
int Keygen(int argc, char** argv) {
  CLI::App app;
  SetUpCommandLine(app, kProgram, kKeygenHelp);
  Options options(app);
  options.Value("-o,--out", "PRIVATE.pem", "The private key file to create (required)");
  // Stray collects any extra argument, and the check below turns it into a usage error.
  options.Stray();
  if (const int done = Parse(app, argc, argv); done >= 0) return done;
  std::map<std::string, std::string> values = options.Given();
  // Keygen takes --out and nothing else. A missing --out and a stray argument both get the same
  // message.
  if (!values.count("--out") || !options.positional().empty()) return Usage("keygen needs --out PRIVATE.pem");
  const std::string& out = values["--out"];
  const Result<Ed25519Key> made = GenerateEd25519Key();
  if (!made.ok()) return Fail(made.error().detail.toStdString());
  const Ed25519Key& key = made.value();
  // Owner-only from the first byte, and never over an existing file.
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes open fail with EEXIST if the path exists, so an existing key is never truncated.
  if (fd < 0) {
    if (errno == EEXIST) return Fail(out + " already exists; refusing to overwrite it");
    return Fail("cannot create " + out + ": " + std::strerror(errno));
  }
  ::fchmod(fd, 0600);
  // Only the private PEM goes to the file. The public key is printed below and not stored.
  const QByteArray& pem = key.privateKeyPem;
  // A short write counts as failure, just like an error. fsync makes sure the key is on disk
  // before success is reported.
  const bool written = ::write(fd, pem.constData(), static_cast<size_t>(pem.size())) == pem.size() &&
                       ::fsync(fd) == 0;
  // close() is checked even after a good write. On any failure the file is removed, so a retry
  // with O_EXCL is not refused because of a half-written key.
  if (::close(fd) != 0 || !written) {
    ::unlink(out.c_str());
    return Fail("cannot write " + out);
  }
  // The notice goes to stderr, so stdout carries only the public key and can be piped straight
  // into a setting.
  std::fprintf(stderr, "tessaro-server: private key written to %s; the public key (UpdateKey) is:\n",
               out.c_str());
  // This is the UpdateKey value: the public key in base64, as GenerateEd25519Key produced it.
  std::printf("%s\n", key.publicKeyBase64.constData());
  return kExitOk;
}

// The result of ParseListen. The host is used for binding, and the display form is used in the
// startup line and the default --base.
struct ListenAddress {
  std::string host;     // for binding
  std::string display;  // as printed and put into the default base (IPv6 in brackets)
  // 0 asks the system for a free port, and RunServe then uses the port it actually got.
  int port = 0;
};

bool ParseListen(const std::string& text, ListenAddress& out, std::string& error) {
  std::string host, port;
  // In the bracketed form the closing bracket must be followed directly by ':'. "[::1]" alone and
  // "[::1]x80" are rejected.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "--listen takes ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:8080";
      return false;
    }
    // The brackets are stripped for binding and kept only in `display`.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    out.display = "[" + host + "]";
  } else {
    const size_t colon = text.rfind(':');
    // rfind and find disagree only when there are two or more colons. That is an IPv6 address
    // without brackets, which would be ambiguous.
    if (colon != std::string::npos && text.find(':') != colon) {
      error = "write an IPv6 address in brackets: [ADDR]:PORT";
      return false;
    }
    // With no colon the whole text is the port, so "8080" means loopback on 8080.
    host = colon == std::string::npos ? "" : text.substr(0, colon);
    port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host.empty()) host = "127.0.0.1";  // loopback unless told otherwise
    out.display = host;
  }
  // from_chars accepts a leading '-', so "-1" parses and is then rejected by the range test.
  // "+80", "80x" and "" are rejected by the ec, ptr and empty checks.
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

// Only these three exact spellings count as all addresses. RunServe uses this to insist on --base,
// since a default base on such a host is not reachable by clients.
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

// Settings of the service: the options, or the same names (without "--") in --config's file.
struct ServeSetting {
  // The text after the last comma is the key, both in Given()'s map and in --config's file.
  const char* flags;       // CLI11's names; the long one is the setting's
  const char* type;        // nullptr: a switch (true or false in --config's file)
  const char* help;
  // low and high bound ServeCount's check and are printed in the help as "(low to high)". fallback
  // is the value when neither the command line nor --config gives one.
  long long low = 0, high = 0, fallback = 0;  // a whole number when high > 0
  const char* shown = nullptr;                // the default in the help, when it is not `fallback`
};

// The same table builds the serve options in RunServe and defines the keys ReadConfig accepts, so
// a new entry appears in both places. A number entry is still read only where RunServe calls
// ServeCount for it.
const ServeSetting kServeSettings[] = {
    {"-l,--listen", "ADDR:PORT",
     "Where to listen (required): ADDR:PORT, [IPv6]:PORT, or :PORT for loopback; port 0 picks a free one"},
    {"-d,--db", "FILE|URI", "The links: a SQLite file, or a postgresql:// URI that several instances share (required)"},
    {"-f,--files", "DIR", "Serve the regular files of DIR: Tessaro.txt, UpVKD.txt, the downloads"},
    {"-b,--base", "URL",
     "Scheme and host put in front of /s/CODE in short URLs (default: from --listen); required when listening on "
     "all addresses"},
    {"--cert", "FILE", "TLS certificate chain (PEM); with --key it speaks HTTPS only (TLS 1.2 or newer)"},
    {"--key", "FILE", "TLS private key (PEM) for --cert"},
    {"-t,--token-file", "FILE",
     "Tokens (tessaro-server token): creating links needs one, the JSON API is on; read again on SIGHUP"},
    {"--rate-limit", "PER_SECOND", "Links a client address may create a second without a token, 0 for no limit", 0,
     1000000, 2},
    {"--rate-burst", "N", "Links a client address may create at once before --rate-limit applies", 1, 1000000, 20},
    {"--trust-proxy", nullptr,
     "Take the client address from the last X-Forwarded-For entry (behind a reverse proxy); lifts the per-address "
     "connection limit"},
    {"--request-timeout", "SECONDS", "Time for a request's headers and body to arrive", 1, 3600, 10},
    {"--max-client-connections", "N", "Connections one client address may hold, 0 for no limit (0 with --trust-proxy)",
     0, 100000, 32},
    {"--workers", "N", "Threads serving requests", 4, 4096, 128},
    {"--clicks", "on|off", "Count the redirects of each link", 0, 0, 0, "on"},
    {"--click-interval", "MS", "How often counted clicks are added to the database", 10, 3600000, 5000},
    {"--cache-seconds", "N", "How long a redirect look-up is remembered, 0 to turn it off", 0, 86400, 10},
    {"--log-private", nullptr, "Keep query strings (of requests and of created URLs) in the access log"},
    {"--no-access-log", nullptr, "Write no access log on standard error"},
    {"-c,--config", "FILE", "Read settings from FILE: KEY = VALUE lines, the long names without '--'; the command line wins"},
};

// "--listen" for "-l,--listen".
std::string LongName(const ServeSetting& s) {
  // With no comma, rfind gives npos and npos + 1 wraps to 0, so "--cert" yields the whole string.
  const std::string flags = s.flags;
  return flags.substr(flags.rfind(',') + 1);
}

// This is a linear search by long name that returns nullptr for an unknown name. ServeCount
// dereferences the result unchecked, so it must only be given names from the table.
const ServeSetting* FindSetting(const std::string& name) {
  for (const ServeSetting& s : kServeSettings)
    if (LongName(s) == name) return &s;
  return nullptr;
}

// Fills v with the settings of a --config file that the command line did not give.
bool ReadConfig(const std::string& path, std::map<std::string, std::string>& v, std::string& error) {
  // QSettings treats a missing file as an empty settings set. Without this check, a wrong --config
  // path would silently configure nothing.
  if (::access(path.c_str(), R_OK) != 0) {
    error = "--config: cannot read " + path;
    return false;
  }
  QSettings settings(QString::fromLocal8Bit(path.c_str()), QSettings::IniFormat);
  // A syntax problem in the file shows up as a non-NoError status after construction.
  if (settings.status() != QSettings::NoError) {
    error = "--config: " + path + " is not a settings file (KEY = VALUE lines)";
    return false;
  }
  // Keys inside an INI [group] arrive as "group/key". They match no setting and are reported as
  // unknown.
  for (const QString& key : settings.allKeys()) {
    const std::string name = "--" + key.toStdString();
    // "config" is refused as a key, so a settings file cannot point to another one.
    const ServeSetting* setting = name == "--config" ? nullptr : FindSetting(name);
    if (!setting) {
      error = "--config: unknown setting " + key.toStdString() + " in " + path;
      return false;
    }
    const QVariant value = settings.value(key);
    // QSettings can return an unquoted value containing commas as a list. Joining with ',' turns
    // it back into one text before it is checked.
    const std::string text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(',').toStdString()
                                                                      : value.toString().toStdString();
    // For a switch only "true" and "false" are accepted. "true" stores an empty value, as the
    // command line does, and "false" adds nothing.
    if (!setting->type) {
      if (text != "true" && text != "false") {
        error = "--config: " + key.toStdString() + " is true or false";
        return false;
      }
      if (text == "true") v.emplace(name, "");
      continue;
    }
    // emplace leaves an existing key alone, and the command line's values are already in v. A file
    // value is therefore added only for settings the command line did not give.
    v.emplace(name, text);  // the command line wins
  }
  return true;
}

// The whole number `name` from low to high, when given.
bool ParseCount(const std::map<std::string, std::string>& v, const char* name, long long low, long long high,
                long long& out, std::string& error) {
  // An absent option returns true and leaves `out` untouched, so the caller's preset value stays
  // as the default.
  const auto it = v.find(name);
  if (it == v.end()) return true;
  const std::string& text = it->second;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number in range. For example, "--limit 0" gives "--limit: '0' is
  // not a whole number from 1 to 100000", and " 5" or "12abc" fail as well.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < low || value > high) {
    error = std::string(name) + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  out = value;
  return true;
}

// The whole-number setting `name` of kServeSettings, its default when not given.
bool ServeCount(const std::map<std::string, std::string>& v, const char* name, long long& out, std::string& error) {
  // The fallback is written first so that an absent setting still yields a value. Only a given one
  // is parsed and range-checked.
  const ServeSetting* setting = FindSetting(name);
  out = setting->fallback;
  return ParseCount(v, name, setting->low, setting->high, out, error);
}

// Shared by the serve help and the program footer, so both list the same exit codes.
constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  stopped cleanly by SIGINT or SIGTERM (the requests in flight are finished)\n"
    "  1  the server could not start (address in use, database or certificate unusable) or stopped\n"
    "     unexpectedly\n"
    "  2  bad usage\n";

constexpr char kServeExamples[] =
    "\nExamples:\n"
    "  tessaro-server --listen 127.0.0.1:8080 --db links.db --files ./updates\n"
    "  tessaro-server serve -l 0.0.0.0:8443 -d links.db --base=https://s.example.org --cert server.pem --key server.key\n"
    "  tessaro-server --config /etc/tessaro/server.conf";

// The commands; without one the program serves, as "serve" does.
struct CommandEntry {
  // run gets argv shifted by one, so the command's name sits where CLI11 expects the program name.
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};
int RunServe(int argc, char** argv, bool front);
// front is false here, so "serve" gets its own help text and no --version flag.
int Serve(int argc, char** argv) { return RunServe(argc, argv, false); }
int Links(int argc, char** argv);
int Token(int argc, char** argv);
// main compares argv[1] against these names, and ProgramFooter lists them in this order.
const CommandEntry kCommands[] = {
    {"serve", "serve the shortening service and the update files (the default)", Serve},
    {"links", "list, show, delete or count the stored links", Links},
    {"token", "add or revoke a token of the service's clients", Token},
    {"keygen", "make an Ed25519 key for signing update files", Keygen},
    {"sign", "print the signed line of an update file (line 5 of Tessaro.txt)", Sign},
};

std::string ProgramFooter() {
  std::string text = "Commands:\n";
  for (const CommandEntry& c : kCommands) {
    std::string name = c.name;
    // The name is padded to eight columns so the summaries line up. A name longer than eight
    // characters would be cut short.
    name.resize(8, ' ');
    text += "  " + name + c.summary + "\n";
  }
  text += "\nRun 'tessaro-server COMMAND --help' for the options of a command.\n\n";
  text += kExitCodes;
  text += "  (each command's help gives its own)\n";
  return text + kServeExamples;
}

// The service, as "tessaro-server [OPTIONS]" (`front`: the program's own help and --version) or
// as "tessaro-server serve [OPTIONS]".
int RunServe(int argc, char** argv, bool front) {
  // These are static because `help` keeps only c_str() pointers into them, which must stay valid
  // while the app parses and prints.
  static const std::string serveFooter = std::string(kExitCodes) + kServeExamples;
  static const std::string frontFooter = ProgramFooter();
  const CommandHelp help = {
      front ? "" : "serve",
      front ? "--listen ADDR:PORT --db FILE [--files DIR] [--base URL] [--cert FILE --key FILE] [OPTIONS]\n"
              "  or:  tessaro-server COMMAND [OPTIONS] [ARGUMENTS]"
            : "serve --listen ADDR:PORT --db FILE|URI [OPTIONS]",
      front ? "The self-hosted URL-shortening service and update-file server of Tessaro, and the tools\n"
              "that keep its links, tokens and signed update files. Without a command it serves:\n"
              "POST /shorten and GET /s/CODE, the files of --files, /healthz, and the JSON API under\n"
              "/api/ with --token-file. It prints \"listening on ADDR:PORT\" once it accepts connections;\n"
              "SIGHUP reads the token file again."
            : "Serve the URL-shortening service (POST /shorten, GET /s/CODE), the files of --files,\n"
              "/healthz and, with --token-file, the JSON API under /api/. Prints \"listening on\n"
              "ADDR:PORT\" once it accepts connections; SIGHUP reads the token file again.",
      front ? frontFooter.c_str() : serveFooter.c_str()};
  // --version is added only for the program's front form. Under "serve" it stays an unknown
  // option.
  CLI::App app;
  SetUpCommandLine(app, kProgram, help);
  if (front)
    app.set_version_flag("-V,--version", std::string(kProgram) + " " + tessaro::kVersion, "Print the version and exit");
  Options line(app);
  // Switches become flags. Every other setting becomes a value, with its range and default added
  // to the help.
  for (const ServeSetting& s : kServeSettings) {
    if (!s.type) {
      line.Switch(s.flags, s.help);
      continue;
    }
    std::string text = s.help;
    if (s.high > 0) text += " (" + std::to_string(s.low) + " to " + std::to_string(s.high) + ")";
    // This is a local string because Value is given its c_str() and must finish using it before
    // the next iteration.
    const std::string fallback = std::to_string(s.fallback);
    // An explicit `shown` wins, such as "on" for --clicks. Otherwise a number setting shows its
    // fallback, and others show no default.
    line.Value(s.flags, s.type, text, s.shown ? s.shown : s.high > 0 ? fallback.c_str() : nullptr);
  }
  // Extra arguments are collected here rather than rejected by CLI11, so the check below can name
  // the first one.
  line.Stray();
  if (const int done = Parse(app, argc, argv); done >= 0) return done;
  std::map<std::string, std::string> v = line.Given();
  std::string error;
  if (!line.positional().empty()) return Usage("unexpected argument " + line.positional().front());
  // The config is read after the command line is in v. ReadConfig's emplace then keeps the
  // command-line values.
  if (v.count("--config") && !ReadConfig(v["--config"], v, error)) return Usage(error);
  // The required settings are checked only after the config is merged, so the file can supply
  // --listen and --db.
  if (!v.count("--listen")) return Usage("--listen ADDR:PORT is required");
  if (!v.count("--db")) return Usage("--db FILE is required");
  ListenAddress listen;
  if (!ParseListen(v["--listen"], listen, error)) return Usage(error);
  // Giving one of --cert and --key without the other is a usage error. Both present means TLS.
  if (v.count("--cert") != v.count("--key")) return Usage("--cert and --key go together");
  const bool tls = v.count("--cert") > 0;
  // Readability is checked now, so a wrong path is a usage error (exit 2) before anything is
  // opened.
  for (const char* name : {"--cert", "--key", "--token-file"})
    if (v.count(name) && ::access(v[name].c_str(), R_OK) != 0)
      return Usage(std::string(name) + ": cannot read " + v[name]);
  std::string base;
  if (v.count("--base") && !ParseBase(v["--base"], base))
    return Usage("--base takes an http or https URL such as https://s.example.org, not '" + v["--base"] + "'");
  if (base.empty() && IsWildcard(listen.host))
    return Usage("listening on all addresses needs --base with the public scheme and host");
  const bool trustProxy = v.count("--trust-proxy") > 0;
  long long rateLimit, rateBurst, requestTimeout, perClient, workers, clickInterval, cacheSeconds;
  // The checks run in order and stop at the first bad value. `error` holds that one message.
  if (!ServeCount(v, "--rate-limit", rateLimit, error) || !ServeCount(v, "--rate-burst", rateBurst, error) ||
      !ServeCount(v, "--request-timeout", requestTimeout, error) ||
      !ServeCount(v, "--max-client-connections", perClient, error) || !ServeCount(v, "--workers", workers, error) ||
      !ServeCount(v, "--click-interval", clickInterval, error) ||
      !ServeCount(v, "--cache-seconds", cacheSeconds, error))
    return Usage(error);
  // This applies only when --max-client-connections was not given, so an explicit value still
  // holds behind a proxy.
  if (trustProxy && !v.count("--max-client-connections")) perClient = 0;  // the proxy is one address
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
    // A token file that exists but cannot be loaded is a failure (exit 1), not a usage error.
    if (!tokens->Load(&error)) return Fail(error);
  }

  // ctx stays nullptr without --cert and --key, and that nullptr is what HardenedServer receives.
  SSL_CTX* ctx = nullptr;
  if (tls) {
    ctx = SSL_CTX_new(TLS_server_method());
    // Each step runs only if the previous one succeeded. SSL_CTX_check_private_key confirms that
    // the key belongs to the certificate chain.
    const bool usable = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                        SSL_CTX_use_certificate_chain_file(ctx, v["--cert"].c_str()) == 1 &&
                        SSL_CTX_use_PrivateKey_file(ctx, v["--key"].c_str(), SSL_FILETYPE_PEM) == 1 &&
                        SSL_CTX_check_private_key(ctx) == 1;
    if (!usable) {
      // OpenSSL's SSL_CTX_free accepts nullptr, which covers the case where SSL_CTX_new itself
      // failed.
      SSL_CTX_free(ctx);
      return Fail("cannot use the certificate " + v["--cert"] + " with the key " + v["--key"]);
    }
  }

  std::unique_ptr<Store> store = OpenStore(v["--db"]);
  if (!store->ok()) {
    // The TLS context is freed here because the server that would take it has not been created
    // yet.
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
  // The signals are blocked before the waiter and the worker threads start. Threads inherit the
  // mask, so the signals are delivered to the waiter's sigwait and to nothing else.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ConnectionLimits limits;
  // Seconds become milliseconds. The largest allowed value, 3600, gives 3600000, which fits in an
  // int.
  limits.requestTimeoutMs = static_cast<int>(requestTimeout * 1000);
  limits.maxPerClient = static_cast<int>(perClient);
  auto svr = std::make_unique<HardenedServer>(limits, ctx);
  const size_t workerCount = static_cast<size_t>(workers);
  // The server calls this factory to create its task queue, so the request threads number exactly
  // --workers.
  svr->new_task_queue = [workerCount] { return new httplib::ThreadPool(workerCount); };
  svr->set_tcp_nodelay(true);
  svr->set_keep_alive_max_count(limits.keepAliveMax);
  // Stays -1 until the socket-options callback records the socket it was given.
  std::atomic<int> listenSocket{-1};
  // SO_REUSEADDR for quick restarts, but not the library's SO_REUSEPORT: a second server on
  // the same port must fail instead of silently sharing it.
  svr->set_socket_options([&listenSocket](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The socket is remembered so its listen backlog can be raised once binding is done.
    listenSocket = sock;
  });

  int port = listen.port;
  if (port == 0) {
    // Port 0 lets the system choose a port, and the chosen port is returned. A result of zero or
    // less means nothing could be bound.
    port = svr->bind_to_any_port(listen.host);
    if (port <= 0) return Fail("cannot listen on " + listen.display + ": no free port");
  } else if (!svr->bind_to_port(listen.host, port)) {
    return Fail("cannot listen on " + listen.display + ":" + std::to_string(port) +
                " (address in use or not available)");
  }
  // Calling listen again on a listening socket only changes its backlog. This is skipped if the
  // callback never recorded a socket.
  if (listenSocket >= 0) ::listen(listenSocket, SOMAXCONN);  // a longer queue than the library's
  if (base.empty()) base = std::string(tls ? "https://" : "http://") + listen.display + ":" + std::to_string(port);

  RateLimiter limiter(static_cast<double>(rateLimit), static_cast<double>(rateBurst));
  std::unique_ptr<ClickCounter> clicks;
  // operator[] yields "" when --clicks was not given, and "" is not "off", so clicks are counted
  // by default.
  if (v["--clicks"] != "off") clicks = std::make_unique<ClickCounter>(*store, std::chrono::milliseconds(clickInterval));
  // A zero duration turns the cache off, as the --cache-seconds help states.
  RedirectCache cache{std::chrono::seconds(cacheSeconds)};
  // These are pointers to locals of this function. They stay valid because the routes run only
  // inside listen_after_bind below.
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
  // The waiter handles SIGHUP reloads until a stop signal arrives. It then keeps calling stop()
  // until the accept loop has ended.
  std::thread waiter([&] {
    for (;;) {
      int signal = 0;
      // The signals are blocked in every thread, so a pending one is taken here instead of running
      // a default handler.
      sigwait(&stopSignals, &signal);
      // Set once listen_after_bind has returned. The SIGTERM sent at shutdown then ends the thread
      // without another stop attempt.
      if (finished) return;
      // A failed reload is reported and the server keeps running. The message says no token is
      // accepted until the file is fixed.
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
      // The waiter calls stop() every 10 ms until listen_after_bind returns and `finished` is set.
      svr->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // This is printed only after binding, with the real port, so a script can wait for the line and
  // then connect. The flush matters when stdout is a pipe and therefore buffered.
  std::printf("listening on %s:%d\n", listen.display.c_str(), port);
  std::fflush(stdout);
  const bool ran = svr->listen_after_bind();  // returns once every connection has ended
  finished = true;
  // The waiter may be blocked in sigwait. This SIGTERM wakes it, and because `finished` is already
  // set it returns.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  // Clicks counted since the last interval are written once no more requests can arrive. A failed
  // write is reported with the number of clicks lost.
  if (clicks && !clicks->Flush()) std::fprintf(stderr, "tessaro-server: could not write %lld counted clicks\n", clicks->Pending());
  // The counter is ended here, before the function returns, while the store it was built on still
  // exists.
  clicks.reset();
  if (!ran) return Fail("the server stopped unexpectedly");
  return kExitOk;
}


// Seconds since the epoch become ISO 8601 in UTC: 0 gives "1970-01-01T00:00:00Z".
std::string IsoTime(long long seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

constexpr CommandHelp kLinksHelp = {
    "links", "links list|show CODE|delete CODE|stats --db FILE|URI [OPTIONS]",
    "Look after the stored links without the service running (or beside it):\n"
    "  list         CODE<TAB>CREATED<TAB>CLICKS<TAB>URL lines, newest first, and \"N to M of TOTAL\n"
    "               links\" on standard error\n"
    "  show CODE    the link with its creation time and clicks\n"
    "  delete CODE  delete the link (an instance's redirect cache may keep it for --cache-seconds)\n"
    "  stats        the number of links and of clicks",
    "Exit codes:\n"
    "  0  done\n"
    "  1  no such link, or the database cannot be used\n"
    "  2  bad usage\n"
    "\nExamples:\n"
    "  tessaro-server links list --db links.db --search example.com --limit 20\n"
    "  tessaro-server links show 9taI8pJ --db=postgresql://tessaro@db.internal/tessaro\n"
    "  tessaro-server links delete --db links.db -- -x1Y2z3"};

// tessaro-server links list|show|delete|stats --db DB ...
int Links(int argc, char** argv) {
  // The --db value comes from the command line or, failing that, from --config's file. The action
  // and its CODE are positional arguments.
  CLI::App app;
  SetUpCommandLine(app, kProgram, kLinksHelp);
  Options options(app);
  options.Value("-d,--db", "FILE|URI", "The links: a SQLite file or a postgresql:// URI (required, or from --config)");
  options.Value("--offset", "N", "list: skip the N newest links", "0");
  options.Value("--limit", "N", "list: at most N links (1 to 100000)", "50");
  options.Value("--search", "TEXT", "list: only links whose code or URL contains TEXT");
  options.Value("-c,--config", "FILE", "Take --db from the service's settings file when not given");
  options.Positional("ACTION", "list, show CODE, delete CODE or stats");
  if (const int done = Parse(app, argc, argv); done >= 0) return done;
  std::map<std::string, std::string> v = options.Given();
  const std::vector<std::string>& positional = options.positional();
  std::string error;
  // The settings file is fully validated, but only its db setting is used. An invalid file fails
  // even when --db was given.
  if (v.count("--config")) {
    std::map<std::string, std::string> settings;
    if (!ReadConfig(v["--config"], settings, error)) return Usage(error);
    // A --db on the command line wins over the file's.
    if (!v.count("--db") && settings.count("--db")) v["--db"] = settings["--db"];
  }
  if (positional.empty()) return Usage("links needs list, show CODE, delete CODE or stats");
  const std::string action = positional[0];
  const bool withCode = action == "show" || action == "delete";
  // show and delete need exactly one CODE. list and stats take none: "links show" and "links list
  // x" are both usage errors.
  if ((action != "list" && action != "stats" && !withCode) || positional.size() != (withCode ? 2u : 1u))
    return Usage("links needs list, show CODE, delete CODE or stats");
  if (!v.count("--db")) return Usage("links needs --db FILE or URI");
  // Paging and search options given to any other action are refused rather than ignored.
  if (action != "list" && (v.count("--offset") || v.count("--limit") || v.count("--search")))
    return Usage("--offset, --limit and --search go with links list");
  long long offset = 0, limit = 50;
  // The offset is capped at 2^40 and the limit runs from 1 to 100000. When absent, they keep the
  // presets 0 and 50, the same values the help shows.
  if (!ParseCount(v, "--offset", 0, 1LL << 40, offset, error) || !ParseCount(v, "--limit", 1, 100000, limit, error))
    return Usage(error);
  std::unique_ptr<Store> store = OpenStore(v["--db"]);
  if (!store->ok()) return Fail(store->error());

  if (action == "list") {
    // When --search was not given, operator[] passes an empty string.
    const auto page = store->List(offset, static_cast<int>(limit), v["--search"]);
    if (!page) return Fail("cannot read the links");
    for (const auto& r : page->links)
      std::printf("%s\t%s\t%lld\t%s\n", r.code.c_str(), IsoTime(r.created).c_str(), r.clicks, r.url.c_str());
    const long long shown = static_cast<long long>(page->links.size());
    // With offset 0 and 50 links shown this prints "1 to 50 of TOTAL". An empty page prints "0 to
    // OFFSET of TOTAL".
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
    // `failed` separates a database error (cannot read) from a code that does not exist (no link).
    // Both exit 1, with different messages.
    bool failed = false;
    const auto r = store->Find(code, &failed);
    if (failed) return Fail("cannot read the links");
    if (!r) return Fail("no link " + code);
    std::printf("code\t%s\nurl\t%s\ncreated\t%s\nclicks\t%lld\n", r->code.c_str(), r->url.c_str(),
                IsoTime(r->created).c_str(), r->clicks);
    return kExitOk;
  }
  // Delete has three outcomes. Failed falls through to the "cannot delete" failure after the
  // switch.
  switch (store->Delete(code)) {
    case Store::Deleted::Yes: std::printf("deleted %s\n", code.c_str()); return kExitOk;
    case Store::Deleted::NotFound: return Fail("no link " + code);
    case Store::Deleted::Failed: break;
  }
  return Fail("cannot delete " + code);
}

constexpr CommandHelp kTokenHelp = {
    "token", "token add|revoke NAME --token-file FILE",
    "Add or revoke a token of the service's clients. With --token-file the service lets only\n"
    "requests with \"Authorization: Bearer TOKEN\" create links and opens its JSON API to them.\n"
    "  add NAME     make a token, store its SHA-256 under NAME (the file is made with mode 0600)\n"
    "               and print the token: it is shown only this once\n"
    "  revoke NAME  remove the token NAME\n"
    "A running service reads the file again within a second, or on SIGHUP.",
    "Exit codes:\n"
    "  0  done\n"
    "  1  NAME exists already (add) or is unknown (revoke), or the file cannot be used\n"
    "  2  bad usage\n"
    "\nExamples:\n"
    "  tessaro-server token add ci-bot --token-file /etc/tessaro/tokens\n"
    "  tessaro-server token revoke ci-bot -t /etc/tessaro/tokens"};

// tessaro-server token add|revoke NAME --token-file FILE
int Token(int argc, char** argv) {
  CLI::App app;
  SetUpCommandLine(app, kProgram, kTokenHelp);
  Options options(app);
  options.Value("-t,--token-file", "FILE", "The token file of the service (required)");
  options.Positional("ACTION", "add NAME or revoke NAME");
  if (const int done = Parse(app, argc, argv); done >= 0) return done;
  std::map<std::string, std::string> v = options.Given();
  const std::vector<std::string>& positional = options.positional();
  std::string error;
  // There must be exactly two positional arguments: the action, add or revoke, then NAME.
  if (positional.size() != 2 || (positional[0] != "add" && positional[0] != "revoke"))
    return Usage("token needs add NAME or revoke NAME");
  if (!v.count("--token-file")) return Usage("token needs --token-file FILE");
  if (positional[0] == "add") {
    // Add reports failure by returning an empty token, with the reason in `error`.
    const std::string token = TokenFile::Add(v["--token-file"], positional[1], &error);
    if (token.empty()) return Fail(error);
    // The notice goes to stderr and the token alone to stdout, so it can be captured without extra
    // text.
    std::fprintf(stderr, "tessaro-server: token %s added to %s; it is shown only now:\n", positional[1].c_str(),
                 v["--token-file"].c_str());
    std::printf("%s\n", token.c_str());
    return kExitOk;
  }
  // Revoke returns false with the reason in `error`.
  if (!TokenFile::Revoke(v["--token-file"], positional[1], &error)) return Fail(error);
  std::fprintf(stderr, "tessaro-server: token %s revoked\n", positional[1].c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // A command first; anything else (options, or nothing) is the service.
  if (argc >= 2) {
    const std::string first = argv[1];
    // A known command gets argv shifted by one. An unknown first word falls through to the
    // service, whose parse reports it as an unexpected argument.
    for (const CommandEntry& c : kCommands)
      if (first == c.name) return c.run(argc - 1, argv + 1);
    if (first == "help") {  // "tessaro-server help [COMMAND]"
      // The array is writable because the commands take char**, and a string literal cannot be
      // passed as char*.
      char help[] = "--help";
      if (argc >= 3) {
        for (const CommandEntry& c : kCommands)
          if (std::string(argv[2]) == c.name) {
            // "help COMMAND" runs the command as if it were "COMMAND --help".
            char* args[] = {argv[2], help, nullptr};
            return c.run(2, args);
          }
        return Usage("no command '" + std::string(argv[2]) + "'");
      }
      char* args[] = {argv[0], help, nullptr};
      // "help" alone shows the program's front help, with the command list and exit codes.
      return RunServe(2, args, true);
    }
  }
  // With no command, the whole argv goes to the front form of the service. That includes running
  // with no arguments, which reports the missing --listen.
  return RunServe(argc, argv, true);
}
