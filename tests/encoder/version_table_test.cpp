// The version table against ISO/IEC 18004: the telling rows literally, every record by the
// standard's own rules (Tables 1, 3, 7 and 9, Annex E).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "qrcoder_access.h"

namespace {

using A = TQRCoderTestAccess;

// Table 1: total codewords and remainder bits of versions 1..40.
constexpr int kTotalWords[40] = {26,   44,   70,   100,  134,  172,  196,  242,  292,  346,
                                 404,  466,  532,  581,  655,  733,  815,  901,  991,  1085,
                                 1156, 1258, 1364, 1474, 1588, 1706, 1828, 1921, 2051, 2185,
                                 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};
// Entry ver - 1 belongs to version ver, as in kTotalWords.
constexpr int kRemainderBits[40] = {0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
                                    4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};

// count blocks of `words` codewords each, of which `datawords` carry data.
struct Blocks {
  int count, words, datawords;
};
// level runs 0 to 3 for L, M, Q and H.
struct TellingRow {
  int version, modules, totalwords, remainder, level, datawords;
  std::vector<Blocks> blocks;
  std::vector<int> align;  // empty: not checked here
};

// Version 7 is the first with three alignment centres and version 14 the first with four, since
// AlignmentCentres gives version / 7 + 2. Version 10 is the first here with two block kinds.
const std::vector<TellingRow>& TellingRows() {
  static const std::vector<TellingRow> rows = {
      {1, 21, 26, 0, 0, 19, {{1, 26, 19}}, {}},
      {7, 45, 196, 0, 0, 156, {{2, 98, 78}}, {6, 22, 38}},
      {8, 49, 242, 0, 0, 194, {{2, 121, 97}}, {6, 24, 42}},
      {9, 53, 292, 0, 0, 232, {{2, 146, 116}}, {6, 26, 46}},
      {10, 57, 346, 0, 0, 274, {{2, 86, 68}, {2, 87, 69}}, {6, 28, 50}},
      {11, 61, 404, 0, 0, 324, {{4, 101, 81}}, {6, 30, 54}},
      {12, 65, 466, 0, 0, 370, {{2, 116, 92}, {2, 117, 93}}, {6, 32, 58}},
      {13, 69, 532, 0, 0, 428, {{4, 133, 107}}, {6, 34, 62}},
      {14, 73, 581, 3, 0, 461, {{3, 145, 115}, {1, 146, 116}}, {6, 26, 46, 66}},
      {15, 77, 655, 3, 0, 523, {{5, 109, 87}, {1, 110, 88}}, {6, 26, 48, 70}},
      {40, 177, 3706, 0, 0, 2956, {{19, 148, 118}, {6, 149, 119}}, {6, 30, 58, 86, 114, 142, 170}},
      // Other levels, for the level order.
      {7, 45, 196, 0, 1, 124, {{4, 49, 31}}, {}},
      {7, 45, 196, 0, 2, 88, {{2, 32, 14}, {4, 33, 15}}, {}},
      {7, 45, 196, 0, 3, 66, {{4, 39, 13}, {1, 40, 14}}, {}},
      {1, 21, 26, 0, 1, 16, {{1, 26, 16}}, {}},
      {1, 21, 26, 0, 2, 13, {{1, 26, 13}}, {}},
      {1, 21, 26, 0, 3, 9, {{1, 26, 9}}, {}},
  };
  return rows;
}

TEST(VersionTable, TellingRowsMatch) {
  auto q = std::make_unique<TQRCoder>();
  for (const TellingRow& row : TellingRows()) {
    SCOPED_TRACE("version " + std::to_string(row.version) + " level " + std::to_string(row.level));
    const TQRVersion& v = A::Record(*q, row.version);
    EXPECT_EQ(v.version, row.version);
    EXPECT_EQ(v.modules, row.modules);
    EXPECT_EQ(v.totalwords, row.totalwords);
    EXPECT_EQ(v.remainder, row.remainder);
    const TQRLevel& l = v.levels[row.level];
    EXPECT_EQ(l.datawords, row.datawords);
    // Asserted rather than expected, because the loop below indexes blocks by this count.
    ASSERT_EQ(l.kinds, static_cast<int>(row.blocks.size()));
    for (size_t k = 0; k < row.blocks.size(); ++k) {
      EXPECT_EQ(l.blocks[k].count, row.blocks[k].count);
      EXPECT_EQ(l.blocks[k].words, row.blocks[k].words);
      EXPECT_EQ(l.blocks[k].datawords, row.blocks[k].datawords);
    }
    if (!row.align.empty()) {
      ASSERT_EQ(v.aligncount, static_cast<int>(row.align.size()));
      for (size_t k = 0; k < row.align.size(); ++k) EXPECT_EQ(v.aligncoords[k], row.align[k]);
    }
  }
}

TEST(VersionTable, EntryZeroIsEmpty) {
  auto q = std::make_unique<TQRCoder>();
  // Reading record 0 as raw int32 words checks every field, arrays included, without naming them.
  const auto* words = reinterpret_cast<const int32_t*>(&A::Record(*q, 0));
  for (int i = 0; i < 72; ++i) EXPECT_EQ(words[i], 0) << "integer " << i;
}

// Most characters of a mode that fit `bits` after a header of 4 + count-width bits.
int Capacity(int mode, int countWidth, int bits) {
  // Raises n until the header plus the data overflows, which works because data bits only grow
  // with n. Example for 1-L: 152 bits, numeric width 10, leaving 138 bits. 41 digits take 13 * 10
  // + 7 = 137 bits, but 42 digits take 140, so the capacity is 41.
  int best = 0;
  for (int n = 1;; ++n) {
    int data = mode == 0   ? 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0)
               : mode == 1 ? 11 * (n / 2) + 6 * (n % 2)
               : mode == 2 ? 8 * n
                           : 13 * n;
    if (4 + countWidth + data > bits) return best;
    best = n;
  }
}

