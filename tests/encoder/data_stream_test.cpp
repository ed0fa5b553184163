// The data codeword stream: byte classes, segment costs, the greedy segmentation, the bit
// writer, and the finished streams with terminator and pad codewords.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qrcoder_access.h"
#include "test_util.h"

namespace {

using A = TQRCoderTestAccess;
using enc_test::Bytes;

// Byte vectors from integer values, for inputs outside printable ASCII.
std::vector<uint8_t> Hex(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(DataStream, CharClassOfEveryByte) {
  auto q = std::make_unique<TQRCoder>();
  std::vector<uint8_t> all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<uint8_t>(b);
  // All 256 byte values as one input at version 1, level 0, so CharClass can be asked about each
  // position.
  A::Prepare(*q, all, 1, 0);
  const std::string others = " $%*+-./:ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int b = 0; b < 256; ++b) {
    // Class 0 for digits, 1 for the 35 other characters in others, 2 for every other byte.
    const int expected = (b >= '0' && b <= '9') ? 0 : others.find(static_cast<char>(b)) != std::string::npos ? 1 : 2;
    // The second argument is the number of bytes left from that position; a count of zero or below
    // gives -1.
    EXPECT_EQ(A::CharClass(*q, b, 256 - b), expected) << "byte " << b;
  }
  EXPECT_EQ(A::CharClass(*q, 0, 0), -1);
  EXPECT_EQ(A::CharClass(*q, 5, -3), -1);
}

TEST(DataStream, SegmentBits) {
  struct Case {
    int version, mode, length, bits;
  };
  // Bits of one segment are mode indicator, count field and data. Version 7, mode 0, length 8 is 4
  // + 10 + (10 + 10 + 7) = 41. At version 10 the digit count field grows to 12 bits, so length 4
  // costs 4 + 12 + 10 + 4 = 30.
  const Case cases[] = {
      {7, 0, 0, 14},  {7, 0, 1, 18},   {7, 0, 2, 21},   {7, 0, 3, 24},    {7, 0, 8, 41},
      {7, 1, 0, 13},  {7, 1, 1, 19},   {7, 1, 2, 24},   {7, 1, 11, 74},   {7, 2, 0, 12},
      {7, 2, 3, 36},  {10, 0, 4, 30},  {10, 1, 3, 32},  {10, 2, 1, 28},   {27, 0, 5, 35},
      {27, 1, 2, 28}, {27, 2, 2, 36},  {40, 0, 7089, 23648}, {9, 2, 230, 1852}, {26, 1, 0, 15},
  };
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    // The one-byte input only carries the version into the coder.
    A::Prepare(*q, "x", c.version, 0);
    EXPECT_EQ(A::SegmentBits(*q, c.mode, c.length), c.bits)
        << "version " << c.version << " mode " << c.mode << " length " << c.length;
  }
}

TEST(DataStream, GreedySegmentationAtVersion7) {
  struct Case {
    std::vector<uint8_t> input;
    std::vector<std::pair<int, int>> segments;
  };
  // Pairs are (mode, length). ABC123456789 as one alphanumeric segment costs 4 + 9 + 66 = 79 bits,
  // and split it costs 30 + 44 = 74, so the split wins. a1234 costs 52 in bytes against 20 + 28 =
  // 48 split.
  const Case cases[] = {
      {Bytes("HELLO WORLD"), {{1, 11}}},
      {Bytes("01234567"), {{0, 8}}},
      {Bytes("ABC123"), {{1, 6}}},
      {Bytes("ABC123456789"), {{1, 3}, {0, 9}}},
      {Bytes("12a"), {{2, 3}}},
      {Bytes("1234a"), {{0, 4}, {2, 1}}},
      {Bytes("a123"), {{2, 4}}},
      {Bytes("a1234"), {{2, 1}, {0, 4}}},
      {Bytes("a12345b"), {{2, 7}}},
      {Bytes("a123456789b"), {{2, 1}, {0, 9}, {2, 1}}},
      {Bytes("abc/def"), {{2, 7}}},
      {Bytes("ABC/DEF"), {{1, 7}}},
      {Hex({0x93, 0x5F, 0x41}), {{2, 3}}},
      {Hex({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}), {{2, 6}}},
      {Hex({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 'A', 'B', 'C'}), {{2, 9}}},
      // Equal costs merge into the less compact mode that follows, too.
      {Bytes("123a"), {{2, 4}}},       // 24 + 20 = 44 = 12 + 32
      {Bytes("1234a"), {{0, 4}, {2, 1}}},
      {Bytes("1234567A"), {{1, 8}}},   // 38 + 19 = 57 = 13 + 44
      {Bytes("123456789A"), {{0, 9}, {1, 1}}},
  };
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    A::Prepare(*q, c.input, 7, 0);
    EXPECT_EQ(A::Segments(*q), c.segments)
        << "input " << std::string(c.input.begin(), c.input.end());
  }
}

