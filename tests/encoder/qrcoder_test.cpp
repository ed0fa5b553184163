// TQRCoder's public face: results, defaults, SymbolPoint, state across calls, full symbols.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qrcoder_access.h"
#include "test_util.h"

namespace {

using A = TQRCoderTestAccess;
using enc_test::Bytes;

// Checks the defaults before any MakeMatrix call: version 4, level 0, no mask, no mode, and every
// module light, even past 177.
TEST(QRCoder, FreshObject) {
  auto q = std::make_unique<TQRCoder>();
  EXPECT_EQ(q->Version(), 4);
  EXPECT_EQ(q->Eclevel(), 0);
  EXPECT_EQ(q->Masktype(), -1);
  EXPECT_EQ(A::Emode(*q), -1);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 180; ++x) ASSERT_FALSE(q->SymbolPoint(x, y));
}

TEST(QRCoder, ResultsAndDefaults) {
  struct Case {
    std::vector<uint8_t> input;
    int version, level;
    int result, usedVersion, usedLevel;
  };
  // Result is the module count 17 + 4 * version, or 0. Versions 0, 41 and -1 fall back to 4 (33
  // modules), and levels 4 and -1 fall back to 0. 154 bytes fit 7-L but 155 do not. 7089 digits
  // exactly fill 40-L. After a capacity failure the requested version is still reported, while
  // empty or overlong input reports 4.
  const Case cases[] = {
      {Bytes("A"), 1, 0, 21, 1, 0},
      {Bytes("A"), 7, 0, 45, 7, 0},
      {Bytes("A"), 15, 0, 77, 15, 0},
      {Bytes("A"), 40, 3, 177, 40, 3},
      {Bytes("A"), 0, 0, 33, 4, 0},
      {Bytes("A"), 41, 0, 33, 4, 0},
      {Bytes("A"), -1, 0, 33, 4, 0},
      {Bytes("A"), 1, 4, 21, 1, 0},
      {Bytes("A"), 1, -1, 21, 1, 0},
      {Bytes("A"), 2, 2, 25, 2, 2},
      {Bytes(std::string(154, 'q')), 7, 0, 45, 7, 0},
      {Bytes(std::string(155, 'q')), 7, 0, 0, 7, 0},
      {Bytes(std::string(155, 'q')), 8, 0, 49, 8, 0},
      {Bytes(std::string(7089, '1')), 40, 0, 177, 40, 0},
      {Bytes(std::string(7089, '1')), 40, 1, 0, 40, 1},
      {Bytes(std::string(7090, '1')), 40, 0, 0, 4, 0},   // refused before the version is taken
      {Bytes(""), 5, 2, 0, 4, 0},
      {Bytes(std::string(78, 'z')), 0, 0, 33, 4, 0},  // byte capacity of 4-L
      {Bytes(std::string(79, 'z')), 0, 0, 0, 4, 0},
  };
  // One object serves every case, so a value left over from an earlier case would show up as a
  // wrong Version, Eclevel or Masktype.
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.input.size()) + " version " + std::to_string(c.version) +
                 " level " + std::to_string(c.level));
    EXPECT_EQ(q->MakeMatrix(c.input, c.version, c.level), c.result);
    EXPECT_EQ(q->Version(), c.usedVersion);
    EXPECT_EQ(q->Eclevel(), c.usedLevel);
    if (c.result == 0) {
      EXPECT_EQ(q->Masktype(), -1);
    } else {
      EXPECT_TRUE(q->Masktype() >= 0 && q->Masktype() <= 7);
    }
  }
}

// Version 7 gives 45 modules. Coordinates from 45 upward read light even though the storage
// reaches 177, and 65535 is the largest uint16 coordinate.
TEST(QRCoder, SymbolPointRange) {
  auto q = std::make_unique<TQRCoder>();
  ASSERT_EQ(q->MakeMatrix(Bytes("abc/def"), 7, 0), 45);
  EXPECT_FALSE(q->SymbolPoint(177, 0));
  EXPECT_FALSE(q->SymbolPoint(0, 177));
  EXPECT_FALSE(q->SymbolPoint(65535, 65535));
  EXPECT_FALSE(q->SymbolPoint(45, 10));
  EXPECT_TRUE(q->SymbolPoint(0, 0));
  EXPECT_TRUE(q->SymbolPoint(44, 0));
  EXPECT_TRUE(q->SymbolPoint(0, 44));
  // Column 8, row n - 8: for n = 45 that is row 37.
  EXPECT_TRUE(q->SymbolPoint(8, 45 - 8));  // the dark module
  for (int y = 0; y < 177; ++y)
    for (int x = 0; x < 177; ++x)
      if (x >= 45 || y >= 45) {
        ASSERT_FALSE(q->SymbolPoint(x, y)) << x << "," << y;
      }
}

TEST(QRCoder, FailedCallKeepsTheEarlierSymbol) {
  auto q = std::make_unique<TQRCoder>();
  ASSERT_EQ(q->MakeMatrix(Bytes("https://example.com/a"), 3, 1), 29);
  const auto before = enc_test::HexRows(*q, 177);
  const int mask = q->Masktype();
  ASSERT_GE(mask, 0);
  struct Case {
    std::vector<uint8_t> input;
    int version, level, reportedVersion;
  };
  // 300 bytes overflow 2-H, so version 2 stays reported. The empty input and the 7090-byte input
  // report the default 4.
  const Case failures[] = {{Bytes(std::string(300, 'x')), 2, 3, 2},
                           {Bytes(""), 9, 0, 4},
                           {Bytes(std::string(7090, 'x')), 9, 0, 4}};
  for (const Case& c : failures) {
    EXPECT_EQ(q->MakeMatrix(c.input, c.version, c.level), 0);
    EXPECT_EQ(q->Masktype(), -1);
    EXPECT_EQ(q->Version(), c.reportedVersion);
    // The modules stay unchanged after each failure, even though Masktype drops to -1.
    EXPECT_EQ(enc_test::HexRows(*q, 177), before);
  }
}

