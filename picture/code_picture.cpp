/*
 * Turns text into a QR module matrix, then turns that matrix into saved pictures. MakeCodeParts
 * picks the smallest version in a range that holds the text. ComposeBoxRaster draws the window's
 * 216-pixel box, which JPEG output encodes as is; PNG, SVG and terminal output are laid out at a
 * requested size and margin. Overlays are given in box pixels and PlaceOverlay maps them into a
 * print layout, so one CodeParts serves every format. PrintRows feeds the PNG writer a row at a
 * time, and WriteCodePictureFile encodes inside WriteFileWith so a file is replaced whole. Parsers
 * for level, format, logo and colour names and a contrast check complete it.
 */
#include "picture/code_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "encoder/QRCoder.h"
#include "picture/atomic_file.h"
#include "picture/jpeg_encode.h"
#include "picture/pixel_scale.h"
#include "picture/png_writer.h"
#include "resources/builtin_logo_data.h"

namespace tessaro {
namespace {

constexpr int kBox = 216;  // the window's QR box, as picture/compose.h has it

// ASCII only and independent of locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// The keys FindLogoData is asked for; a value outside the enum gives the empty name.
const char* ResourceName(BuiltInLogo logo) {
  switch (logo) {
    case BuiltInLogo::Banner: return "BGPNG";
    case BuiltInLogo::WeChat: return "WXPNG";
    case BuiltInLogo::QQ: return "QQPNG";
    case BuiltInLogo::Alipay: return "ZFBPNG";
  }
  return "";
}

// Where the print picture puts the symbol.
struct PrintLayout {
  int modulePixels = 0;
  int originX = 0, originY = 0;  // the top-left corner of module (0, 0)
};

// Whole pixels per module, with the leftover pixels split evenly around the symbol. Example: 25
// modules, margin 4 and size 400 give 400 / 33 = 12 pixels per module and 4 left over, so the
// origin is 2 + 4 × 12 = 50.
PrintLayout LayoutFor(int modules, int margin, int size) {
  PrintLayout layout;
  layout.modulePixels = PrintModulePixels(modules, margin, size);
  const int extra = size - layout.modulePixels * (modules + 2 * margin);
  layout.originX = layout.originY = extra / 2 + margin * layout.modulePixels;
  return layout;
}

// An overlay's rectangle in a picture whose module (0, 0) starts at origin with s pixels per
// module: its place and size relative to the symbol as in the box.
struct Placed {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// An offset from module (0, 0) in the box is scaled by s / f into the print layout. Example: f = 2
// and s = 10; an overlay 20 box pixels right of the symbol's corner starts 100 pixels right of
// originX.
Placed PlaceOverlay(const CodeParts& parts, const CodeOverlay& overlay, int originX, int originY, int s) {
  const double f = BoxScale(parts.version);
  const int side = BitmapSide(parts.modules.size, f);
  const int symbol = (kBox - side) / 2 + ScaledEdge(kQuietModules, f);  // module (0, 0) in the box
  const double k = s / f;
  auto map = [&](int boxPixel, int origin) { return static_cast<int>(std::lround(origin + (boxPixel - symbol) * k)); };
  Placed p;
  p.x0 = map(overlay.x, originX);
  p.y0 = map(overlay.y, originY);
  p.x1 = map(overlay.x + overlay.picture->width, originX);
  p.y1 = map(overlay.y + overlay.picture->height, originY);
  return p;
}

// The overlay's picture at its print size (the picture itself when the size is unchanged). The
// last few scalings are kept per thread: a batch lays the same logo at the same size on every
// code. An entry holds its source, so a source's address is never reused while it is a key.
std::shared_ptr<const RgbaPicture> PrintOverlayPicture(const CodeOverlay& overlay, const Placed& p) {
  // At least one pixel each way, so a degenerate place still yields a picture to scale.
  const int w = std::max(1, p.x1 - p.x0), h = std::max(1, p.y1 - p.y0);
  if (w == overlay.picture->width && h == overlay.picture->height) return overlay.picture;
  struct Scaled {
    std::shared_ptr<const RgbaPicture> source;
    int width, height;
    std::shared_ptr<const RgbaPicture> picture;
  };
  // Kept per thread, so parallel batches share no state and need no lock; it holds four entries,
  // and the oldest is dropped first.
  thread_local std::vector<Scaled> cache;
  for (const Scaled& entry : cache)
    if (entry.source == overlay.picture && entry.width == w && entry.height == h) return entry.picture;
  auto scaled = std::make_shared<const RgbaPicture>(ScalePicture(*overlay.picture, w, h));
  if (cache.size() == 4) cache.erase(cache.begin());
  cache.push_back({overlay.picture, w, h, scaled});
  return scaled;
}

// The print picture row by row: one pixel row per module row (quiet rows are the light row)
// and, across the rows any overlay touches, a band of whole rows with the overlays blended. So a
// 4096-pixel picture is written without holding its 50 MB.
class PrintRows {
 public:
  // Needs at least one pixel per module, since ModuleIndex divides by s_; both callers check
  // PrintModulePixels first.
  PrintRows(const CodeParts& parts, const OutputOptions& o) : parts_(parts), o_(o) {
    n_ = parts.modules.size;
    layout_ = LayoutFor(n_, o.margin, o.size);
    s_ = layout_.modulePixels;
    const size_t bytes = static_cast<size_t>(o.size) * 3;
    // light_ is a single quiet row. templates_ holds one pixel row per module row, because outside
    // the band every pixel row of a module row is identical.
    light_ = RgbRaster(o.size, 1, o.light);
    templates_ = RgbRaster(o.size, n_, o.light);
    sameTemplate_.assign(static_cast<size_t>(n_), false);
    for (int i = 0; i < n_; ++i) {
      for (int j = 0; j < n_; ++j) {
        // A run of dark modules is filled with one FillRect, and j jumps to the run's last module.
        if (!parts.modules.at(j, i)) continue;
        int end = j;
        while (end < n_ && parts.modules.at(end, i)) ++end;
        templates_.FillRect(layout_.originX + j * s_, i, layout_.originX + end * s_, i + 1, o.dark);
        j = end - 1;
      }
      // Row 0 is compared with the light row because the pixel row above it lies in the quiet
      // zone.
      sameTemplate_[static_cast<size_t>(i)] =
          std::memcmp(templates_.row(i), i > 0 ? templates_.row(i - 1) : light_.row(0), bytes) == 0;
    }
    // The band: from the first to the last row an overlay covers.
    struct Laid {
      std::shared_ptr<const RgbaPicture> picture;
      int x, y;
    };
    std::vector<Laid> laid;
    // The band starts empty (begin at size, end at 0) and stays so unless some overlay lands on a
    // visible row.
    bandBegin_ = o.size;
    bandEnd_ = 0;
    for (const CodeOverlay& overlay : parts.overlays) {
      if (!overlay.picture || overlay.picture->empty()) continue;
      const Placed p = PlaceOverlay(parts, overlay, layout_.originX, layout_.originY, s_);
      std::shared_ptr<const RgbaPicture> picture = PrintOverlayPicture(overlay, p);
      // The band is clipped to the picture; an overlay wholly above, below or beside it is
      // dropped.
      const int top = std::max(0, p.y0), bottom = std::min(o.size, p.y0 + picture->height);
      if (top >= bottom || p.x0 >= o.size || p.x0 + picture->width <= 0) continue;
      bandBegin_ = std::min(bandBegin_, top);
      bandEnd_ = std::max(bandEnd_, bottom);
      laid.push_back({std::move(picture), p.x0, p.y0});
    }
    if (bandBegin_ < bandEnd_) {
      band_ = RgbRaster(o.size, bandEnd_ - bandBegin_, o.light);
      // Band rows start as copies of the plain rows, and overlays are then blended in order, a
      // later one over an earlier.
      for (int y = bandBegin_; y < bandEnd_; ++y) std::memcpy(band_.row(y - bandBegin_), ModuleRow(y), bytes);
      for (const Laid& l : laid) BlendOver(band_, *l.picture, l.x, l.y - bandBegin_);
    }
  }

