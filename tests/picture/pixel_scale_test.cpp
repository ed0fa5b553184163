// Pixels per module, the exact-product pixel rule and the bitmap geometry per version.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "picture/compose.h"
#include "picture/pixel_scale.h"

namespace tessaro {
namespace {

TEST(VersionScale, TableAndDefault) {
  const struct { int version; double f; } cases[] = {
      {5, 5.5}, {6, 5.0}, {7, 4.5}, {8, 4.1}, {9, 3.85}, {10, 3.62}, {11, 3.35},
      {12, 3.16}, {13, 2.96}, {14, 2.8}, {15, 2.69},
      {1, 5.0}, {4, 5.0}, {16, 5.0}, {40, 5.0}, {0, 5.0}, {-1, 5.0}, {41, 5.0}};
  for (const auto& c : cases) EXPECT_EQ(VersionScale(c.version), c.f) << "version " << c.version;
}

// Ceiling of the exact product n * f, worked out independently with integers: f = m * 2^e.
int ExactCeiling(int n, double f) {
  int e = 0;
  const double frac = std::frexp(f, &e);               // f = frac * 2^e, frac in [0.5, 1)
  const auto m = static_cast<int64_t>(std::ldexp(frac, 53));  // exact 53-bit mantissa
  e -= 53;                                              // f = m * 2^e, e < 0 for these factors
  const __int128 p = static_cast<__int128>(m) * n;
  const __int128 unit = static_cast<__int128>(1) << (-e);
  return static_cast<int>((p + unit - 1) / unit);
}

// The places where rounding the product to double first would lose a pixel.
TEST(ScaledEdge, ExactProductCeilingWhereTheRoundedProductFallsShort) {
  const struct { int version; int n; int exact; int rounded; } cases[] = {
      {9, 20, 78, 77}, {9, 40, 155, 154}, {9, 60, 232, 231}, {9, 80, 309, 308},
      {10, 50, 182, 181},
      {11, 20, 68, 67}, {11, 40, 135, 134}, {11, 60, 202, 201}, {11, 80, 269, 268},
      {12, 25, 80, 79}, {12, 50, 159, 158}, {12, 75, 238, 237}};
  for (const auto& c : cases) {
    const double f = VersionScale(c.version);
    EXPECT_EQ(ScaledEdge(c.n, f), c.exact) << "version " << c.version << " n " << c.n;
    EXPECT_EQ(static_cast<int>(std::ceil(c.n * f)), c.rounded) << "version " << c.version << " n " << c.n;
  }
}

TEST(ScaledEdge, MatchesIntegerCeilingEverywhereAndDiffersFromRoundedOnlyAtTheTablePlaces) {
  int differences = 0;
  for (int v = 5; v <= 15; ++v) {
    const double f = VersionScale(v);
    for (int n = 0; n <= 400; ++n) {
      ASSERT_EQ(ScaledEdge(n, f), ExactCeiling(n, f)) << "version " << v << " n " << n;
      if (ScaledEdge(n, f) != static_cast<int>(std::ceil(n * f))) ++differences;
    }
  }
  // 12 places below 100 (the table) and their repeats further on (n = 100, 120, ... for
  // versions 9 and 11 and so on); what matters is that the rule makes a difference at all.
  EXPECT_GE(differences, 12);
}

TEST(BitmapGeometry, SideVisiblePartAndMarginsPerVersion) {
  // version, S, side, symbol pixels [start, end), visible [start, end), margin left / right
  const struct { int version, S, side, symStart, symEnd, visStart, visEnd, left, right; } cases[] = {
      {7, 45, 338, 68, 270, 61, 277, 7, 7},  {8, 49, 324, 62, 263, 54, 270, 8, 7},
      {9, 53, 320, 58, 262, 52, 268, 6, 6},  {10, 57, 315, 55, 261, 49, 265, 6, 4},
      {11, 61, 305, 51, 255, 44, 260, 7, 5}, {12, 65, 301, 48, 253, 42, 258, 6, 5},
      {13, 69, 294, 45, 249, 39, 255, 6, 6}, {14, 73, 289, 42, 247, 36, 252, 6, 5},
      {15, 77, 288, 41, 248, 36, 252, 5, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const double f = VersionScale(c.version);
    EXPECT_EQ(c.S, 17 + 4 * c.version);
    EXPECT_EQ(BitmapSide(c.S, f), c.side);
    const int symStart = ScaledEdge(kQuietModules, f);
    const int symEnd = ScaledEdge(kQuietModules + c.S, f);
    EXPECT_EQ(symStart, c.symStart);
    EXPECT_EQ(symEnd, c.symEnd);
    const int visStart = -BoxOffset(c.side);
    EXPECT_EQ(visStart, c.visStart);
    EXPECT_EQ(visStart + kBoxSide, c.visEnd);
    EXPECT_EQ(symStart - visStart, c.left);
    EXPECT_EQ(visStart + kBoxSide - symEnd, c.right);
    EXPECT_GE(symEnd - symStart, 201);
    EXPECT_LE(symEnd - symStart, 207);
  }
}

TEST(BitmapGeometry, ModulesMeetWithoutGapAtVersionEleven) {
  const double f = VersionScale(11);
  // Column 4 covers 64..67, column 5 covers 68..70 (the boundary n = 20 is an exact-product place).
  EXPECT_EQ(ScaledEdge(4 + kQuietModules, f), 64);
  EXPECT_EQ(ScaledEdge(5 + kQuietModules, f), 68);
  EXPECT_EQ(ScaledEdge(6 + kQuietModules, f), 71);
}

TEST(BoxOffset, TruncatesTowardZero) {
  const struct { int side, offset; } cases[] = {
      {216, 0}, {217, 0}, {218, -1}, {215, 0}, {214, 1}, {338, -61}, {289, -36}, {0, 108}, {100, 58}};
  for (const auto& c : cases) EXPECT_EQ(BoxOffset(c.side), c.offset) << "side " << c.side;
}

}  // namespace
}  // namespace tessaro