// The bit writer against a plain list of bits.
TEST(DataStream, PutBitsAppendsTheLowBitsMostSignificantFirst) {
  auto q = std::make_unique<TQRCoder>();
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    // Each round starts from an empty writer; the zero check past the written bits depends on it.
    A::ResetWriter(*q);
    std::vector<int> bits;
    while (bits.size() < 2000) {
      const int count = static_cast<int>(rng() % 17);  // 0..16, the widths the stream uses
      const uint32_t value = rng();                     // bits above the count must be ignored
      A::PutBits(*q, count, value);
      // Reference: the low count bits of value, most significant first; count 0 adds nothing.
      for (int k = count - 1; k >= 0; --k) bits.push_back(static_cast<int>((value >> k) & 1));
    }
    auto words = A::Dataword(*q);
    for (size_t i = 0; i < bits.size(); ++i)
      ASSERT_EQ((words[i / 8] >> (7 - i % 8)) & 1, bits[i]) << "bit " << i << " round " << round;
    // At least 2000 bits are written, so the bytes checked for zero start at index 250 or later.
    for (size_t i = (bits.size() + 7) / 8; i < 300; ++i) ASSERT_EQ(words[i], 0);
    const auto [pos, bit] = A::WriterPosition(*q);
    // The position is (byte, bit) with bit counting down from 7; after exactly 2000 bits it is
    // (250, 7).
    EXPECT_EQ(pos * 8 + (7 - bit), static_cast<int>(bits.size()));
  }
}

TEST(DataStream, DataCodewords) {
  struct Case {
    std::vector<uint8_t> input;
    int version, level;
    std::vector<uint8_t> head;  // then EC 11 pads to the end
  };
  // For A at version 1: mode 0010, count 000000001, the value 10 in 6 bits, then four terminator
  // zeros, giving 20, 09 and 40 hex.
  const Case cases[] = {
      {Bytes("A"), 1, 0, {0x20, 0x09, 0x40}},
      {Hex({0x93, 0x5F}), 1, 0, {0x40, 0x29, 0x35, 0xF0}},
      {Hex({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}), 1, 0,
       {0x40, 0x6E, 0x4B, 0x8A, 0xDE, 0x69, 0x68, 0x70}},
      {Bytes("01234567"), 1, 1, {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80}},
  };
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    A::Prepare(*q, c.input, c.version, c.level);
    ASSERT_TRUE(A::EncodeData(*q));
    // n is the data codeword count of that version and level.
    const int n = A::Record(*q, c.version).levels[c.level].datawords;
    std::vector<uint8_t> expected = c.head;
    // Pads alternate EC and 11 hex, EC first, until there are n bytes.
    for (bool ec = true; static_cast<int>(expected.size()) < n; ec = !ec)
      expected.push_back(ec ? 0xEC : 0x11);
    auto words = A::Dataword(*q);
    EXPECT_EQ(std::vector<uint8_t>(words.begin(), words.begin() + n), expected);
    EXPECT_EQ(words[n], 0) << "nothing past the data capacity";
  }
}

TEST(DataStream, FullCapacityAndOverflow) {
  auto q = std::make_unique<TQRCoder>();
  // 154 lower-case letters: 4 + 8 + 1232 = 1244 of 1248 bits, the terminator takes the rest.
  A::Prepare(*q, std::string(154, 'q'), 7, 0);
  ASSERT_TRUE(A::EncodeData(*q));
  // Position (156, 7) is the start of byte 156: all 156 data codewords, 1248 bits, are full.
  EXPECT_EQ(A::WriterPosition(*q), std::make_pair(156, 7));
  auto words = A::Dataword(*q);
  EXPECT_EQ(words[155], ('q' & 0x0F) << 4) << "last letter's low half, then the terminator";
  // Emode is the mode of the last segment, here bytes.
  EXPECT_EQ(A::Emode(*q), 2);
  // One more letter needs 1252 bits, past the 1248 available.
  A::Prepare(*q, std::string(155, 'q'), 7, 0);
  EXPECT_FALSE(A::EncodeData(*q));

  // 7089 digits take all 23648 bits of version 40-L: no terminator, no pad.
  A::Prepare(*q, std::string(7089, '7'), 40, 0);
  ASSERT_TRUE(A::EncodeData(*q));
  EXPECT_EQ(A::FreeBits(*q), 0);
  // 2956 × 8 = 23648: the writer ends exactly at the capacity.
  EXPECT_EQ(A::WriterPosition(*q), std::make_pair(2956, 7));
  EXPECT_EQ(A::Emode(*q), 0);
  // Level 1 has fewer data codewords at version 40, so the same digits no longer fit.
  A::Prepare(*q, std::string(7089, '7'), 40, 1);
  EXPECT_FALSE(A::EncodeData(*q));
}