  // The pointer is into this object's rasters and stays valid only while the object lives.
  const uint8_t* Row(int y) const {
    return y >= bandBegin_ && y < bandEnd_ ? band_.row(y - bandBegin_) : ModuleRow(y);
  }

  // Row y equals row y - 1 (y > 0), exactly.
  bool SameAsAbove(int y) const {
    // Band rows may differ anywhere, so they compare bytes; outside the band the answer follows
    // from the module rows alone.
    const bool inBand = y >= bandBegin_ && y < bandEnd_, aboveInBand = y - 1 >= bandBegin_ && y - 1 < bandEnd_;
    if (inBand || aboveInBand) return std::memcmp(Row(y), Row(y - 1), static_cast<size_t>(o_.size) * 3) == 0;
    const int i = ModuleIndex(y), above = ModuleIndex(y - 1);
    // Both rows are in one module row, or both are in the quiet zone.
    if (i == above) return true;
    // Example: with origin 50 and 12 pixels per module, y = 62 starts module row 1 with row 0
    // above, so sameTemplate_[1] decides; y = 50 starts row 0 with the quiet row above, so
    // sameTemplate_[0] decides.
    if (i >= 0 && above == i - 1) return sameTemplate_[static_cast<size_t>(i)] != 0;  // the first row of module row i
    // The first quiet row below the symbol repeats the row above only when the last module row has
    // no dark module.
    if (i < 0 && above == n_ - 1) return sameTemplate_.empty() ? true : IsLightTemplate(n_ - 1);  // into the bottom quiet zone
    return false;
  }

