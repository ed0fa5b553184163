/*
 * Turns the picture options typed for encode and batch into checked settings, then makes the
 * picture. AddEncodeOptions binds CLI11 options to the text fields of EncodeSettings and keeps the
 * --size and --margin Option pointers. After parsing, CheckEncodeSettings must run to fill level,
 * format and output before FormatFor, CheckOptionsForFormat or MakePicture use them. MakePicture
 * encodes the bytes, renders a raster from the same parts and reads it back, marking a picture
 * that does not decode to its text.
 */
#include "cli/encode_options.h"

#include <charconv>

#include "decode/read_back.h"

namespace tessaro::cli {
namespace {

// The whole string must be a number: "", "80x" and " 80" fail, and so does a value too large for
// int. "-5" parses, and the callers' range checks then reject it.
bool ParseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// True only when the option was typed on the command line; defaults and a null pointer both give
// false.
bool Given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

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
  app.add_option("-f,--format", settings.formatText,
                 "jpeg (the window's 216 x 216 picture), png, svg, utf8 or ansi (terminal text); default: by the "
                 "output's extension (.png, .svg), jpeg for any other or none")
      ->type_name("FORMAT");
  app.add_option("--level", settings.levelText,
                 "Error-correction level L, M, Q or H; M, Q and H allow versions up to 20 and keep a code "
                 "under a logo readable")
      ->type_name("L|M|Q|H")
      ->capture_default_str();
  // The pointer is kept so CheckOptionsForFormat can tell a typed --size from the default 1024.
  settings.sizeOption = app.add_option("-s,--size", settings.sizeText,
                                       "PNG and SVG side in pixels; every module is a whole number of pixels, the "
                                       "pixels left over widen the quiet zone")
                            ->type_name("PIXELS")
                            ->capture_default_str();
  settings.marginOption = app.add_option("-m,--margin", settings.marginText,
                                         "Quiet zone in modules (PNG, SVG, utf8, ansi; JPEG keeps the window's box)")
                              ->type_name("MODULES")
                              ->capture_default_str();
  app.add_option("--fg", settings.fgText, "Colour of the modules: #rgb, #rrggbb or a name (black, navy, ...)")
      ->type_name("COLOUR")
      ->capture_default_str();
  app.add_option("--bg", settings.bgText, "Colour of the ground; must be lighter than --fg with a contrast of 3:1 or more")
      ->type_name("COLOUR")
      ->capture_default_str();
  app.add_flag("--force", settings.force,
               "Write the picture even when it does not read back (a logo covering too much of the code)");
}

// Checks run in order and return the first problem. Fields of output and level are written as each
// check passes, so after an error some of them may already be set.
std::string CheckEncodeSettings(EncodeSettings& settings) {
  int quality = 0;
  if (!ParseInt(settings.qualityText, quality) || quality < 50 || quality > 100)
    return "quality must be a whole number from 50 to 100, not '" + settings.qualityText + "'";
  settings.output.jpegQuality = quality;
  // When --format is not given, format stays empty and FormatFor goes by the output path.
  if (!settings.formatText.empty()) {
    CodeFormat format;
    if (!CodeFormatFromName(settings.formatText, format))
      return "format must be jpeg, png, svg, utf8 or ansi, not '" + settings.formatText + "'";
    settings.format = format;
  }
  if (!LevelFromName(settings.levelText, settings.level))
    return "level must be L, M, Q or H, not '" + settings.levelText + "'";
  int size = 0;
  if (!ParseInt(settings.sizeText, size) || size < 1 || size > 20000)
    return "size must be a whole number of pixels from 1 to 20000, not '" + settings.sizeText + "'";
  settings.output.size = size;
  int margin = 0;
  if (!ParseInt(settings.marginText, margin) || margin < 0 || margin > 100)
    return "margin must be a whole number of modules from 0 to 100, not '" + settings.marginText + "'";
  settings.output.margin = margin;
  if (!ParseColour(settings.fgText, settings.output.dark))
    return "--fg: '" + settings.fgText + "' is not a colour (use #rgb, #rrggbb or a name such as black or navy)";
  if (!ParseColour(settings.bgText, settings.output.light))
    return "--bg: '" + settings.bgText + "' is not a colour (use #rgb, #rrggbb or a name such as white or yellow)";
  // Both colours are parsed before their contrast is judged as a pair.
  if (std::string problem = ColourProblem(settings.output.dark, settings.output.light); !problem.empty()) return problem;
  return {};
}

CodeFormat FormatFor(const EncodeSettings& settings, std::string_view path) {
  return settings.format ? *settings.format : CodeFormatFromPath(path);
}

std::string CheckOptionsForFormat(const EncodeSettings& settings, CodeFormat format) {
  // Only JPEG restricts options; any other format accepts all of them.
  if (format != CodeFormat::Jpeg) return {};
  if (Given(settings.sizeOption)) return "--size applies to png and svg; a jpeg is always the window's 216 x 216 picture";
  if (Given(settings.marginOption)) return "--margin does not apply to jpeg (the window's 216 x 216 picture)";
  return {};
}

// Overlays are built in a local vector and moved into out only when every name is known. Since out
// is cleared first, a false result leaves it empty. For example, "banner,qq" gives two overlays,
// with qq last.
bool BuiltInLogoOverlays(std::string_view logo, std::vector<CodeOverlay>& out) {
  out.clear();
  if (logo == "none") return true;
  std::vector<CodeOverlay> overlays;
  for (size_t start = 0;;) {
    const size_t comma = logo.find(',', start);
    const std::string_view part = logo.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    BuiltInLogo id;
    if (!BuiltInLogoFromName(part, id)) return false;
    overlays.push_back(BuiltInLogoOverlay(id));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  out = std::move(overlays);
  return true;
}

// Strips spaces, tabs, line breaks and other control bytes at both ends. Bytes of 0x80 or more are
// never stripped, so UTF-8 characters survive. A text of only such bytes becomes empty.
std::string TrimmedText(std::string_view typed) {
  size_t begin = 0, end = typed.size();
  while (begin < end && static_cast<unsigned char>(typed[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(typed[end - 1]) <= 0x20) --end;
  return std::string(typed.substr(begin, end - begin));
}

std::string MakePicture(std::string_view text, const std::vector<CodeOverlay>& overlays, const EncodeSettings& settings,
                        CodeFormat format, MadePicture& made) {
  made = MadePicture{};
  // An empty text is refused before any encoding.
  if (text.empty()) return "the text is empty";
  const VersionRange range = WindowVersionRange(settings.level);
  CodeParts parts;
  if (!MakeCodeParts(text, settings.level, range, parts))
    return "the text is too long for a QR code of version " + std::to_string(range.last) + " at level " +
           LevelName(settings.level) + " (" + std::to_string(text.size()) + " bytes); shorten it first" +
           (settings.level < 3 ? " or choose a lower level" : "");
  // Overlays are attached after MakeCodeParts has chosen the version, so a logo never changes the
  // version.
  parts.overlays = overlays;
  made.version = parts.version;
  // If encoding fails, made.version is already set; only the error detail is returned.
  if (PictureError error = EncodeCodePicture(parts, format, settings.output, made.bytes); !error.ok()) return error.detail;

  const OutputOptions& o = settings.output;
  RgbRaster check;
  switch (format) {
    // For JPEG, the check reads the box raster before compression, not the JPEG bytes.
    case CodeFormat::Jpeg: check = ComposeBoxRaster(parts, o.dark, o.light); break;
    case CodeFormat::Png:
    case CodeFormat::Svg: {
      OutputOptions checked = o;
      // span is the width in modules including both margins. Version 1 with margin 4 gives 21 + 8
      // = 29, so a picture above 6 pixels per module is checked at 29 × 6 = 174 pixels.
      const int span = parts.modules.size + 2 * o.margin;
      if (PrintModulePixels(parts.modules.size, o.margin, o.size) > 6) checked.size = span * 6;
      check = RenderPrintRaster(parts, checked);
      break;
    }
    case CodeFormat::Utf8:
    case CodeFormat::Ansi: {
      // Terminal text has no logo, so the check drops the overlays. It renders 4 pixels per
      // module, for example (21 + 8) × 4 = 116 pixels.
      CodeParts modulesOnly = parts;
      modulesOnly.overlays.clear();
      OutputOptions checked = o;
      checked.size = (parts.modules.size + 2 * o.margin) * 4;
      check = RenderPrintRaster(modulesOnly, checked);
      break;
    }
  }
  // A failed read-back only sets the flag. The bytes are kept and success is returned, leaving the
  // choice to the caller (--force).
  made.unreadable = !ReadsBack(check, text);
  return {};
}

std::string UnreadableMessage() {
  return "the picture does not read back as the text (a logo or the colours hide too much of the code); choose a "
         "higher level (--level M, Q or H), a smaller logo or a wider margin, or give --force to write it anyway";
}

}  // namespace tessaro::cli
