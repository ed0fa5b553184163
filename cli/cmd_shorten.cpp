// tessaro-qr shorten: a long web address turned into a short one by the shortening service.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/config_folder.h"
#include "cli/options.h"
#include "net/client_options.h"
#include "net/MyQQ.h"
#include "settings/net_settings.h"
#include "settings/settings_file.h"
#include "shorten/url_shortening.h"

namespace {

// Set by main before Run. SettingsFileFor uses it to find the front's folder: an absolute path
// ending in /tessaro-qr is taken as the front, else the program's own folder is used.
const char* gArgv0 = nullptr;  // the front's path when called through it

using namespace tessaro;
using namespace tessaro::cli;

// Shared by the help text and UsageError, so both show the same synopsis.
constexpr char kUsage[] = "shorten [--service HOST[:PORT]] [--cafile FILE] URL";

constexpr CommandHelp kHelp = {
    "shorten", kUsage,
    "Shorten a web address through the URL-shortening service (the window's button) and print the\n"
    "short URL. --service and --cafile default to ShortenHost and CAFile in section [Net] of\n"
    "QRConfig.ini beside the program (a relative CAFile is relative to that file). The request is\n"
    "HTTPS (TLS 1.2 or newer) and trusts the system's roots plus the extra CA file, if any.",
    "Exit codes:\n"
    "  0  the short URL was printed\n"
    "  1  no service configured, the text does not contain \"http\", the service cannot be reached or\n"
    "     is not trusted, or its reply holds no short URL\n"
    "  2  bad usage\n"
    "\nExamples:\n"
    "  tessaro-qr shorten --service s.example.org \"https://example.com/a/very/long/path?with=query\"\n"
    "  tessaro-qr shorten --service=127.0.0.1:8443 --cafile=ca.pem https://example.com/"};

// Prints the problem and the usage line to stderr and returns 2, the exit code for bad usage.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr shorten: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

// Converts the message to the local 8-bit encoding for stderr and returns 1.
int Failure(const QString& message) {
  std::fprintf(stderr, "tessaro-qr shorten: %s\n", message.toLocal8Bit().constData());
  return kExitFailed;
}

// The command line is checked fully before Qt starts or QRConfig.ini is read, so bad usage exits
// with 2 without touching the settings file.
int Run(int argc, char** argv) {
  CLI::App app;
  SetUpApp(app, kHelp);
  std::string serviceOption, caFileOption;
  std::vector<std::string> positional;
  // The Option pointer is kept so that count() tells an option that was typed from one left at its
  // empty default.
  CLI::Option* serviceSet = app.add_option("-s,--service", serviceOption,
                                           "HOST or HOST:PORT of the service (default: ShortenHost in QRConfig.ini)")
                                ->type_name("HOST[:PORT]");
  CLI::Option* caFileSet =
      app.add_option("--cafile", caFileOption, "An extra CA bundle (PEM) to trust (default: CAFile in QRConfig.ini)")
          ->type_name("FILE");
  app.add_option("URL", positional, "The web address, as one argument")->type_name("");
  const ParseOutcome parsed = ParseCommandLine(app, argc, argv);
  if (parsed.helpShown) return kExitOk;
  if (parsed.error) return UsageError(*parsed.error);
  // Two or more positionals usually mean an unquoted URL that the shell split.
  if (positional.size() != 1)
    return UsageError(positional.empty() ? "no URL given" : "give the URL as one argument (quote it)");

  // QRConfig.ini (beside a portable program, per user when installed: settings/folders.h)
  // supplies what the command line leaves out.
  int fakeArgc = 1;
  // Qt sees only argv[0], not the command's options. fakeArgc and fakeArgv are declared before
  // qtApp, so they are destroyed after it; Qt requires argc and argv to stay valid while the
  // application exists.
  char* fakeArgv[] = {argv[0], nullptr};
  std::unique_ptr<QCoreApplication> qtApp;
  // The application is created only when none exists, because FrontFolder calls
  // applicationDirPath. The unique_ptr destroys it when Run returns.
  if (!QCoreApplication::instance()) qtApp = std::make_unique<QCoreApplication>(fakeArgc, fakeArgv);
  const SettingsFile settings(SettingsFileFor(gArgv0));
  TNetSettings net = ReadNetSettings(settings);

  QString host;
  // A bad --service value is a usage error (2); a bad ShortenHost from the file is a failure (1),
  // because the command line itself was valid.
  if (serviceSet->count()) {
    host = QString::fromLocal8Bit(serviceOption);
    if (!IsServiceHost(host)) return UsageError("--service takes HOST or HOST:PORT, not '" + serviceOption + "'");
  } else {
    host = net.ShortenHost.trimmed();
    if (host.isEmpty())
      return Failure(QStringLiteral("no URL-shortening service configured: pass --service HOST[:PORT] "
                                    "or set ShortenHost in section [Net] of %1")
                         .arg(QDir::toNativeSeparators(settings.path())));
    if (!IsServiceHost(host))
      return Failure(QStringLiteral("ShortenHost in %1 is not HOST or HOST:PORT: '%2'")
                         .arg(QDir::toNativeSeparators(settings.path()), host));
  }

  // --cafile replaces the file's CAFile before ClientOptions reads it, so the CA file is checked
  // only once, whichever source it came from.
  if (caFileSet->count()) net.CAFile = QString::fromLocal8Bit(caFileOption);
  const Result<NetOptions> options = ClientOptions(net);
  if (!options.ok())
    return Failure(QStringLiteral("cannot read the CA file %1").arg(QDir::toNativeSeparators(options.error().subject)));

  const QString text = QString::fromLocal8Bit(positional.front());
  NetOptions clientOptions = options.value();
  // The bearer token always comes from ShortenToken in the settings; no option sets it.
  clientOptions.bearerToken = net.ShortenToken.toUtf8();
  TMyQQ client(clientOptions);
  const ShortenOutcome outcome = ShortenURL(client, host, text);
  // Each of the four statuses returns from the switch. The return after it is reached only for a
  // value outside these enumerators.
  switch (outcome.status) {
    case ShortenOutcome::Status::Shortened:
      std::printf("%s\n", outcome.shortUrl.toLocal8Bit().constData());
      return kExitOk;
    case ShortenOutcome::Status::NotAUrl:
      return Failure(QStringLiteral("only web addresses can be shortened (the text must contain \"http\")"));
    case ShortenOutcome::Status::NoAnswer:
      return Failure(QStringLiteral("no answer from %1 (service unreachable, timed out, certificate not "
                                    "trusted, or an error status)")
                         .arg(ShortenEndpoint(host)));
    case ShortenOutcome::Status::NoShortUrl:
      // The reply is shown through ReplyExcerpt with a limit of 200, so a long reply does not
      // flood stderr.
      return Failure(QStringLiteral("the service's reply holds no short URL: %1").arg(ReplyExcerpt(outcome.reply, 200)));
  }
  return kExitFailed;
}

}  // namespace

// argv[0] is stored before Run, because SettingsFileFor needs the caller's path and not only
// applicationDirPath.
int main(int argc, char** argv) {
  gArgv0 = argv[0];
  return Run(argc, argv);
}
