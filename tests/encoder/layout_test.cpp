// Function patterns, codeword placement, format and version information.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "qrcoder_access.h"
#include "test_util.h"

namespace {

using A = TQRCoderTestAccess;
using enc_test::Bytes;

// Counts modules of the n × n symbol without flag 4, the function-module flag, as the walk test
// below also asserts.
int FreeModules(TQRCoder& q, int n) {
  int free = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) free += (A::Module(q, r, c) & 4) == 0;
  return free;
}

TEST(Layout, FreeModulesHoldTheCodewordsAndRemainderBits) {
  auto q = std::make_unique<TQRCoder>();
  for (int version = 1; version <= 40; ++version) {
    A::Prepare(*q, "x", version, 0);
    A::DrawFunctionPatterns(*q);
    const TQRVersion& v = A::Record(*q, version);
    // Free modules must equal the codeword bits plus the remainder bits for every version.
    EXPECT_EQ(FreeModules(*q, v.modules), v.totalwords * 8 + v.remainder) << "version " << version;
    // Nothing outside the symbol's square.
    for (int r = 0; r < 177; ++r)
      for (int c = 0; c < 177; ++c)
        if (r >= v.modules || c >= v.modules) {
          // The buffer is 177 square, the version 40 size; modules outside the current symbol must
          // stay zero.
          ASSERT_EQ(A::Module(*q, r, c), 0);
        }
  }
  A::Prepare(*q, "x", 1, 0);
  A::DrawFunctionPatterns(*q);
  // Version 1 has 441 modules, with 26 codewords × 8 = 208 free and no remainder; version 2 has 44
  // × 8 + 7 = 359.
  EXPECT_EQ(FreeModules(*q, 21), 208);
  A::Prepare(*q, "x", 2, 0);
  A::DrawFunctionPatterns(*q);
  EXPECT_EQ(FreeModules(*q, 25), 359);
}

// Module bytes of an alignment pattern centred at (row, col): 6 ring, 4 ring, 6 centre.
bool IsAlignmentAt(TQRCoder& q, int row, int col) {
  for (int dr = -2; dr <= 2; ++dr)
    for (int dc = -2; dc <= 2; ++dc) {
      const int ring = std::max(std::abs(dr), std::abs(dc));
      // 6 is the function flag 4 plus the dark flag 2.
      const uint8_t expected = ring == 1 ? 4 : 6;
      if (A::Module(q, row + dr, col + dc) != expected) return false;
    }
  return true;
}

TEST(Layout, AlignmentPatternsAndVersionArea) {
  auto q = std::make_unique<TQRCoder>();
  A::Prepare(*q, "x", 7, 0);
  A::DrawFunctionPatterns(*q);
  // Version 7 has 45 modules and centre coordinates 6, 22 and 38; of their nine crossings, the
  // three that land on finder patterns are left out.
  const std::set<std::pair<int, int>> centres = {{6, 22}, {22, 6}, {22, 22}, {22, 38}, {38, 22}, {38, 38}};
  // Every position from 2 to 42 is tested, so no pattern may appear anywhere but at the six
  // centres.
  for (int r = 2; r <= 42; ++r)
    for (int c = 2; c <= 42; ++c)
      EXPECT_EQ(IsAlignmentAt(*q, r, c), centres.count({r, c}) == 1) << r << "," << c;
  // Version information blocks are reserved from version 7 on.
  for (int i = 0; i < 18; ++i) {
    // Bit i of the 6 × 3 block sits at row n − 11 + i % 3, column i / 3 in the bottom-left copy,
    // and transposed in the top-right copy; 45 − 11 = 34.
    EXPECT_EQ(A::Module(*q, 45 - 11 + i % 3, i / 3), 4);
    EXPECT_EQ(A::Module(*q, i / 3, 45 - 11 + i % 3), 4);
  }
  // Version 6 has 41 modules, one alignment pattern at (34, 34) and no version blocks.
  A::Prepare(*q, "x", 6, 0);
  A::DrawFunctionPatterns(*q);
  for (int r = 2; r <= 38; ++r)
    for (int c = 2; c <= 38; ++c) EXPECT_EQ(IsAlignmentAt(*q, r, c), r == 34 && c == 34) << r << "," << c;
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(A::Module(*q, 41 - 11 + i % 3, i / 3) & 4, 0);
    EXPECT_EQ(A::Module(*q, i / 3, 41 - 11 + i % 3) & 4, 0);
  }
}

