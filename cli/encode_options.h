#pragma once
// What `encode` and `batch` share: the picture options (--quality, --logo), the logo rule and
// the output formats a picture can be written in.
#include <QImage>
#include <QString>

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/options.h"
#include "picture/compose.h"

namespace tessaro::cli {

// The longest text read from standard input; far more than any QR code holds.
inline constexpr std::size_t kMaxTextBytes = 1 << 20;

struct EncodeSettings {
  std::string qualityText = "80";
  int quality = 80;             // set by CheckEncodeSettings
  std::string logo = "banner";
};

// --quality N and --logo LIST|FILE, with their defaults shown in the help.
void AddEncodeOptions(CLI::App& app, EncodeSettings& settings);

// Checks and converts what AddEncodeOptions collected; an error message, or empty.
std::string CheckEncodeSettings(EncodeSettings& settings);

// The overlays of a --logo value, bottom to top: "none", a built-in name (banner, wechat, qq,
// alipay), a comma list of built-in names (the later one on top), or a picture file laid at the
// banner's place. A relative file name is taken from baseDir (empty: the current folder).
bool LogoOverlays(const QString& logo, const QString& baseDir, std::vector<Overlay>& out, QString& error);

// A picture format a command can write. Every writer writes the file whole or not at all.
struct OutputFormat {
  const char* name;       // as an option names it
  const char* extension;  // with the dot
  Status (*write)(const QImage& picture, const QString& path, int quality);
};

// The formats in the order the help lists them; the first is the default.
const std::vector<OutputFormat>& OutputFormats();

// The composed picture for a text (trimmed already, UTF-8) and its overlays, or an error
// (empty text, too long). version receives the symbol's version.
Result<QImage> ComposeCodePicture(const QByteArray& utf8, const std::vector<Overlay>& overlays, int& version);

}  // namespace tessaro::cli
