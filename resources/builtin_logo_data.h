#pragma once
// The built-in logos as straight-alpha RGBA arrays, decoded at build time by tessaro-logo-table
// from the same PNG files Qt embeds ("BGPNG", "WXPNG", "QQPNG", "ZFBPNG"). No Qt.
#include <string_view>

namespace tessaro {

struct LogoData {
  const char* name;
  int width;
  int height;
  const unsigned char* rgba;  // width * height * 4 bytes, rows top first
};

// The logo of a resource name, or null.
const LogoData* FindLogoData(std::string_view name);

}  // namespace tessaro
