#include "cli/encode_options.h"

#include <QDir>
#include <QStringList>

#include <charconv>

#include "picture/jpeg_writer.h"
#include "picture/logo_picture.h"
#include "picture/qr_render.h"

namespace tessaro::cli {
namespace {

// Resource name of a built-in logo, or empty.
QString BuiltInName(const QString& logo) {
  if (logo == "banner") return "BGPNG";
  if (logo == "wechat") return "WXPNG";
  if (logo == "qq") return "QQPNG";
  if (logo == "alipay") return "ZFBPNG";
  return {};
}

}  // namespace

void AddEncodeOptions(CLI::App& app, EncodeSettings& settings) {
  app.add_option("-q,--quality", settings.qualityText, "JPEG quality, 50 to 100")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("-l,--logo", settings.logo,
                 "none, a built-in logo (banner, wechat, qq, alipay), a comma list of them (later ones on "
                 "top), or a .png/.jpg/.jpeg/.bmp/.gif file laid at the banner's place")
      ->type_name("LOGO")
      ->capture_default_str();
}

std::string CheckEncodeSettings(EncodeSettings& settings) {
  const std::string& q = settings.qualityText;
  const char* end = q.data() + q.size();
  int quality = 0;
  auto [ptr, ec] = std::from_chars(q.data(), end, quality);
  if (q.empty() || ec != std::errc() || ptr != end || quality < 50 || quality > 100)
    return "quality must be a whole number from 50 to 100, not '" + q + "'";
  settings.quality = quality;
  return {};
}

bool LogoOverlays(const QString& logo, const QString& baseDir, std::vector<Overlay>& out, QString& error) {
  if (logo == "none") return true;
  const QStringList parts = logo.split(',');
  bool allBuiltIn = true;
  for (const QString& part : parts) allBuiltIn = allBuiltIn && !BuiltInName(part).isEmpty();
  if (allBuiltIn) {
    for (const QString& part : parts) out.push_back(BuiltInOverlay(BuiltInName(part)));
    return true;
  }
  const QString path = baseDir.isEmpty() || QDir::isAbsolutePath(logo) ? logo : QDir(baseDir).filePath(logo);
  const Result<QImage> picture = LoadLogoPicture(path);
  if (!picture.ok()) {
    error = QStringLiteral("Cannot load the picture \"%1\": %2").arg(QDir::toNativeSeparators(path), picture.error().detail);
    return false;
  }
  out.push_back({picture.value(), kBannerPlace});
  return true;
}

const std::vector<OutputFormat>& OutputFormats() {
  static const std::vector<OutputFormat> formats = {
      {"jpeg", ".jpg", &WriteJpegFile},
  };
  return formats;
}

Result<QImage> ComposeCodePicture(const QByteArray& utf8, const std::vector<Overlay>& overlays, int& version) {
  version = 0;
  if (utf8.isEmpty()) return Result<QImage>::Fail(ErrorKind::BadInput, QStringLiteral("the text is empty"));
  const GeneratedCode code = GenerateCode(utf8);
  if (code.version == 0)
    return Result<QImage>::Fail(
        ErrorKind::TooLarge, QStringLiteral("the text is too long for a QR code of version %1 (%2 bytes); shorten it first")
                                 .arg(kLastVersion)
                                 .arg(utf8.size()));
  version = code.version;
  return ComposeBox(code.bitmap, overlays, Qt::white);
}

}  // namespace tessaro::cli