TEST(Layout, FirstBitsOfTheWalk) {
  auto q = std::make_unique<TQRCoder>();
  struct Case {
    int version, bit, row, col;  // row, col counted from the bottom-right corner
  };
  // Bit 0 is the bottom-right module and bit 1 its left neighbour, then the walk moves up a row;
  // bit 7 ends at row 3 from the bottom, one column in from the edge.
  const Case cases[] = {{1, 0, 0, 0}, {1, 1, 0, 1}, {1, 2, 1, 0}, {1, 3, 1, 1}, {1, 7, 3, 1},
                        {7, 0, 0, 0}, {7, 1, 0, 1}, {7, 2, 1, 0}, {40, 2, 1, 0}};
  for (const Case& c : cases) {
    A::Prepare(*q, "x", c.version, 0);
    A::DrawFunctionPatterns(*q);
    auto cw = A::Codeword(*q);
    std::fill(cw.begin(), cw.end(), 0);
    // 0x80 >> (bit % 8) picks the bit within its byte, most significant first, so exactly one
    // module gets data bit 1.
    cw[c.bit / 8] = static_cast<uint8_t>(0x80 >> (c.bit % 8));
    A::PlaceCodewords(*q);
    const int n = A::Record(*q, c.version).modules;
    std::vector<std::pair<int, int>> set;
    for (int r = 0; r < n; ++r)
      for (int col = 0; col < n; ++col)
        if (A::Module(*q, r, col) & 1) set.emplace_back(r, col);
    EXPECT_EQ(set, (std::vector<std::pair<int, int>>{{n - 1 - c.row, n - 1 - c.col}}))
        << "version " << c.version << " bit " << c.bit;
  }
}

// PlaceCodewords against a replay of the walk one NextModule at a time; the modules that
// the walk reaches after the last codeword bit (the remainder bits) keep data bit 0.
TEST(Layout, PlacementFollowsTheWalk) {
  auto q = std::make_unique<TQRCoder>();
  std::mt19937 rng(3);
  for (int version = 1; version <= 40; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    A::Prepare(*q, "x", version, 0);
    A::DrawFunctionPatterns(*q);
    const TQRVersion& v = A::Record(*q, version);
    const int n = v.modules;
    auto cw = A::Codeword(*q);
    // Random bytes in every codeword slot, so both bit values appear along the walk.
    for (auto& b : cw) b = static_cast<uint8_t>(rng());
    A::PlaceCodewords(*q);
    std::vector<uint8_t> placed(n * n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) placed[r * n + c] = A::Module(*q, r, c) & 1;

    A::StartWalk(*q);
    // The walk starts at the bottom-right module; each Step gives the next position.
    std::vector<std::pair<int, int>> walk = {{n - 1, n - 1}};
    // The number of modules on the walk, 359 for version 2.
    const int free = v.totalwords * 8 + v.remainder;
    for (int i = 1; i < free; ++i) walk.push_back(A::Step(*q));
    std::set<std::pair<int, int>> distinct(walk.begin(), walk.end());
    EXPECT_EQ(static_cast<int>(distinct.size()), free) << "the walk visits each free module once";
    for (int i = 0; i < free; ++i) {
      const auto [r, c] = walk[i];
      ASSERT_EQ(A::Module(*q, r, c) & 4, 0) << "walk on a function module";
      // Column 6, the vertical timing column, is never on the walk.
      ASSERT_NE(c, 6);
      // Bit i of the walk is bit 7 − i % 8 of codeword i / 8.
      const int expected = i < v.totalwords * 8 ? (cw[i / 8] >> (7 - i % 8)) & 1 : 0;
      ASSERT_EQ(placed[r * n + c], expected) << "bit " << i << " at " << r << "," << c;
    }
  }
}

// Reads the 15 format bits of one copy, bit i from its position.
uint32_t ReadFormat(const TQRCoder& q, int copy, int n) {
  // Copy 1 runs down column 8, skipping row 6, then over the bottom seven rows. Copy 2 runs along
  // row 8 from the right edge, then over columns 7 and 5 down to 0, skipping column 6. Negative
  // entries count from the far edge.
  static constexpr int kCopy1Rows[15] = {0, 1, 2, 3, 4, 5, 7, 8, -7, -6, -5, -4, -3, -2, -1};
  static constexpr int kCopy2Cols[15] = {-1, -2, -3, -4, -5, -6, -7, -8, 7, 5, 4, 3, 2, 1, 0};
  uint32_t w = 0;
  for (int i = 0; i < 15; ++i) {
    int r = copy == 0 ? kCopy1Rows[i] : 8;
    int c = copy == 0 ? 8 : kCopy2Cols[i];
    // (r + n) % n turns −7 into n − 7 and leaves 0..8 as they are.
    r = (r + n) % n;
    c = (c + n) % n;
    // SymbolPoint takes the column first, then the row.
    if (q.SymbolPoint(static_cast<uint16_t>(c), static_cast<uint16_t>(r))) w |= 1u << i;
  }
  return w;
}

