// Mask application, the penalty rules and the choice of the mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "qrcoder_access.h"
#include "test_util.h"

namespace {

using A = TQRCoderTestAccess;
using enc_test::Bytes;

bool Condition(int m, int i, int j) {
  switch (m) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return ((i / 2) + (j / 3)) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
}

using Grid = std::vector<std::vector<int>>;  // [row][column], 1 dark

// The penalty rules written out module by module.
struct Breakdown {
  int runs = 0, blocks = 0, finders = 0, balance = 0;
  int Total() const { return runs + blocks + finders + balance; }
};

Breakdown Reference(const Grid& g) {
  const int n = static_cast<int>(g.size());
  Breakdown b;
  auto at = [&](bool rows, int line, int k) { return rows ? g[line][k] : g[k][line]; };
  for (bool rows : {true, false})
    for (int line = 0; line < n; ++line) {
      int run = 1;
      for (int k = 1; k <= n; ++k) {
        if (k < n && at(rows, line, k) == at(rows, line, k - 1)) {
          ++run;
          continue;
        }
        if (run >= 5) b.runs += 3 + (run - 5);
        run = 1;
      }
      static constexpr int kPattern[7] = {1, 0, 1, 1, 1, 0, 1};
      for (int s = 0; s + 7 <= n; ++s) {
        bool match = true;
        for (int k = 0; k < 7; ++k) match = match && at(rows, line, s + k) == kPattern[k];
        const bool before = s == 0 || at(rows, line, s - 1) == 0;
        const bool after = s + 7 == n || at(rows, line, s + 7) == 0;
        if (match && before && after) b.finders += 40;
      }
    }
  for (int i = 0; i + 1 < n; ++i)
    for (int j = 0; j + 1 < n; ++j)
      if (g[i][j] == g[i][j + 1] && g[i][j] == g[i + 1][j] && g[i][j] == g[i + 1][j + 1]) b.blocks += 3;
  int dark = 0;
  for (const auto& row : g) dark += std::accumulate(row.begin(), row.end(), 0);
  const int p = dark * 100 / (n * n);
  b.balance = 10 * (std::abs(p - 50) / 5);
  return b;
}

// Puts the grid's colours into the dark flags of a symbol of the matching version and
// scores it with the encoder's MaskPenalty.
int EncoderPenalty(TQRCoder& q, const Grid& g) {
  const int n = static_cast<int>(g.size());
  A::Prepare(q, "x", (n - 17) / 4, 0);
  A::DrawFunctionPatterns(q);  // clears the matrix; the flags below overwrite it
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) A::Module(q, r, c) = static_cast<uint8_t>(g[r][c] ? 2 : 0);
  return A::MaskPenalty(q);
}

Grid Checkerboard(int n) {
  Grid g(n, std::vector<int>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) g[i][j] = (i + j) % 2 == 0;
  return g;
}

TEST(Penalty, RuleFixtures) {
  auto q = std::make_unique<TQRCoder>();
  struct Case {
    const char* name;
    Grid grid;
    int expected;
  };
  std::vector<Case> cases;
  cases.push_back({"checkerboard", Checkerboard(21), 0});
  {
    Grid g = Checkerboard(21);
    std::fill(g[0].begin(), g[0].end(), 1);
    cases.push_back({"row dark from end to end", g, 19});
  }
  const int pattern[7] = {1, 0, 1, 1, 1, 0, 1};
  {
    Grid g = Checkerboard(21);
    for (int k = 0; k < 7; ++k) g[0][k] = pattern[k];
    g[0][7] = 0;
    cases.push_back({"finder-like at the row start, one light after", g, 40});
  }
  {
    Grid g = Checkerboard(21);
    for (int k = 0; k < 7; ++k) g[0][k] = pattern[k];
    g[0][7] = g[0][8] = g[0][9] = g[0][10] = 0;
    g[0][11] = 1;
    cases.push_back({"finder-like at the row start, four light after", g, 40});
  }
  {
    Grid g = Checkerboard(21);
    g[0][0] = 1;
    for (int k = 0; k < 7; ++k) g[0][1 + k] = pattern[k];
    g[0][8] = 0;
    cases.push_back({"finder-like preceded by a dark module", g, 0});
  }
  {
    Grid g = Checkerboard(21);
    for (int k = 0; k < 7; ++k) g[0][14 + k] = pattern[k];
    g[0][13] = 0;
    cases.push_back({"finder-like ending at the row end", g, 40});
  }
  // Each fixture also down a column: the checkerboard is its own transpose.
  auto transpose = [](const Grid& g) {
    Grid t = g;
    for (size_t i = 0; i < g.size(); ++i)
      for (size_t j = 0; j < g.size(); ++j) t[j][i] = g[i][j];
    return t;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reference(c.grid).Total(), c.expected) << c.name << " (reference)";
    EXPECT_EQ(EncoderPenalty(*q, c.grid), c.expected) << c.name;
    EXPECT_EQ(EncoderPenalty(*q, transpose(c.grid)), c.expected) << c.name << ", in a column";
  }
}

