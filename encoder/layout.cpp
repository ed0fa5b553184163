// Symbol layout: function patterns, the two-column zigzag placement of the codeword bits,
// and the format, dark-module and version information written after the mask is chosen.
#include <cstring>

#include "encoder/QRCoder.h"

namespace {

// Module bytes: 6 = function, dark; 4 = function, light.
constexpr uint8_t FinderPattern[7][7] = {
    {6, 6, 6, 6, 6, 6, 6}, {6, 4, 4, 4, 4, 4, 6}, {6, 4, 6, 6, 6, 4, 6}, {6, 4, 6, 6, 6, 4, 6},
    {6, 4, 6, 6, 6, 4, 6}, {6, 4, 4, 4, 4, 4, 6}, {6, 6, 6, 6, 6, 6, 6},
};

constexpr uint8_t AlignPattern[5][5] = {
    {6, 6, 6, 6, 6}, {6, 4, 4, 4, 6}, {6, 4, 6, 4, 6}, {6, 4, 4, 4, 6}, {6, 6, 6, 6, 6},
};

struct Pos {
  int8_t row;
  int8_t col;
};

// Entry i of a copy holds bit i of the format word; a negative coordinate v means n + v.
constexpr Pos FormatPositions[2][15] = {
    {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
     {-7, 8}, {-6, 8}, {-5, 8}, {-4, 8}, {-3, 8}, {-2, 8}, {-1, 8}},
    {{8, -1}, {8, -2}, {8, -3}, {8, -4}, {8, -5}, {8, -6}, {8, -7}, {8, -8},
     {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}},
};

constexpr Pos DarkModulePos = {-8, 8};

// Bit i of the version word: above the bottom-left finder and left of the top-right one.
struct VersionPosTable {
  Pos pos[2][18];
};
constexpr VersionPosTable VersionPositions = [] {
  VersionPosTable t{};
  for (int i = 0; i < 18; ++i) {
    t.pos[0][i] = {static_cast<int8_t>(-11 + i % 3), static_cast<int8_t>(i / 3)};
    t.pos[1][i] = {static_cast<int8_t>(i / 3), static_cast<int8_t>(-11 + i % 3)};
  }
  return t;
}();

// 18-bit version information (version number and BCH(18, 6) check bits), -1 below version 7.
constexpr int32_t VersionWords[41] = {-1, -1, -1, -1, -1, -1, -1, 0x07C94, 0x085BC, 0x09A99, 0x0A4D3, 0x0BBF6, 0x0C762, 0x0D847, 0x0E60D, 0x0F928, 0x10B78, 0x1145D, 0x12A17, 0x13532, 0x149A6, 0x15683, 0x168C9, 0x177EC, 0x18EC4, 0x191E1, 0x1AFAB, 0x1B08E, 0x1CC1A, 0x1D33F, 0x1ED75, 0x1F250, 0x209D5, 0x216F0, 0x228BA, 0x2379F, 0x24B0B, 0x2542E, 0x26A64, 0x27541, 0x28C69};

inline int Wrap(int v, int n) { return (v + n) % n; }

}  // namespace

void TQRCoder::DrawFunctionPatterns() {
  const TQRVersion& ver = Current();
  const int n = ver.modules;
  // Everything outside the square last drawn is already 0.
  for (int r = 0; r < cleanside; ++r) std::memset(symbol[r], 0, static_cast<size_t>(cleanside));
  cleanside = n;

  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) {
      symbol[r][c] = FinderPattern[r][c];
      symbol[r][n - 1 - c] = FinderPattern[r][c];
      symbol[n - 1 - r][c] = FinderPattern[r][c];
    }
  for (int i = 0; i < 8; ++i) {
    symbol[i][7] = kFunction;
    symbol[7][i] = kFunction;
    symbol[i][n - 8] = kFunction;
    symbol[n - 8][i] = kFunction;
    symbol[n - 1 - i][7] = kFunction;
    symbol[7][n - 1 - i] = kFunction;
  }
  for (int ia = 0; ia < ver.aligncount; ++ia)
    for (int ib = 0; ib < ver.aligncount; ++ib) {
      const int a = ver.aligncoords[ia];
      const int b = ver.aligncoords[ib];
      if (symbol[a][b] & kFunction) continue;  // a finder pattern is there
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) symbol[a - 2 + r][b - 2 + c] = AlignPattern[r][c];
    }
  for (int d = 7; d <= n - 9; ++d) {
    const uint8_t v = (d % 2 == 0) ? (kFunction | kDark) : kFunction;
    symbol[d][6] = v;
    symbol[6][d] = v;
  }
  for (const auto& copy : FormatPositions)
    for (const Pos& p : copy) symbol[Wrap(p.row, n)][Wrap(p.col, n)] |= kFunction;
  symbol[Wrap(DarkModulePos.row, n)][Wrap(DarkModulePos.col, n)] |= kFunction;
  if (VersionWords[FVersion] != -1)
    for (const auto& copy : VersionPositions.pos)
      for (const Pos& p : copy) symbol[Wrap(p.row, n)][Wrap(p.col, n)] |= kFunction;
}

void TQRCoder::PlaceCodewords() {
  // The module walk (reference form: NextModule) written as loops over the column pairs: right module before
  // left, upwards in the first pair, turning at each edge, column 6 skipped. The walk runs
  // on over the remainder modules, which get no data bit.
  const int n = Current().modules;
  const int total = Current().totalwords * 8;
  int idx = 0;
  bool up = true;
  auto bit = [this, total](int i) {
    return static_cast<uint8_t>(i < total ? (codeword[i >> 3] >> (7 - (i & 7))) & 1 : 0);
  };
  for (int right = n - 1; right >= 1; right -= 2, up = !up) {
    if (right == 6) right = 5;
    for (int step = 0; step < n; ++step) {
      uint8_t* m = &symbol[up ? n - 1 - step : step][right];
      if (!(m[0] & kFunction)) m[0] = static_cast<uint8_t>(m[0] | bit(idx++));
      if (!(m[-1] & kFunction)) m[-1] = static_cast<uint8_t>(m[-1] | bit(idx++));
    }
  }
}

void TQRCoder::DrawFormatInfo() {
  const int n = Current().modules;
  const uint32_t f = (static_cast<uint32_t>(FEclevel ^ 1) << 3) | static_cast<uint32_t>(FMasktype);
  uint32_t r = f << 10;
  for (int b = 14; b >= 10; --b)
    if (r & (1u << b)) r ^= 0x537u << (b - 10);
  const uint32_t w = ((f << 10) + r) ^ 0x5412u;
  for (const auto& copy : FormatPositions)
    for (int i = 0; i < 15; ++i)
      if (w & (1u << i)) symbol[Wrap(copy[i].row, n)][Wrap(copy[i].col, n)] |= kDark;
  symbol[Wrap(DarkModulePos.row, n)][Wrap(DarkModulePos.col, n)] |= kDark;
  const int32_t v = VersionWords[FVersion];
  if (v != -1)
    for (const auto& copy : VersionPositions.pos)
      for (int i = 0; i < 18; ++i)
        if (v & (1 << i)) symbol[Wrap(copy[i].row, n)][Wrap(copy[i].col, n)] |= kDark;
}