uint32_t ReadVersion(const TQRCoder& q, int copy, int n) {
  uint32_t w = 0;
  for (int i = 0; i < 18; ++i) {
    // Copy 0 is the bottom-left block, copy 1 the transposed top-right block.
    const int r = copy == 0 ? n - 11 + i % 3 : i / 3;
    const int c = copy == 0 ? i / 3 : n - 11 + i % 3;
    if (q.SymbolPoint(static_cast<uint16_t>(c), static_cast<uint16_t>(r))) w |= 1u << i;
  }
  return w;
}

TEST(FormatInfo, WordsOfAnnexC) {
  struct Case {
    int level, mask;
    uint32_t word;
  };
  const Case cases[] = {{0, 0, 0x77C4}, {1, 0, 0x5412}, {2, 0, 0x355F}, {3, 0, 0x1689},
                        {0, 2, 0x7DAA}, {0, 4, 0x662F}, {1, 7, 0x4AA0}};
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases)
    for (int version : {1, 7, 40}) {
      A::Prepare(*q, "x", version, c.level);
      A::DrawFunctionPatterns(*q);
      A::SetMask(*q, c.mask);
      A::DrawFormatInfo(*q);
      const int n = 17 + 4 * version;
      EXPECT_EQ(ReadFormat(*q, 0, n), c.word) << "level " << c.level << " mask " << c.mask;
      EXPECT_EQ(ReadFormat(*q, 1, n), c.word) << "level " << c.level << " mask " << c.mask;
      // The dark module at column 8, row n − 8 must be set whatever the level and mask.
      EXPECT_TRUE(q->SymbolPoint(8, static_cast<uint16_t>(n - 8))) << "dark module";
    }
}

// All 32 format words: the level indicator and mask in the top five bits (after the XOR
// with 5412 hex), and any two words at least 7 bits apart, the distance of the BCH code.
TEST(FormatInfo, AllWordsFormTheBchCode) {
  auto q = std::make_unique<TQRCoder>();
  std::vector<uint32_t> words;
  for (int level = 0; level < 4; ++level)
    for (int mask = 0; mask < 8; ++mask) {
      A::Prepare(*q, "x", 2, level);
      A::DrawFunctionPatterns(*q);
      A::SetMask(*q, mask);
      A::DrawFormatInfo(*q);
      const uint32_t w = ReadFormat(*q, 0, 25);
      EXPECT_EQ(ReadFormat(*q, 1, 25), w);
      // The level indicator is level XOR 1. Level 0 with mask 0 gives 77C4 ^ 5412 = 23D6 hex,
      // whose top five bits are 01000 = 1 << 3 | 0.
      const uint32_t indicator = static_cast<uint32_t>(level ^ 1);
      EXPECT_EQ((w ^ 0x5412) >> 10, indicator << 3 | static_cast<uint32_t>(mask));
      words.push_back(w);
    }
  // 32 words give 496 pairs, each compared.
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = i + 1; j < words.size(); ++j)
      EXPECT_GE(std::popcount(words[i] ^ words[j]), 7) << i << " vs " << j;
}

TEST(VersionInfo, WordsInBothBlocks) {
  struct Case {
    int version;
    uint32_t word;
  };
  const Case cases[] = {{7, 0x07C94}, {8, 0x085BC}, {9, 0x09A99}, {40, 0x28C69}};
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    A::Prepare(*q, "x", c.version, 0);
    A::DrawFunctionPatterns(*q);
    A::SetMask(*q, 0);
    A::DrawFormatInfo(*q);
    const int n = 17 + 4 * c.version;
    EXPECT_EQ(ReadVersion(*q, 0, n), c.word) << "version " << c.version;
    EXPECT_EQ(ReadVersion(*q, 1, n), c.word) << "version " << c.version;
  }
  // Every version from 7: the 6-bit version number, then BCH(18, 6) check bits of 1F25 hex.
  for (int version = 1; version <= 40; ++version) {
    A::Prepare(*q, "x", version, 0);
    A::DrawFunctionPatterns(*q);
    A::SetMask(*q, 0);
    A::DrawFormatInfo(*q);
    const int n = 17 + 4 * version;
    const uint32_t w = ReadVersion(*q, 0, n);
    EXPECT_EQ(ReadVersion(*q, 1, n), w);
    if (version < 7) {
      // Nothing drawn there: the bits read are data-area modules, still light.
      EXPECT_EQ(w, 0u) << "version " << version;
      continue;
    }
    // The top six bits hold the version: 07C94 hex >> 12 = 7.
    EXPECT_EQ(w >> 12, static_cast<uint32_t>(version));
    uint32_t r = w;
    // Long division by the generator 1F25 hex, from bit 17 down to bit 12; a zero remainder means
    // the 12 check bits fit the version.
    for (int b = 17; b >= 12; --b)
      if (r & (1u << b)) r ^= 0x1F25u << (b - 12);
    EXPECT_EQ(r, 0u) << "version " << version;
  }
}

}  // namespace