// A random grid with exactly `dark` dark modules.
Grid RandomGrid(int n, int dark, std::mt19937& rng) {
  std::vector<int> cells(n * n, 0);
  std::fill(cells.begin(), cells.begin() + dark, 1);
  std::shuffle(cells.begin(), cells.end(), rng);
  Grid g(n, std::vector<int>(n));
  for (int i = 0; i < n * n; ++i) g[i / n][i % n] = cells[i];
  return g;
}

TEST(Penalty, BalanceRule) {
  struct Case {
    int dark;  // of 441 modules
    int p, balance;
  };
  const Case cases[] = {{221, 50, 0},  {224, 50, 0},  {195, 44, 10}, {198, 44, 10}, {199, 45, 10},
                        {202, 45, 10}, {203, 46, 0},  {243, 55, 10}, {247, 56, 10}, {246, 55, 10},
                        {150, 34, 30}, {400, 90, 80}, {0, 0, 100},   {441, 100, 100}};
  auto q = std::make_unique<TQRCoder>();
  std::mt19937 rng(17);
  for (const Case& c : cases) {
    ASSERT_EQ(c.dark * 100 / 441, c.p);
    const Grid g = RandomGrid(21, c.dark, rng);
    const Breakdown b = Reference(g);
    EXPECT_EQ(b.balance, c.balance) << "p = " << c.p;
    EXPECT_EQ(EncoderPenalty(*q, g), b.runs + b.blocks + b.finders + c.balance) << "p = " << c.p;
  }
}

// The packed scorer against the module-by-module rules, on sizes on both sides of the
// 64- and 128-module word boundaries, at several densities and with stripes that make
// long runs and finder-like patterns frequent.
TEST(Penalty, MatchesTheRulesOnRandomGrids) {
  auto q = std::make_unique<TQRCoder>();
  std::mt19937 rng(23);
  for (int version : {1, 2, 11, 12, 27, 28, 40}) {
    const int n = 17 + 4 * version;
    for (int round = 0; round < 12; ++round) {
      Grid g(n, std::vector<int>(n));
      const unsigned density = 20 + 10 * (round % 7);
      for (auto& row : g)
        for (auto& m : row) m = rng() % 100 < density;
      if (round % 3 == 1)  // rows from a few patterns: long runs, repeated finders
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) g[i][j] = ((j % 9) < 5) ^ ((i / 7) % 2) ? 1 : (rng() % 8 == 0);
      if (round % 3 == 2)  // finder-like patterns in both directions
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            static constexpr int kP[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
            g[i][j] = (i % 3 == 0) ? kP[j % 9] : (j % 4 == 0) ? kP[i % 9] : g[i][j];
          }
      const Breakdown b = Reference(g);
      ASSERT_EQ(EncoderPenalty(*q, g), b.Total())
          << "n " << n << " round " << round << " runs " << b.runs << " blocks " << b.blocks
          << " finders " << b.finders << " balance " << b.balance;
    }
  }
}

// Dark flags of the symbol as a grid.
Grid DarkGrid(TQRCoder& q, int n) {
  Grid g(n, std::vector<int>(n));
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) g[r][c] = (A::Module(q, r, c) & 2) != 0;
  return g;
}

