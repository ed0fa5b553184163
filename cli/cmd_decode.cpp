// tessaro-qr decode: the barcode (QR code first of all) in a picture file or at a picture URL,
// read with the window's loader and reader settings.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "cli/args.h"
#include "cli/command_registry.h"
#include "decode/decode_runner.h"
#include "decode/decode_step.h"
#include "decode/picture_loader.h"
#include "decode/picture_url.h"
#include "net/client_options.h"
#include "net/MyQQ.h"
#include "settings/folders.h"
#include "settings/net_settings.h"
#include "settings/settings_file.h"
#include "text/string_routines.h"

namespace {

using namespace tessaro;
using namespace tessaro::cli;

constexpr char kUsage[] = "decode FILE|URL";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr decode: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

int Report(int code, const QString& message) {
  std::fprintf(stderr, "tessaro-qr decode: %s\n", message.toUtf8().constData());
  return code;
}

// The image readers report damaged data on their own (Qt's warning channel, and libpng
// straight to standard error); the command gives its own one-line reason instead.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

class SilencedStderr {
 public:
  SilencedStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~SilencedStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  int saved_ = -1;
};

LoadedPicture QuietLoad(const std::function<LoadedPicture()>& load) {
  const SilencedStderr quiet;
  return load();
}

// The picture at a URL; its type is taken from the first byte, whatever the URL says.
int LoadFromUrl(const QString& url, LoadedPicture& picture) {
  const SettingsFile settings(AppDirPath() + QStringLiteral("QRConfig.ini"));
  const Result<NetOptions> options = ClientOptions(ReadNetSettings(settings));
  if (!options.ok()) return Report(kExitUsage, options.error().text());
  QByteArray data;
  TMyQQ client(options.value());
  if (!client.SSLGetM(url, data))
    return Report(kExitUsage, QStringLiteral("cannot fetch %1 (unreachable, timed out, certificate not trusted, "
                                             "or an error status)")
                                  .arg(url));
  PictureFormat format;
  if (!PictureFormatFromFetchedType(DetectFetchedType(data), format))
    return Report(kExitFailed, QStringLiteral("no barcode found: %1 is not a BMP, PNG, GIF or JPEG picture").arg(url));
  picture = QuietLoad([&] { return LoadPictureData(data, format, url); });
  if (!picture.ok()) return Report(kExitFailed, QStringLiteral("no barcode found: %1").arg(picture.error().text()));
  return kExitOk;
}

int Run(int argc, char** argv) {
  ParsedArgs args;
  if (auto error = ParseArgs(argc, argv, 1, {"--timeout"}, {"--help", "-h"}, args)) return UsageError(*error);
  if (args.flag("--help") || args.flag("-h")) {
    std::printf("Usage: tessaro-qr %s\n", kUsage);
    return kExitOk;
  }
  if (args.positional.size() != 1)
    return UsageError(args.positional.empty() ? "no picture file or URL given" : "give one picture file or URL");

  // The decode's time limit in seconds (fractions allowed), as the window's setting.
  std::chrono::milliseconds timeout = kDefaultDecodeTimeout;
  if (const std::string* value = args.value("--timeout")) {
    bool ok = false;
    const double seconds = QString::fromStdString(*value).toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 86400) return UsageError("--timeout needs a number of seconds above 0");
    timeout = std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(seconds * 1000)));
  }

  int fakeArgc = 1;
  char* fakeArgv[] = {argv[0], nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(fakeArgc, fakeArgv);
  qInstallMessageHandler(QuietMessages);

  const QString source = QString::fromLocal8Bit(args.positional.front());
  // Like the window, only a text starting with http:// or https:// is a URL; a file that
  // exists under that name is still read as the file.
  const bool isUrl = IsPictureUrl(source) && !QFileInfo(source).isFile();

  LoadedPicture picture;
  if (isUrl) {
    if (const int code = LoadFromUrl(TrimText(source), picture); code != kExitOk) return code;
  } else {
    picture = QuietLoad([&] { return LoadPictureFile(source); });
    if (!picture.ok()) return Report(kExitUsage, picture.error().text());
  }

  const DecodeOutcome outcome = DecodeInHelper(picture.value(), timeout);
  if (outcome.failed()) return Report(kExitFailed, outcome.error.text());
  if (!outcome.found)
    return Report(kExitFailed, QStringLiteral("no barcode found in %1")
                                   .arg(isUrl ? TrimText(source) : QDir::toNativeSeparators(source)));
  const QByteArray text = outcome.text.toUtf8();
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

const CommandRegistration reg{{"decode", kUsage, 30, &Run}};

}  // namespace
