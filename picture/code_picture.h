#pragma once
// A QR code as the parts every output is made from, and the outputs: the window's 216 x 216 box
// (its JPEG), a print-size PNG, SVG and terminal text. No Qt: tessaro-qr encode links this
// without Qt's GUI module; the window reaches it through picture/code_picture_qt.h.
//
// One write entry (WriteCodePictureFile) is used by the window and by tessaro-qr, so the same
// parts, format and options give the same bytes in both.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "picture/raster.h"

namespace tessaro {

// ---- the generate rule ---------------------------------------------------------------------

inline constexpr int kLevelCount = 4;  // levels 0..3 are L, M, Q, H

// The versions the window (and encode's JPEG) uses at a level: 7..15 at L, as always; 7..20 at
// M, Q and H (16..20 are drawn at 2 pixels per module, which keeps every module a whole number
// of pixels and a quiet zone of at least 4 modules inside the 216 box). A level outside 0..3
// is taken as L.
struct VersionRange {
  int first = 7;
  int last = 15;
};
VersionRange WindowVersionRange(int level);

// Pixels per module in the 216 box: VersionScale (picture/pixel_scale.h) for versions up to 15,
// 2 for 16 to 20.
double BoxScale(int version);

// "L", "M", "Q", "H" <-> 0..3; false for anything else (the letter in either case).
bool LevelFromName(std::string_view name, int& level);
char LevelName(int level);

// The dark and light modules of one symbol.
struct ModuleMatrix {
  int size = 0;               // modules per side; 0 for none
  std::vector<uint8_t> dark;  // size * size, row by row, 1 = dark
  bool at(int x, int y) const { return dark[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] != 0; }
};

// A picture over the code, placed as in the 216 x 216 box (top-left corner in box pixels, the
// picture at its own size). Writers of other sizes keep its place relative to the code.
enum class BuiltInLogo { Banner, WeChat, QQ, Alipay };
struct CodeOverlay {
  std::shared_ptr<const RgbaPicture> picture;  // never null in a CodeParts
  int x = 0;
  int y = 0;
};

// The built-in logos (decoded at build time from resources/*.png, the bytes Qt decodes) and
// their places: the banner's top-left corner at (46, 89), the 38 x 38 icons at (89, 89).
const RgbaPicture& BuiltInLogoPicture(BuiltInLogo logo);
CodeOverlay BuiltInLogoOverlay(BuiltInLogo logo);
// "banner", "wechat", "qq", "alipay" (as tessaro-qr names them); false for anything else.
bool BuiltInLogoFromName(std::string_view name, BuiltInLogo& logo);

// Everything an output is made from.
struct CodeParts {
  std::string text;   // the bytes encoded
  int level = 0;      // 0..3 = L, M, Q, H
  int version = 0;    // 0 when nothing was made
  ModuleMatrix modules;
  std::vector<CodeOverlay> overlays;  // bottom to top
};

// The generate rule: the first version of range that holds text at level. False (parts.version
// 0) for empty text or text too long for range.last. Overlays are left empty.
bool MakeCodeParts(std::string_view text, int level, VersionRange range, CodeParts& parts);

// The module matrix of the generate rule's bitmap (picture/qr_render.h): BitmapSide(size, f)
// square, light with dark modules at the pixel rule of picture/pixel_scale.h.
RgbRaster RenderModules(const ModuleMatrix& modules, double f, Rgb dark = kBlack, Rgb light = kWhite);

// ---- outputs ---------------------------------------------------------------------------------

enum class CodeFormat { Jpeg, Png, Svg, Utf8, Ansi };

// "jpeg", "png", "svg", "utf8", "ansi" <-> formats; false for any other name.
bool CodeFormatFromName(std::string_view name, CodeFormat& format);
const char* CodeFormatName(CodeFormat format);

// The format of a path by its extension, in any case: .png PNG, .svg SVG; .jpg/.jpeg, no
// extension or any other one: JPEG (what the window always saved). Terminal text is only ever
// asked for by name.
CodeFormat CodeFormatFromPath(std::string_view path);

struct OutputOptions {
  int jpegQuality = 80;  // 50..100 as the window's spin box keeps it
  int size = 1024;       // PNG (and the copied picture): the side in pixels
  int margin = 4;        // PNG, SVG, terminal: the quiet zone in modules (JPEG: the box as always)
  Rgb dark = kBlack;     // modules
  Rgb light = kWhite;    // quiet zone and light modules
};

// The largest whole number of pixels per module that fits size with the margin: floor(size /
// (modules + 2 * margin)); 0 when not even one pixel fits.
int PrintModulePixels(int modules, int margin, int size);

// The window's box: 216 x 216, the symbol drawn at BoxScale(version) and centred as the box
// shows it (its 15-module border cropped), the overlays blended from bottom to top, clipped to
// the box. What the window's JPEG holds.
RgbRaster ComposeBoxRaster(const CodeParts& parts, Rgb dark = kBlack, Rgb light = kWhite);

// The print picture (PNG, the copied picture): exactly size x size pixels. Every module is
// PrintModulePixels(...) pixels square; the quiet zone is margin modules plus the pixels left
// over, split between the sides (left and top get the smaller half). Each overlay keeps its
// place and size relative to the code as in the box, scaled with ScalePicture and blended.
// Empty when a module would be smaller than one pixel.
RgbRaster RenderPrintRaster(const CodeParts& parts, const OutputOptions& options);

// Why a picture could not be made or written. kind mirrors base/error.h's ErrorKind for the
// callers that map it (picture/code_picture_qt.h).
struct PictureError {
  enum class Kind { None, NotFound, NotAFile, Unwritable, TooLarge, BadInput, Internal };
  Kind kind = Kind::None;
  std::string detail;   // English, lower case ("the folder does not exist")
  std::string subject;  // the path concerned, may be empty
  bool ok() const { return kind == Kind::None; }
};

// The file's bytes for the parts in a format:
//   Jpeg: ComposeBoxRaster as baseline JPEG at options.jpegQuality (the window's file, byte for byte);
//   Png:  RenderPrintRaster, 8-bit RGB, no interlace, one IDAT;
//   Svg:  options.size pixels square, the layout of Png (modules on whole pixels at that size),
//         the dark modules as one path of horizontal runs, each overlay as a PNG data URI of the
//         picture at its own size (reduced to its place's size when larger), scaled by the viewer;
//   Utf8: two module rows per line in half blocks, light modules drawn (for light text on a dark
//         terminal), margin modules around;
//   Ansi: the same half blocks with 24-bit colours for both halves (any terminal).
PictureError EncodeCodePicture(const CodeParts& parts, CodeFormat format, const OutputOptions& options,
                               std::string& out);

// EncodeCodePicture written to nativePath (the path's bytes as the system takes them) whole or
// not at all: a temporary file beside it, flushed, renamed over it, the folder flushed. Only a
// missing or regular file is replaced; a symbolic link is written through and stays a link;
// a folder, FIFO, device or socket is refused (NotAFile) before anything is written. Errors:
// NotAFile, NotFound (missing folder or link target), Unwritable ("the disk is full" when it
// is), and EncodeCodePicture's; the path as subject.
PictureError WriteCodePictureFile(const CodeParts& parts, const std::string& nativePath, CodeFormat format,
                                  const OutputOptions& options);

// The same for bytes already made (what WriteCodePictureFile writes after encoding).
PictureError WriteFileAtomically(const std::string& nativePath, std::string_view bytes);

// ---- colours -------------------------------------------------------------------------------

// "#rgb", "#rrggbb" (either case) or a name: black, white, red, green, blue, navy, maroon,
// darkgreen, purple, gray/grey, darkgray/darkgrey, yellow, orange. False for anything else.
bool ParseColour(std::string_view text, Rgb& colour);

// WCAG 2 contrast ratio (1..21) between two colours.
double ContrastRatio(Rgb a, Rgb b);

// Why dark on light would not be read, or empty: dark lighter than light ("readers need dark
// modules on a light ground"), or a contrast ratio below 3.
std::string ColourProblem(Rgb dark, Rgb light);

}  // namespace tessaro
