#pragma once
// What `encode` and `batch` share: the picture options (--quality, --logo, --format, --size,
// --margin, --level, --fg, --bg, --force), the built-in logo rule, making a picture's bytes and
// the read-back check. No Qt: tessaro-qr-encode links this without Qt (a logo file is loaded by
// cli/logo_file.h, with Qt, in tessaro-qr-encode-logo and batch).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "picture/code_picture.h"

namespace tessaro::cli {

// The longest text read from standard input; far more than any QR code holds.
inline constexpr std::size_t kMaxTextBytes = 1 << 20;

struct EncodeSettings {
  // As typed (CLI11 fills these).
  std::string qualityText = "80";
  std::string logo = "banner";
  std::string formatText;  // empty: from the output's extension
  std::string sizeText = "1024";
  std::string marginText = "4";
  std::string levelText = "L";
  std::string fgText = "#000000";
  std::string bgText = "#ffffff";
  bool force = false;
  CLI::Option* sizeOption = nullptr;
  CLI::Option* marginOption = nullptr;

  // Set by CheckEncodeSettings.
  int level = 0;
  std::optional<CodeFormat> format;  // --format, when given
  OutputOptions output;
};

// The picture options, with their defaults shown in the help.
void AddEncodeOptions(CLI::App& app, EncodeSettings& settings);

// Checks and converts what AddEncodeOptions collected; an error message, or empty. Refuses
// colours readers cannot tell apart (ColourProblem).
std::string CheckEncodeSettings(EncodeSettings& settings);

// The format for an output path: --format when given, else by the path's extension
// (CodeFormatFromPath: JPEG when there is none).
CodeFormat FormatFor(const EncodeSettings& settings, std::string_view path);

// --size and --margin do not apply to JPEG (the window's 216 x 216 box): an error message when
// one was given for it, or empty.
std::string CheckOptionsForFormat(const EncodeSettings& settings, CodeFormat format);

// True for a --logo value that needs no file: "none", a built-in name (banner, wechat, qq,
// alipay) or a comma list of them (the later one on top); their overlays, bottom to top.
bool BuiltInLogoOverlays(std::string_view logo, std::vector<CodeOverlay>& out);

// The text as tessaro-qr takes it: bytes as given, without every byte of code 0x20 or less at
// either end (the window's trim, for UTF-8 text).
std::string TrimmedText(std::string_view typed);

// What MakePicture made.
struct MadePicture {
  std::string bytes;
  int version = 0;
  bool unreadable = false;  // the read-back check failed (bytes made anyway)
};

// Makes the picture of text (trimmed) with overlays in format, by the generate rule at the
// settings' level (WindowVersionRange) and the one write rule (EncodeCodePicture), and reads it
// back (decode/read_back.h). An error message (empty or too long text, a size too small), or
// empty. The check reads the picture written (JPEG: before compression); PNG and SVG with more
// than 6 pixels per module are read at 6 (every module edge is exact, so only the logo's scaling
// differs), terminal text as its modules alone at 4 pixels per module.
std::string MakePicture(std::string_view text, const std::vector<CodeOverlay>& overlays, const EncodeSettings& settings,
                        CodeFormat format, MadePicture& made);

// The message for a picture that does not read back.
std::string UnreadableMessage();

}  // namespace tessaro::cli
