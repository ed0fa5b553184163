// tessaro-qr shorten: a long web address turned into a short one by the shortening service.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/args.h"
#include "cli/command_registry.h"
#include "net/client_options.h"
#include "net/MyQQ.h"
#include "settings/folders.h"
#include "settings/net_settings.h"
#include "settings/settings_file.h"
#include "shorten/url_shortening.h"

namespace {

using namespace tessaro;
using namespace tessaro::cli;

constexpr char kUsage[] = "shorten [--service HOST[:PORT]] [--cafile FILE] URL";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr shorten: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const QString& message) {
  std::fprintf(stderr, "tessaro-qr shorten: %s\n", message.toLocal8Bit().constData());
  return kExitFailed;
}

int Run(int argc, char** argv) {
  ParsedArgs args;
  if (auto error = ParseArgs(argc, argv, 1, {"--service", "--cafile"}, {"--help", "-h"}, args))
    return UsageError(*error);
  if (args.flag("--help") || args.flag("-h")) {
    std::printf("Usage: tessaro-qr %s\n", kUsage);
    return kExitOk;
  }
  if (args.positional.size() != 1)
    return UsageError(args.positional.empty() ? "no URL given" : "give the URL as one argument (quote it)");

  // QRConfig.ini (beside a portable program, per user when installed: settings/folders.h)
  // supplies what the command line leaves out.
  int fakeArgc = 1;
  char* fakeArgv[] = {argv[0], nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(fakeArgc, fakeArgv);
  const SettingsFile settings(ProgramFolders::ForThisProgram().settingsFile);
  TNetSettings net = ReadNetSettings(settings);

  QString host;
  if (const std::string* service = args.value("--service")) {
    host = QString::fromLocal8Bit(*service);
    if (!IsServiceHost(host)) return UsageError("--service takes HOST or HOST:PORT, not '" + *service + "'");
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

  if (const std::string* caFile = args.value("--cafile")) net.CAFile = QString::fromLocal8Bit(*caFile);
  const Result<NetOptions> options = ClientOptions(net);
  if (!options.ok())
    return Failure(QStringLiteral("cannot read the CA file %1").arg(QDir::toNativeSeparators(options.error().subject)));

  const QString text = QString::fromLocal8Bit(args.positional.front());
  NetOptions clientOptions = options.value();
  clientOptions.bearerToken = net.ShortenToken.toUtf8();
  TMyQQ client(clientOptions);
  const ShortenOutcome outcome = ShortenURL(client, host, text);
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
      return Failure(QStringLiteral("the service's reply holds no short URL: %1").arg(ReplyExcerpt(outcome.reply, 200)));
  }
  return kExitFailed;
}

const CommandRegistration reg{{"shorten", kUsage, 60, &Run}};

}  // namespace