// Annex E: the centres are spread evenly from 6 to n - 7, the step even, version 32 apart.
std::vector<int> AlignmentCentres(int version) {
  // The count grows by one every 7 versions: 3 at version 7, 7 at version 40.
  if (version == 1) return {};
  const int count = version / 7 + 2;
  const int n = 17 + 4 * version;
  // For version 40: n = 177, count = 7, and the step is (160 + 14 + 1) / 12 * 2 = 28.
  const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> out(count);
  out[0] = 6;
  // Filled from the last centre down from n - 7, so the rounding lands in the first gap. For
  // version 40 the centres are 170, 142, 114, 86, 58 and 30, and 30 - 6 = 24.
  for (int i = count - 1, c = n - 7; i >= 1; --i, c -= step) out[i] = c;
  return out;
}

TEST(VersionTable, EveryRecordFollowsTheStandardsRules) {
  auto q = std::make_unique<TQRCoder>();
  // Misdecode protection codewords p of Table 9 (r = (ecc - p) / 2), all others 0.
  auto protection = [](int v, int level) {
    // Example for 1-L: ecc = 26 - 19 = 7 and p = 3, so (7 - 3) / 2 = 2 correctable codewords.
    if (v == 1) return level == 0 ? 3 : level == 1 ? 2 : 1;
    if (v == 2 && level == 0) return 2;
    if (v == 3 && level == 0) return 1;
    return 0;
  };
  for (int ver = 1; ver <= 40; ++ver) {
    SCOPED_TRACE("version " + std::to_string(ver));
    const TQRVersion& v = A::Record(*q, ver);
    EXPECT_EQ(v.version, ver);
    EXPECT_EQ(v.modules, 17 + 4 * ver);
    EXPECT_EQ(v.totalwords, kTotalWords[ver - 1]);
    EXPECT_EQ(v.remainder, kRemainderBits[ver - 1]);
    const std::array<int, 4> widths = ver <= 9    ? std::array{10, 9, 8, 8}
                                      : ver <= 26 ? std::array{12, 11, 16, 10}
                                                  : std::array{14, 13, 16, 12};
    for (int m = 0; m < 4; ++m) EXPECT_EQ(v.countbits[m], widths[m]);
    // The huge starting value lets level L pass the falling-capacity check.
    int previousData = 1 << 30;
    for (int lv = 0; lv < 4; ++lv) {
      SCOPED_TRACE("level " + std::to_string(lv));
      const TQRLevel& l = v.levels[lv];
      ASSERT_TRUE(l.kinds == 1 || l.kinds == 2);
      const TQRBlockKind& k1 = l.blocks[0];
      const TQRBlockKind& k2 = l.blocks[1];
      const int ecc = k1.words - k1.datawords;
      EXPECT_GT(k1.count, 0);
      // A second kind is one codeword longer in both total and data, with the same
      // error-correction length. When there is no second kind, all its fields must be zero.
      if (l.kinds == 2) {
        EXPECT_GT(k2.count, 0);
        EXPECT_EQ(k2.words, k1.words + 1);
        EXPECT_EQ(k2.datawords, k1.datawords + 1);
        EXPECT_EQ(k2.correctable, k1.correctable);
      } else {
        EXPECT_EQ(k2.count, 0);
        EXPECT_EQ(k2.words, 0);
        EXPECT_EQ(k2.datawords, 0);
        EXPECT_EQ(k2.correctable, 0);
      }
      EXPECT_EQ(k1.count * k1.words + k2.count * k2.words, v.totalwords);
      EXPECT_EQ(k1.count * k1.datawords + k2.count * k2.datawords, l.datawords);
      // 123 and 30 are also the loop bounds in Interleave.EveryVersionAndLevel, so every block
      // must stay within them.
      EXPECT_LE(k2.datawords, 123);
      EXPECT_LE(ecc, 30);
      EXPECT_EQ(k1.correctable, (ecc - protection(ver, lv)) / 2);
      EXPECT_LT(l.datawords, previousData);  // L, M, Q, H in falling capacity
      previousData = l.datawords;
      // Each mode's capacity is recomputed from the level's data bits, datawords * 8.
      for (int m = 0; m < 4; ++m)
        EXPECT_EQ(l.capacity[m], Capacity(m, widths[m], l.datawords * 8)) << "mode " << m;
    }
    const std::vector<int> centres = AlignmentCentres(ver);
    ASSERT_EQ(v.aligncount, static_cast<int>(centres.size()));
    // Seven slots, version 40's count. Slots past aligncount must be zero.
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(v.aligncoords[i], i < v.aligncount ? centres[i] : 0) << "coordinate " << i;
  }
  // The array sizes are the table's largest values.
  const TQRVersion& v40 = A::Record(*q, 40);
  EXPECT_EQ(v40.levels[0].capacity[0], 7089);
  EXPECT_EQ(v40.levels[0].datawords, 2956);
  // 3706 - 1276 = 2430 error-correction codewords at 40-H.
  EXPECT_EQ(v40.totalwords - v40.levels[3].datawords, 2430);
}

}  // namespace