// 1 to 3 free bits after the last segment: the terminator is cut to that many zero bits.
TEST(DataStream, TerminatorCutShort) {
  struct Case {
    std::string input;
    int version, level, freeAfterData;
  };
  const Case cases[] = {
      {std::string(17, '5'), 1, 3, 1},   // 14 + 57 = 71 of 72 bits
      {std::string(38, 'K'), 2, 1, 2},   // 13 + 209 = 222 of 224
      {std::string(26, '9'), 1, 2, 3},   // 14 + 87 = 101 of 104
      {std::string(16, '9'), 1, 3, 4},   // a full terminator, no pad
      {std::string(20, 'K'), 1, 1, 5},   // terminator, one boundary bit
  };
  auto q = std::make_unique<TQRCoder>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    A::Prepare(*q, c.input, c.version, c.level);
    const auto segs = A::Segments(*q);
    ASSERT_EQ(segs.size(), 1u);
    const int capacity = A::Record(*q, c.version).levels[c.level].datawords;
    // Checks the fixture's own arithmetic before the encoder runs.
    EXPECT_EQ(capacity * 8 - A::SegmentBits(*q, segs[0].first, segs[0].second), c.freeAfterData);
    ASSERT_TRUE(A::EncodeData(*q));
    // Whatever the free count, terminator and pads fill the data codewords exactly.
    EXPECT_EQ(A::WriterPosition(*q), std::make_pair(capacity, 7));
    auto words = A::Dataword(*q);
    const auto parsed = enc_test::ParseStream(words.first(capacity), c.version);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(std::string(parsed.bytes.begin(), parsed.bytes.end()), c.input);
  }
}

// Random mixed inputs: the stream reads back as the input, in the segments NextSegment cut,
// with a valid tail, and every segment's cost is what SegmentBits says.
TEST(DataStream, StreamsReadBackAsTheInput) {
  auto q = std::make_unique<TQRCoder>();
  int encoded = 0;
  for (int version : {1, 5, 9, 10, 20, 26, 27, 40}) {
    for (int level = 0; level < 4; ++level) {
      for (uint32_t seed = 1; seed <= 6; ++seed) {
        // capacity[2], the byte capacity, bounds the input length.
        const int capacity = A::Record(*q, version).levels[level].capacity[2];
        // The length 1 + seed × 7919 % capacity lies in 1..capacity; with a capacity of 17, seed 1
        // gives 1 + 14 = 15.
        const auto input = enc_test::MixedBytes(1 + seed * 7919 % capacity, seed);
        A::Prepare(*q, input, version, level);
        const auto segs = A::Segments(*q);
        // Inputs that overflow are skipped rather than failed.
        if (!A::EncodeData(*q)) continue;
        const int n = A::Record(*q, version).levels[level].datawords;
        const auto parsed = enc_test::ParseStream(A::Dataword(*q).first(n), version);
        ASSERT_TRUE(parsed.ok) << parsed.error << " version " << version << " seed " << seed;
        EXPECT_EQ(parsed.bytes, input);
        ASSERT_EQ(parsed.segments.size(), segs.size());
        for (size_t i = 0; i < segs.size(); ++i) {
          EXPECT_EQ(parsed.segments[i].mode, segs[i].first);
          EXPECT_EQ(parsed.segments[i].count, segs[i].second);
        }
        EXPECT_EQ(A::Emode(*q), segs.back().first);
        ++encoded;
      }
    }
  }
  // 8 versions × 4 levels × 6 seeds = 192 attempts.
  EXPECT_GT(encoded, 150);  // of 192: mixed data at most the byte capacity nearly always fits
}

}  // namespace