TEST(Mask, ApplyMaskInvertsTheFreeModulesWhereTheConditionHolds) {
  auto q = std::make_unique<TQRCoder>();
  for (int version : {1, 7, 12, 40}) {
    const auto input = enc_test::MixedBytes(8 * version, static_cast<uint32_t>(version));
    ASSERT_TRUE(A::BuildUnmasked(*q, input, version, 1));
    const int n = 17 + 4 * version;
    const std::vector<uint8_t> before(A::SymbolBytes(*q).begin(), A::SymbolBytes(*q).end());
    for (int m : {3, 0, 7, 5, 1, 6, 2, 4, 3}) {  // any order, any number of times
      A::ApplyMask(*q, m);
      for (int r = 0; r < 177; ++r)
        for (int c = 0; c < 177; ++c) {
          const uint8_t old = before[r * 177 + c];
          const uint8_t now = A::Module(*q, r, c);
          if (r >= n || c >= n || (old & 4)) {
            ASSERT_EQ(now, old) << "function or outside module changed at " << r << "," << c;
            continue;
          }
          const int darkBit = (old & 1) ^ (Condition(m, r, c) ? 1 : 0);
          ASSERT_EQ(now, (old & ~2) | (darkBit << 1)) << "mask " << m << " at " << r << "," << c;
        }
    }
  }
}

TEST(Mask, ScoresAndChoiceOfTheExamples) {
  struct Case {
    std::string input;
    int version, level;
    std::array<int, 8> scores;
    int chosen;
  };
  const Case cases[] = {
      {"01234567", 1, 1, {1153, 1220, 1160, 1138, 1174, 1243, 1153, 1133}, 7},
      {"A", 1, 0, {1040, 1119, 1155, 1132, 1122, 1137, 1160, 1116}, 0},
      {"HELLO WORLD", 1, 2, {1219, 1107, 1198, 1129, 1203, 1172, 1120, 1229}, 1},
      {"abc/def", 7, 0, {2368, 2839, 2012, 2264, 2206, 2310, 2573, 2434}, 2},
  };
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Through MakeMatrix: the scores kept from the choice and the mask chosen.
    ASSERT_EQ(q->MakeMatrix(Bytes(c.input), c.version, c.level), 17 + 4 * c.version);
    const auto kept = A::MaskScores(*q);
    EXPECT_EQ(std::vector<int>(kept.begin(), kept.end()), std::vector<int>(c.scores.begin(), c.scores.end()));
    EXPECT_EQ(q->Masktype(), c.chosen);
    // Stage by stage: each mask applied to the unmasked symbol (format information not yet
    // written) and scored on the matrix, by the encoder and by the written-out rules.
    ASSERT_TRUE(A::BuildUnmasked(*q, Bytes(c.input), c.version, c.level));
    const int n = 17 + 4 * c.version;
    for (int m = 0; m < 8; ++m) {
      A::ApplyMask(*q, m);
      EXPECT_EQ(A::MaskPenalty(*q), c.scores[m]) << "mask " << m;
      EXPECT_EQ(Reference(DarkGrid(*q, n)).Total(), c.scores[m]) << "mask " << m;
    }
  }
}

// The lowest score wins and a tie goes to the lower mask; checked on many symbols, among
// them symbols where the lowest score is shared.
TEST(Mask, LowestScoreWinsTiesToTheLowerMask) {
  auto q = std::make_unique<TQRCoder>();
  int ties = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string input = "T" + std::to_string(i * 7919);
    const int version = 1 + i % 3;
    const int level = i % 4;
    ASSERT_GT(q->MakeMatrix(Bytes(input), version, level), 0);
    const auto s = A::MaskScores(*q);
    const auto lowest = std::min_element(s.begin(), s.end());
    EXPECT_EQ(q->Masktype(), lowest - s.begin()) << input;
    ties += std::count(s.begin(), s.end(), *lowest) > 1;
    // The kept scores are those of the masks on the unmasked symbol.
    if (i % 50 == 0) {
      ASSERT_TRUE(A::BuildUnmasked(*q, Bytes(input), version, level));
      for (int m = 0; m < 8; ++m) {
        A::ApplyMask(*q, m);
        EXPECT_EQ(A::MaskPenalty(*q), s[m]) << input << " mask " << m;
      }
    }
  }
  EXPECT_GT(ties, 0) << "no symbol with a shared lowest score was examined";
}

}  // namespace