// A reused object gives exactly what a fresh one gives, whatever it held before.
TEST(QRCoder, NoTraceOfEarlierCalls) {
  // The large 40-L symbol fills most of the buffers, so stale content would show in the
  // comparisons below.
  const auto big = enc_test::MixedBytes(2000, 99);
  const auto small = Bytes("HELLO WORLD");
  auto reused = std::make_unique<TQRCoder>();
  ASSERT_EQ(reused->MakeMatrix(big, 40, 0), 177);
  ASSERT_EQ(reused->MakeMatrix(small, 1, 2), 21);
  auto fresh = std::make_unique<TQRCoder>();
  ASSERT_EQ(fresh->MakeMatrix(small, 1, 2), 21);
  auto same = [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  EXPECT_TRUE(same(A::SymbolBytes(*reused), A::SymbolBytes(*fresh)));
  EXPECT_TRUE(same(A::Dataword(*reused), A::Dataword(*fresh)));
  EXPECT_TRUE(same(A::Ecword(*reused), A::Ecword(*fresh)));
  EXPECT_TRUE(same(A::Codeword(*reused), A::Codeword(*fresh)));
  EXPECT_TRUE(same(A::Source(*reused), A::Source(*fresh)));
  EXPECT_EQ(reused->Masktype(), fresh->Masktype());
  // 11 is the length of HELLO WORLD. Mode 1 is alphanumeric in the numbering ParseStream and
  // OracleSymbol use.
  EXPECT_EQ(A::Offsets(*reused)[0], 0);
  EXPECT_EQ(A::Offsets(*reused)[1], 11);
  EXPECT_EQ(A::Emode(*reused), 1);
}

TEST(QRCoder, FullSymbols) {
  struct Case {
    std::string input;
    int version, level, mask;
    std::vector<uint32_t> rows;
  };
  // Each row is a 21-bit number with column 0 in its most significant bit, as HexRows builds it.
  const Case cases[] = {
      {"01234567", 1, 1, 7,
       {0x1FC77F, 0x104841, 0x174E5D, 0x174B5D, 0x174F5D, 0x105041, 0x1FD57F, 0x000400, 0x12D7A0, 0x1A16A2, 0x0A527C,
        0x1D39FB, 0x04EEE1, 0x0010D0, 0x1FC358, 0x10544B, 0x1749CF, 0x1758E7, 0x174AE5, 0x10472A, 0x1FD0AC}},
      {"A", 1, 0, 0,
       {0x1FCB7F, 0x104E41, 0x175B5D, 0x174A5D, 0x17455D, 0x104141, 0x1FD57F, 0x001B00, 0x1DFEC4, 0x0E2446, 0x03C511,
        0x08BC46, 0x1DD957, 0x001AA8, 0x1FD6EC, 0x105FBA, 0x1752ED, 0x174846, 0x175D11, 0x105447, 0x1FDD55}},
  };
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    ASSERT_EQ(q->MakeMatrix(Bytes(c.input), c.version, c.level), 21);
    EXPECT_EQ(q->Masktype(), c.mask);
    EXPECT_EQ(enc_test::HexRows(*q, 21), c.rows) << c.input;
  }
}

// Finder patterns, timing lines and the dark module in every finished symbol.
TEST(QRCoder, FixedPartsOfEveryVersion) {
  auto q = std::make_unique<TQRCoder>();
  for (int version = 1; version <= 40; ++version) {
    // version % 4 cycles through all four levels across the versions.
    const int n = q->MakeMatrix(Bytes("TESSARO 1.1"), version, version % 4);
    ASSERT_EQ(n, 17 + 4 * version);
    // SymbolPoint takes (x, y), so the row and column are passed swapped.
    auto dark = [&](int r, int c) { return q->SymbolPoint(static_cast<uint16_t>(c), static_cast<uint16_t>(r)); };
    EXPECT_TRUE(dark(n - 8, 8)) << "version " << version;
    // The timing lines run between the finders, from 8 to n - 9, and are dark on even indices. For
    // n = 21 those are 8, 10 and 12.
    for (int d = 8; d <= n - 9; ++d) {
      ASSERT_EQ(dark(6, d), d % 2 == 0) << "version " << version;
      ASSERT_EQ(dark(d, 6), d % 2 == 0) << "version " << version;
    }
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c) {
        // ring is the Chebyshev distance from the finder's centre. Rings 0 and 1 are the dark 3x3
        // core, ring 2 is the light band, and ring 3 is the dark border.
        const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
        const bool expected = ring != 2;
        ASSERT_EQ(dark(r, c), expected);
        // Only three corners carry finders, so the bottom-right corner is not checked.
        ASSERT_EQ(dark(r, n - 1 - c), expected);
        ASSERT_EQ(dark(n - 1 - r, c), expected);
      }
  }
}

}  // namespace