  // Holds the whole size × size picture in memory, unlike the row-at-a-time path the PNG encoder
  // takes.
  RgbRaster Raster() const {
    RgbRaster raster;
    raster.width = raster.height = o_.size;
    raster.pixels.resize(static_cast<size_t>(o_.size) * o_.size * 3);
    for (int y = 0; y < o_.size; ++y) std::memcpy(raster.row(y), Row(y), static_cast<size_t>(o_.size) * 3);
    return raster;
  }

 private:
  // The module row of pixel row y, or -1 in the quiet zone.
  int ModuleIndex(int y) const {
    // Integer division: rows above the origin and rows past the last module row both give -1.
    const int i = (y - layout_.originY) >= 0 ? (y - layout_.originY) / s_ : -1;
    return i < n_ ? i : -1;
  }
  const uint8_t* ModuleRow(int y) const {
    const int i = ModuleIndex(y);
    return i < 0 ? light_.row(0) : templates_.row(i);
  }
  bool IsLightTemplate(int i) const {
    return std::memcmp(templates_.row(i), light_.row(0), static_cast<size_t>(o_.size) * 3) == 0;
  }

  const CodeParts& parts_;
  const OutputOptions& o_;
  int n_ = 0, s_ = 0;
  PrintLayout layout_;
  RgbRaster light_, templates_, band_;
  std::vector<uint8_t> sameTemplate_;  // row i's template equals row i - 1's (row 0: the light row)
  int bandBegin_ = 0, bandEnd_ = 0;
};

// Lower-case #rrggbb, used in the SVG and in messages.
std::string Hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// Standard base64 with = padding: a last group of one byte gives two digits and ==, a last group
// of two bytes gives three digits and =.
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t b0 = static_cast<uint8_t>(bytes[i]);
    const uint32_t b1 = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    const uint32_t b2 = i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// The SVG: the light ground, the dark modules as one stroked path of horizontal runs (each
// module row a line one module thick through the row's middle), the overlays as PNG pictures.
std::string EncodeSvg(const CodeParts& parts, const OutputOptions& o, const PrintLayout& layout) {
  // Example: row 2 dark at modules 3 to 5 and 8 gives M3 2.5h3m2 0h1, an absolute move for the
  // row's first run and relative moves after it.
  const int n = parts.modules.size, size = o.size, s = layout.modulePixels;
  std::string d;
  for (int y = 0; y < n; ++y) {
    int pen = -1;  // where the last run of this row ended; -1 before the first
    for (int x = 0; x < n;) {
      if (!parts.modules.at(x, y)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < n && parts.modules.at(end, y)) ++end;
      // to_string(y) followed by .5 puts the line through the middle of module row y.
      if (pen < 0) d += "M" + std::to_string(x) + " " + std::to_string(y) + ".5";
      else d += "m" + std::to_string(x - pen) + " 0";
      d += "h" + std::to_string(end - x);
      pen = end;
      x = end;
    }
  }
  const std::string side = std::to_string(size);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + side + "\" height=\"" + side +
                    "\" viewBox=\"0 0 " + side + " " + side + "\">\n";
  svg += "<rect width=\"" + side + "\" height=\"" + side + "\" fill=\"" + Hex(o.light) + "\"/>\n";
  // Path coordinates are in modules: scale(s) makes one unit s pixels, so stroke-width 1 covers
  // exactly one module row.
  svg += "<path transform=\"translate(" + std::to_string(layout.originX) + " " + std::to_string(layout.originY) +
         ") scale(" + std::to_string(s) + ")\" fill=\"none\" stroke=\"" + Hex(o.dark) + "\" stroke-width=\"1\" d=\"" + d +
         "\"/>\n";
  for (const CodeOverlay& overlay : parts.overlays) {
    // The picture at its own size, scaled by the viewer (a few kilobytes for the built-in
    // logos); one larger than its place is reduced to the place's size first.
    const Placed p = PlaceOverlay(parts, overlay, layout.originX, layout.originY, s);
    // A picture no larger than its place is embedded at its own size and stretched by the viewer,
    // since preserveAspectRatio is none; the test compares pixel counts, not each side.
    const int w = std::max(1, p.x1 - p.x0), h = std::max(1, p.y1 - p.y0);
    const bool reduce = int64_t{overlay.picture->width} * overlay.picture->height > int64_t{w} * h;
    std::string png;
    EncodePngRgba(reduce ? ScalePicture(*overlay.picture, w, h) : *overlay.picture, png);
    svg += "<image x=\"" + std::to_string(p.x0) + "\" y=\"" + std::to_string(p.y0) + "\" width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64," + Base64(png) + "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

// Terminal text: two module rows per line. utf8 draws the light modules (the terminal's text
// colour on its dark ground); ansi gives both halves of every cell their colours.
std::string EncodeTerminal(const CodeParts& parts, const OutputOptions& o, bool ansi) {
  // side counts the margin on both sides; dark shifts coordinates back into the matrix and treats
  // the margin as light.
  const int n = parts.modules.size, m = o.margin, side = n + 2 * m;
  auto dark = [&](int x, int y) {
    x -= m;
    y -= m;
    return x >= 0 && y >= 0 && x < n && y < n && parts.modules.at(x, y);
  };
  auto colour = [](Rgb c, bool ground) {
    return "\x1b[" + std::string(ground ? "48" : "38") + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
  };
  std::string out;
  for (int y = 0; y < side; y += 2) {
    if (ansi) {
      // Escape codes are written only when a colour changes; both start at -1 on each line because
      // the line ends with a reset.
      int fg = -1, bg = -1;  // colours set on this line: 0 light, 1 dark, 2 the terminal's (bg only)
      for (int x = 0; x < side; ++x) {
        const int top = dark(x, y) ? 1 : 0;
        // With an odd side the last line has no lower module row, and its lower halves are left in
        // the terminal's own ground.
        const int bottom = y + 1 < side ? (dark(x, y + 1) ? 1 : 0) : 2;
        if (top != fg) out += colour(top ? o.dark : o.light, false);
        if (bottom != bg) out += bottom == 2 ? std::string("\x1b[49m") : colour(bottom ? o.dark : o.light, true);
        fg = top;
        bg = bottom;
        out += "\xe2\x96\x80";  // upper half block: top in the text colour, bottom in the ground
      }
      out += "\x1b[0m\n";
    } else {
      for (int x = 0; x < side; ++x) {
        // Here true means light, since the light modules are the ones drawn: both light give a
        // full block, top only an upper half, bottom only a lower half, neither a space. A missing
        // last lower row counts as dark.
        const bool top = !dark(x, y), bottom = y + 1 < side && !dark(x, y + 1);
        out += top && bottom ? "\xe2\x96\x88" : top ? "\xe2\x96\x80" : bottom ? "\xe2\x96\x84" : " ";
      }
      out += "\n";
    }
  }
  return out;
}

// Gamma-decodes one sRGB channel to linear light, from 0 to 1.
double Linear(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance: 0 for black, 1 for white.
double Luminance(Rgb c) { return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b); }

}  // namespace

// Level 0 and out-of-range levels search versions 7 to 15; levels 1 up to kLevelCount - 1 search
// versions 7 to 20.
VersionRange WindowVersionRange(int level) {
  if (level < 1 || level >= kLevelCount) return {7, 15};
  return {7, 20};
}

// Versions 16 to 20 get a fixed scale of 2.0; all others take VersionScale's.
double BoxScale(int version) { return version >= 16 && version <= 20 ? 2.0 : VersionScale(version); }

// One letter, either case: L, M, Q and H become 0 to 3. Anything empty, longer or unknown fails
// and leaves level unchanged.
bool LevelFromName(std::string_view name, int& level) {
  static const char kNames[] = "LMQH";
  if (name.size() != 1) return false;
  for (int i = 0; i < kLevelCount; ++i)
    if (name[0] == kNames[i] || name[0] == Lower(kNames[i])) {
      level = i;
      return true;
    }
  return false;
}

// Out-of-range levels print as L instead of indexing past the string.
char LevelName(int level) { return level >= 0 && level < kLevelCount ? "LMQH"[level] : 'L'; }

const RgbaPicture& BuiltInLogoPicture(BuiltInLogo logo) {
  // Built on the first call and kept for the whole program; a logo whose data FindLogoData does
  // not find stays an empty picture.
  static const auto kPictures = [] {
    std::array<RgbaPicture, 4> pictures;
    for (int i = 0; i < 4; ++i) {
      const LogoData* data = FindLogoData(ResourceName(static_cast<BuiltInLogo>(i)));
      if (!data) continue;
      pictures[static_cast<size_t>(i)].width = data->width;
      pictures[static_cast<size_t>(i)].height = data->height;
      pictures[static_cast<size_t>(i)].pixels.assign(data->rgba, data->rgba + static_cast<size_t>(data->width) * data->height * 4);
    }
    return pictures;
  }();
  return kPictures[static_cast<size_t>(logo)];
}

CodeOverlay BuiltInLogoOverlay(BuiltInLogo logo) {
  // The pictures live as long as the program: the overlay shares them without copying.
  const RgbaPicture& picture = BuiltInLogoPicture(logo);
  // The no-op deleter leaves the static picture alone when the last copy of the overlay goes.
  std::shared_ptr<const RgbaPicture> shared(&picture, [](const RgbaPicture*) {});
  return logo == BuiltInLogo::Banner ? CodeOverlay{shared, 46, 89} : CodeOverlay{shared, 89, 89};
}

bool BuiltInLogoFromName(std::string_view name, BuiltInLogo& logo) {
  // Lower-case names only; on failure logo is left unchanged.
  if (name == "banner") logo = BuiltInLogo::Banner;
  else if (name == "wechat") logo = BuiltInLogo::WeChat;
  else if (name == "qq") logo = BuiltInLogo::QQ;
  else if (name == "alipay") logo = BuiltInLogo::Alipay;
  else return false;
  return true;
}

// parts is reset first, so on failure it carries the text and level with version 0, which the
// encoders read as no code.
bool MakeCodeParts(std::string_view text, int level, VersionRange range, CodeParts& parts) {
  parts = CodeParts{};
  parts.text.assign(text);
  parts.level = level;
  if (text.empty()) return false;
  // The encoder keeps its fixed working arrays inside the object: too large for the stack.
  auto coder = std::make_unique<TQRCoder>();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Versions are tried in ascending order, so the smallest version in the range that MakeMatrix
  // accepts wins; a size of 0 moves on to the next.
  for (int v = range.first; v <= range.last; ++v) {
    const int size = coder->MakeMatrix(bytes, v, level);
    if (size == 0) continue;
    parts.version = v;
    parts.modules.size = size;
    parts.modules.dark.resize(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        parts.modules.dark[static_cast<size_t>(y) * size + x] = coder->SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    return true;
  }
  return false;
}

RgbRaster RenderModules(const ModuleMatrix& modules, double f, Rgb dark, Rgb light) {
  const int n = modules.size;
  // 177 is the side of the largest QR version, and !(f > 0) also rejects NaN; either case gives an
  // empty raster.
  if (n < 1 || n > 177 || !(f > 0)) return {};
  const int side = BitmapSide(n, f);
  RgbRaster raster(side, side, light);
  std::vector<int> edge(static_cast<size_t>(n) + 1);
  // edge[k] is the pixel where module k starts, counting the quiet modules before it; edge[n]
  // closes the last module.
  for (int k = 0; k <= n; ++k) edge[static_cast<size_t>(k)] = ScaledEdge(k + kQuietModules, f);
  for (int i = 0; i < n; ++i) {
    const int y0 = edge[static_cast<size_t>(i)];
    bool any = false;
    for (int j = 0; j < n; ++j) {
      if (!modules.at(j, i)) continue;
      raster.FillRect(edge[static_cast<size_t>(j)], y0, edge[static_cast<size_t>(j) + 1], y0 + 1, dark);
      any = true;
    }
    if (!any) continue;
    // Only the first pixel row of a module row is drawn and the rest copy it; rows with no dark
    // module keep the light ground.
    for (int y = y0 + 1; y < edge[static_cast<size_t>(i) + 1]; ++y)
      std::memcpy(raster.row(y), raster.row(y0), static_cast<size_t>(side) * 3);
  }
  return raster;
}

// Exact lower-case names, as CodeFormatName gives them.
bool CodeFormatFromName(std::string_view name, CodeFormat& format) {
  static const CodeFormat kAll[] = {CodeFormat::Jpeg, CodeFormat::Png, CodeFormat::Svg, CodeFormat::Utf8, CodeFormat::Ansi};
  for (CodeFormat f : kAll)
    if (name == CodeFormatName(f)) {
      format = f;
      return true;
    }
  return false;
}

const char* CodeFormatName(CodeFormat format) {
  switch (format) {
    case CodeFormat::Jpeg: return "jpeg";
    case CodeFormat::Png: return "png";
    case CodeFormat::Svg: return "svg";
    case CodeFormat::Utf8: return "utf8";
    case CodeFormat::Ansi: return "ansi";
  }
  return "";
}

// The extension counts only after the last slash and ignores case: photo.PNG is PNG, dir.v2/code
// is JPEG, and anything unknown is JPEG.
CodeFormat CodeFormatFromPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return CodeFormat::Jpeg;
  const std::string ext = LowerCase(path.substr(dot));
  if (ext == ".png") return CodeFormat::Png;
  if (ext == ".svg") return CodeFormat::Svg;
  return CodeFormat::Jpeg;
}

// Integer division, so 0 when the size cannot give each module a whole pixel; non-positive spans
// or sizes also give 0.
int PrintModulePixels(int modules, int margin, int size) {
  const int span = modules + 2 * margin;
  return span > 0 && size > 0 ? size / span : 0;
}

// The symbol's bitmap is centred in the 216-pixel box and clipped when wider, and overlays are
// then blended in box coordinates. With version 0 the box holds only the light ground and the
// overlays.
RgbRaster ComposeBoxRaster(const CodeParts& parts, Rgb dark, Rgb light) {
  RgbRaster box(kBox, kBox, light);
  if (parts.version != 0) {
    const RgbRaster bitmap = RenderModules(parts.modules, BoxScale(parts.version), dark, light);
    const int offset = (kBox - bitmap.width) / 2;  // C++ division truncates toward zero, as BoxOffset
    for (int y = 0; y < kBox; ++y) {
      const int by = y - offset;
      if (by < 0 || by >= bitmap.height) continue;
      const int x0 = std::max(0, offset), x1 = std::min(kBox, offset + bitmap.width);
      if (x0 < x1) std::memcpy(box.row(y) + x0 * 3, bitmap.row(by) + (x0 - offset) * 3, static_cast<size_t>(x1 - x0) * 3);
    }
  }
  for (const CodeOverlay& overlay : parts.overlays)
    if (overlay.picture) BlendOver(box, *overlay.picture, overlay.x, overlay.y);
  return box;
}

// An empty raster when there is no code or when the size gives no whole pixel per module.
RgbRaster RenderPrintRaster(const CodeParts& parts, const OutputOptions& o) {
  const int n = parts.modules.size;
  if (parts.version == 0 || n < 1 || o.margin < 0 || PrintModulePixels(n, o.margin, o.size) < 1) return {};
  return PrintRows(parts, o).Raster();
}

PictureError EncodeCodePicture(const CodeParts& parts, CodeFormat format, const OutputOptions& o, std::string& out) {
  using Kind = PictureError::Kind;
  out.clear();
  // These checks apply to every format, even though JPEG uses neither size nor margin.
  if (parts.version == 0) return {Kind::BadInput, "there is no code to save", {}};
  if (o.margin < 0 || o.margin > 100) return {Kind::BadInput, "the margin must be 0 to 100 modules", {}};
  const int n = parts.modules.size;
  switch (format) {
    // JPEG is always the window's 216-pixel box, whatever o.size asks for.
    case CodeFormat::Jpeg: {
      std::string error;
      if (!EncodeJpegRaster(ComposeBoxRaster(parts, o.dark, o.light), o.jpegQuality, out, error))
        return {Kind::Internal, error, {}};
      return {};
    }
    case CodeFormat::Png:
    case CodeFormat::Svg: {
      // Only PNG and SVG use o.size, and it is limited to 20000 pixels.
      if (o.size > 20000) return {Kind::TooLarge, "the picture may be at most 20000 pixels wide", {}};
      if (PrintModulePixels(n, o.margin, o.size) < 1)
        return {Kind::BadInput,
                "a picture of " + std::to_string(o.size) + " pixels is too small for " + std::to_string(n + 2 * o.margin) +
                    " modules (with the margin); give at least that many pixels",
                {}};
      if (format == CodeFormat::Png) {
        const PrintRows rows(parts, o);
        // PrintRows supplies each row and whether it repeats the one above; the row pointers
        // belong to rows, which outlives the call.
        EncodePngRows(
            o.size, o.size, [&](int y) { return rows.Row(y); }, [&](int y) { return rows.SameAsAbove(y); }, out);
      }
      else out = EncodeSvg(parts, o, LayoutFor(n, o.margin, o.size));
      return {};
    }
    // Terminal text uses the margin but ignores size.
    case CodeFormat::Utf8: out = EncodeTerminal(parts, o, false); return {};
    case CodeFormat::Ansi: out = EncodeTerminal(parts, o, true); return {};
  }
  return {Kind::Internal, "unknown format", {}};
}

PictureError WriteCodePictureFile(const CodeParts& parts, const std::string& nativePath, CodeFormat format,
                                  const OutputOptions& options) {
  // Encoding runs inside WriteFileWith's callback, so the path is checked before any encoding, and
  // nothing is written if encoding fails.
  return WriteFileWith(nativePath, [&](std::string& bytes) { return EncodeCodePicture(parts, format, options, bytes); });
}

PictureError WriteFileAtomically(const std::string& nativePath, std::string_view bytes) {
  // The bytes are copied into the callback's buffer, which cannot fail, so only path and write
  // errors come back.
  return WriteFileWith(nativePath, [&](std::string& out) {
    out.assign(bytes);
    return PictureError{};
  });
}

// Ignores case: accepts #rgb or #rrggbb in hex, or one of the names below. Anything else, a bare #
// included, returns false and leaves colour unchanged.
bool ParseColour(std::string_view text, Rgb& colour) {
  const std::string t = LowerCase(text);
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (!t.empty() && t[0] == '#') {
    std::vector<int> d;
    for (size_t i = 1; i < t.size(); ++i) {
      if (hex(t[i]) < 0) return false;
      d.push_back(hex(t[i]));
    }
    // The short form repeats each digit: #f80 gives 255, 136, 0.
    if (d.size() == 3) colour = {uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17)};
    else if (d.size() == 6) colour = {uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5])};
    else return false;
    return true;
  }
  struct Named {
    const char* name;
    Rgb colour;
  };
  static const Named kNames[] = {
      {"black", {0, 0, 0}},        {"white", {255, 255, 255}},   {"red", {255, 0, 0}},
      {"green", {0, 128, 0}},      {"blue", {0, 0, 255}},        {"navy", {0, 0, 128}},
      {"maroon", {128, 0, 0}},     {"darkgreen", {0, 100, 0}},   {"purple", {128, 0, 128}},
      {"gray", {128, 128, 128}},   {"grey", {128, 128, 128}},    {"darkgray", {169, 169, 169}},
      {"darkgrey", {169, 169, 169}}, {"yellow", {255, 255, 0}},  {"orange", {255, 165, 0}},
  };
  for (const Named& n : kNames)
    if (t == n.name) {
      colour = n.colour;
      return true;
    }
  return false;
}

// Ranges from 1 for equal luminances up to 21 for black on white, which is (1 + 0.05) / (0 +
// 0.05).
double ContrastRatio(Rgb a, Rgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Empty when the pair is usable. Inverted colours are reported before low contrast, so a
// light-on-dark pair is refused even at high contrast.
std::string ColourProblem(Rgb dark, Rgb light) {
  if (Luminance(dark) > Luminance(light))
    return "the code colour " + Hex(dark) + " is lighter than the background " + Hex(light) +
           "; readers need dark modules on a light ground (swap --fg and --bg)";
  const double ratio = ContrastRatio(dark, light);
  if (ratio < 3) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the contrast between %s and %s is %.2f:1, too low for readers (at least 3:1 is needed)",
                  Hex(dark).c_str(), Hex(light).c_str(), ratio);
    return text;
  }
  return {};
}

}  // namespace tessaro
