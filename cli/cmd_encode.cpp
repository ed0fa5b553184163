// tessaro-qr encode: the picture the window saves for a text and a logo, as a JPEG file.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command_registry.h"
#include "picture/compose.h"
#include "picture/jpeg_writer.h"
#include "picture/logo_picture.h"
#include "picture/qr_render.h"
#include "text/string_routines.h"

namespace {

using namespace tessaro;
using namespace tessaro::cli;

constexpr char kUsage[] =
    "encode [--quality N] [--logo none|banner|wechat|qq|alipay|FILE] [-o OUT] TEXT";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tessaro-qr encode: %s\nUsage: tessaro-qr %s\n", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const QString& message) {
  std::fprintf(stderr, "tessaro-qr encode: %s\n", message.toLocal8Bit().constData());
  return kExitFailed;
}

// Resource name of a built-in logo, or empty.
QString BuiltInName(const QString& logo) {
  if (logo == "banner") return "BGPNG";
  if (logo == "wechat") return "WXPNG";
  if (logo == "qq") return "QQPNG";
  if (logo == "alipay") return "ZFBPNG";
  return {};
}

// The overlays of --logo, bottom to top: "none", a built-in name, a comma list of built-in names
// (e.g. "banner,wechat", the later one on top), or a picture file at the banner's place.
bool Overlays(const QString& logo, std::vector<Overlay>& out, QString& error) {
  if (logo == "none") return true;
  const QStringList parts = logo.split(',');
  bool allBuiltIn = true;
  for (const QString& part : parts) allBuiltIn = allBuiltIn && !BuiltInName(part).isEmpty();
  if (allBuiltIn) {
    for (const QString& part : parts) out.push_back(BuiltInOverlay(BuiltInName(part)));
    return true;
  }
  const Result<QImage> picture = LoadLogoPicture(logo);
  if (!picture.ok()) {
    error = QStringLiteral("Cannot load the picture \"%1\": %2").arg(QDir::toNativeSeparators(logo), picture.error().detail);
    return false;
  }
  out.push_back({picture.value(), kBannerPlace});
  return true;
}

int Run(int argc, char** argv) {
  ParsedArgs args;
  if (auto error = ParseArgs(argc, argv, 1, {"--quality", "--logo", "-o", "--output"}, {"--help", "-h"}, args))
    return UsageError(*error);
  if (args.flag("--help") || args.flag("-h")) {
    std::printf("Usage: tessaro-qr %s\n", kUsage);
    return kExitOk;
  }
  if (args.positional.size() != 1)
    return UsageError(args.positional.empty() ? "no text given" : "give the text as one argument (quote it)");

  int quality = 80;
  if (const std::string* q = args.value("--quality")) {
    const char* end = q->data() + q->size();
    auto [ptr, ec] = std::from_chars(q->data(), end, quality);
    if (ec != std::errc() || ptr != end || quality < 50 || quality > 100)
      return UsageError("quality must be a whole number from 50 to 100, not '" + *q + "'");
  }
  QString out = "Temp.jpg";
  if (const std::string* o = args.value("-o")) out = QFile::decodeName(o->c_str());
  if (const std::string* o = args.value("--output")) out = QFile::decodeName(o->c_str());
  if (out.isEmpty()) return UsageError("the output file name is empty");
  QString logo = "banner";
  if (const std::string* l = args.value("--logo")) logo = QFile::decodeName(l->c_str());

  std::vector<Overlay> overlays;
  QString error;
  if (!Overlays(logo, overlays, error)) return Failure(error);

  const QString text = TrimText(QString::fromLocal8Bit(args.positional.front().c_str()));
  if (text.isEmpty()) return Failure("the text is empty");
  const QByteArray utf8 = text.toUtf8();
  const GeneratedCode code = GenerateCode(utf8);
  if (code.version == 0)
    return Failure(QStringLiteral("the text is too long for a QR code of version %1 (%2 bytes); shorten it first")
                       .arg(kLastVersion)
                       .arg(utf8.size()));

  const QImage picture = ComposeBox(code.bitmap, overlays, Qt::white);
  if (Status saved = WriteJpegFile(picture, out, quality); !saved.ok())
    return Failure(QStringLiteral("Cannot save the picture to \"%1\": %2")
                       .arg(saved.error().subject, saved.error().detail.section(QStringLiteral(": "), 1, -1)));
  std::printf("%s: version %d, %dx%d JPEG, quality %d\n", QFile::encodeName(out).constData(), code.version,
              kBoxSide, kBoxSide, quality);
  return kExitOk;
}

const CommandRegistration reg{{"encode", kUsage, 10, &Run}};

}  // namespace
