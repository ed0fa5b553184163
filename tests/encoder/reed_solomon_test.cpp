// Reed–Solomon codewords and interleaving.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "qrcoder_access.h"
#include "test_util.h"

namespace {

using A = TQRCoderTestAccess;
using enc_test::Bytes;

// GF(256) with the polynomial 11D hex, by shifts, independent of the encoder's tables.
uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    b >>= 1;
  }
  return r;
}

// Value of the codeword polynomial (first codeword highest) at x.
uint8_t Evaluate(const std::vector<uint8_t>& poly, uint8_t x) {
  uint8_t y = 0;
  for (uint8_t c : poly) y = static_cast<uint8_t>(Mul(y, x) ^ c);
  return y;
}

struct Block {
  int dataStart, dataCount, ecStart, ecCount;
};
std::vector<Block> BlocksOf(const TQRLevel& l) {
  std::vector<Block> out;
  int d = 0, e = 0;
  for (int k = 0; k < l.kinds; ++k)
    for (int b = 0; b < l.blocks[k].count; ++b) {
      const int ec = l.blocks[k].words - l.blocks[k].datawords;
      out.push_back({d, l.blocks[k].datawords, e, ec});
      d += l.blocks[k].datawords;
      e += ec;
    }
  return out;
}

TEST(ReedSolomon, ExampleCodewords) {
  struct Case {
    std::string input;
    int version, level;
    std::vector<uint8_t> data;  // empty: not checked
    std::vector<uint8_t> ec;
  };
  const Case cases[] = {
      {"01234567", 1, 1,
       {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11},
       {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55}},
      {"A", 1, 0, {}, {0xCB, 0x0A, 0x1D, 0x28, 0xA2, 0x2D, 0x12}},
  };
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    A::Prepare(*q, c.input, c.version, c.level);
    ASSERT_TRUE(A::EncodeData(*q));
    A::MakeECWords(*q);
    A::InterleaveCodewords(*q);
    const int n = A::Record(*q, c.version).levels[c.level].datawords;
    auto data = A::Dataword(*q).first(n);
    if (!c.data.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), c.data);
    }
    auto ec = A::Ecword(*q).first(c.ec.size());
    EXPECT_EQ(std::vector<uint8_t>(ec.begin(), ec.end()), c.ec);
    // One block: the sequence is the data followed by the error-correction codewords.
    std::vector<uint8_t> expected(data.begin(), data.end());
    expected.insert(expected.end(), c.ec.begin(), c.ec.end());
    auto cw = A::Codeword(*q).first(expected.size());
    EXPECT_EQ(std::vector<uint8_t>(cw.begin(), cw.end()), expected);
  }
}

// Every block of every version and level is a codeword of the standard's code: its
// polynomial vanishes at 2^0 .. 2^(n-1). Zero data gives zero error correction.
TEST(ReedSolomon, EveryBlockIsACodeword) {
  auto q = std::make_unique<TQRCoder>();
  std::mt19937 rng(11);
  for (int version = 1; version <= 40; ++version) {
    for (int level = 0; level < 4; ++level) {
      SCOPED_TRACE("version " + std::to_string(version) + " level " + std::to_string(level));
      A::Prepare(*q, "x", version, level);
      const TQRLevel& l = A::Record(*q, version).levels[level];
      for (bool zero : {false, true}) {
        auto data = A::Dataword(*q);
        for (int i = 0; i < l.datawords; ++i) data[i] = zero ? 0 : static_cast<uint8_t>(rng());
        data[0] = 0;  // a leading zero codeword only shifts the register
        A::MakeECWords(*q);
        auto ec = A::Ecword(*q);
        for (const Block& b : BlocksOf(l)) {
          std::vector<uint8_t> poly(data.begin() + b.dataStart, data.begin() + b.dataStart + b.dataCount);
          poly.insert(poly.end(), ec.begin() + b.ecStart, ec.begin() + b.ecStart + b.ecCount);
          if (zero) {
            for (int i = 0; i < b.ecCount; ++i) ASSERT_EQ(ec[b.ecStart + i], 0);
            continue;
          }
          uint8_t x = 1;
          for (int i = 0; i < b.ecCount; ++i, x = Mul(x, 2))
            ASSERT_EQ(Evaluate(poly, x), 0) << "block at " << b.dataStart << ", root " << i;
        }
      }
    }
  }
}

TEST(Interleave, Version5QOrder) {
  auto q = std::make_unique<TQRCoder>();
  A::Prepare(*q, "x", 5, 2);
  // Data codewords 0..61 and error-correction codewords 100..171 mark where each comes from.
  auto data = A::Dataword(*q);
  auto ec = A::Ecword(*q);
  for (int i = 0; i < 62; ++i) data[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 72; ++i) ec[i] = static_cast<uint8_t>(100 + i);
  A::InterleaveCodewords(*q);
  const int dataStart[4] = {0, 15, 30, 46};
  std::vector<uint8_t> expected;
  for (int j = 0; j < 15; ++j)
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(dataStart[b] + j));
  expected.push_back(30 + 15);
  expected.push_back(46 + 15);
  for (int j = 0; j < 18; ++j)
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(100 + b * 18 + j));
  ASSERT_EQ(expected.size(), 134u);
  auto cw = A::Codeword(*q);
  EXPECT_EQ(std::vector<uint8_t>(cw.begin(), cw.begin() + 134), expected);
  EXPECT_EQ(cw[134], 0);
}

// For every version and level: all data codewords first, column by column across the
// blocks (the shorter blocks left out of the last column), then the error correction.
TEST(Interleave, EveryVersionAndLevel) {
  auto q = std::make_unique<TQRCoder>();
  std::mt19937 rng(5);
  for (int version = 1; version <= 40; ++version)
    for (int level = 0; level < 4; ++level) {
      A::Prepare(*q, "x", version, level);
      const TQRLevel& l = A::Record(*q, version).levels[level];
      auto data = A::Dataword(*q);
      auto ec = A::Ecword(*q);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      for (auto& b : ec) b = static_cast<uint8_t>(rng());
      A::InterleaveCodewords(*q);
      const auto blocks = BlocksOf(l);
      std::vector<uint8_t> expected;
      for (int j = 0; j < 123; ++j)
        for (const Block& b : blocks)
          if (j < b.dataCount) expected.push_back(data[b.dataStart + j]);
      for (int j = 0; j < 30; ++j)
        for (const Block& b : blocks)
          if (j < b.ecCount) expected.push_back(ec[b.ecStart + j]);
      const int total = A::Record(*q, version).totalwords;
      ASSERT_EQ(static_cast<int>(expected.size()), total);
      auto cw = A::Codeword(*q);
      ASSERT_EQ(std::vector<uint8_t>(cw.begin(), cw.begin() + total), expected)
          << "version " << version << " level " << level;
    }
}

}  // namespace
