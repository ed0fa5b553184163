// tessaro-qr encode: the picture the window saves for a text and a logo, as a JPEG file.
#include <QFile>
#include <QString>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/encode_options.h"
#include "cli/options.h"
#include "picture/compose.h"
#include "picture/jpeg_writer.h"
#include "text/string_routines.h"

namespace {

using namespace tessaro;
using namespace tessaro::cli;

constexpr char kUsage[] =
    "encode [--quality N] [--logo none|banner|wechat|qq|alipay|FILE] [-o OUT] TEXT";

constexpr CommandHelp kHelp = {
    "encode", kUsage,
    "Write the picture the window saves for TEXT: a 216 x 216 JPEG holding a QR code of version 7\n"
    "to 15 at level L (the first that holds the text), with a logo over its centre. The text is\n"
    "trimmed of spaces and control characters at both ends first; '-' reads it from standard input.\n"
    "The file is written whole or not at all (a temporary file renamed over OUT).",
    "Exit codes:\n"
    "  0  the picture was written (one line on stdout: file, version, size, quality)\n"
    "  1  the text is empty or too long, the logo cannot be read, or the file cannot be written\n"
    "  2  bad usage\n"
    "\nExamples:\n"
    "  tessaro-qr encode -o site.jpg https://tessaro.app\n"
    "  tessaro-qr encode --logo=banner,wechat --quality=95 -o shop.jpg https://tessaro.app/shop\n"
    "  echo https://tessaro.app | tessaro-qr encode --logo none -o code.jpg -"};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr encode: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const QString& message) {
  std::fprintf(stderr, "tessaro-qr encode: %s\n", message.toLocal8Bit().constData());
  return kExitFailed;
}

int Run(int argc, char** argv) {
  CLI::App app;
  SetUpApp(app, kHelp);
  EncodeSettings settings;
  AddEncodeOptions(app, settings);
  std::string outOption = "Temp.jpg";
  app.add_option("-o,--output", outOption, "The picture file to write (the name as given, no extension added)")
      ->type_name("OUT")
      ->capture_default_str();
  std::vector<std::string> positional;
  app.add_option("TEXT", positional, "The text to encode, as one argument ('-' for standard input)")->type_name("");
  const ParseOutcome parsed = ParseCommandLine(app, argc, argv);
  if (parsed.helpShown) return kExitOk;
  if (parsed.error) return UsageError(*parsed.error);
  if (positional.size() != 1)
    return UsageError(positional.empty() ? "no text given" : "give the text as one argument (quote it)");
  if (const std::string problem = CheckEncodeSettings(settings); !problem.empty()) return UsageError(problem);
  const int quality = settings.quality;
  const QString out = QFile::decodeName(outOption.c_str());
  if (out.isEmpty()) return UsageError("the output file name is empty");
  const QString logo = QFile::decodeName(settings.logo.c_str());

  std::string typed = positional.front();
  if (IsStdin(typed)) {
    std::string error;
    if (!ReadStandardInput(kMaxTextBytes, typed, error)) return Failure(QString::fromLocal8Bit(error.c_str()));
  }

  std::vector<Overlay> overlays;
  QString error;
  if (!LogoOverlays(logo, {}, overlays, error)) return Failure(error);

  const QString text = TrimText(QString::fromLocal8Bit(typed.data(), static_cast<qsizetype>(typed.size())));
  int version = 0;
  const Result<QImage> picture = ComposeCodePicture(text.toUtf8(), overlays, version);
  if (!picture.ok()) return Failure(picture.error().detail);
  if (Status saved = WriteJpegFile(picture.value(), out, quality); !saved.ok())
    return Failure(QStringLiteral("Cannot save the picture to \"%1\": %2")
                       .arg(saved.error().subject, saved.error().detail.section(QStringLiteral(": "), 1, -1)));
  std::printf("%s: version %d, %dx%d JPEG, quality %d\n", QFile::encodeName(out).constData(), version,
              kBoxSide, kBoxSide, quality);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
