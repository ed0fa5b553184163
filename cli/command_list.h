#pragma once
// The commands of tessaro-qr. Each is its own program, tessaro-qr-<name> (cmd_<name>.cpp), so a
// command loads only the libraries it uses; the front (main.cpp) lists them and runs the one asked for.
#include <string_view>

namespace tessaro::cli {

struct CommandEntry {
  std::string_view name;
  std::string_view summary;  // one line for the front's --help
};

inline constexpr CommandEntry kCommands[] = {
    {"encode", "write the QR code of a text: the window's 216 x 216 JPEG, or PNG, SVG, terminal text"},
    {"batch", "write one picture per row of a CSV file, on every core"},
    {"matrix", "print the modules of one QR symbol at a chosen version and level"},
    {"decode", "read the barcodes in picture files, at picture URLs or on standard input"},
    {"shorten", "shorten a web address through the URL-shortening service"},
};

}  // namespace tessaro::cli
