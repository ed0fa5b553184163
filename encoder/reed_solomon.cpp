// Reed–Solomon error correction over GF(256) (polynomial 11D hex, generator element 2) and
// the interleaving of the blocks into the final codeword sequence.
#include <array>
#include <cstring>

#include "encoder/QRCoder.h"

namespace {

// ExpTable[i] = 2^i; entry 255 repeats entry 0.
constexpr uint8_t ExpTable[256] = {
      1,   2,   4,   8,  16,  32,  64, 128,  29,  58, 116, 232, 205, 135,  19,  38,
     76, 152,  45,  90, 180, 117, 234, 201, 143,   3,   6,  12,  24,  48,  96, 192,
    157,  39,  78, 156,  37,  74, 148,  53, 106, 212, 181, 119, 238, 193, 159,  35,
     70, 140,   5,  10,  20,  40,  80, 160,  93, 186, 105, 210, 185, 111, 222, 161,
     95, 190,  97, 194, 153,  47,  94, 188, 101, 202, 137,  15,  30,  60, 120, 240,
    253, 231, 211, 187, 107, 214, 177, 127, 254, 225, 223, 163,  91, 182, 113, 226,
    217, 175,  67, 134,  17,  34,  68, 136,  13,  26,  52, 104, 208, 189, 103, 206,
    129,  31,  62, 124, 248, 237, 199, 147,  59, 118, 236, 197, 151,  51, 102, 204,
    133,  23,  46,  92, 184, 109, 218, 169,  79, 158,  33,  66, 132,  21,  42,  84,
    168,  77, 154,  41,  82, 164,  85, 170,  73, 146,  57, 114, 228, 213, 183, 115,
    230, 209, 191,  99, 198, 145,  63, 126, 252, 229, 215, 179, 123, 246, 241, 255,
    227, 219, 171,  75, 150,  49,  98, 196, 149,  55, 110, 220, 165,  87, 174,  65,
    130,  25,  50, 100, 200, 141,   7,  14,  28,  56, 112, 224, 221, 167,  83, 166,
     81, 162,  89, 178, 121, 242, 249, 239, 195, 155,  43,  86, 172,  69, 138,   9,
     18,  36,  72, 144,  61, 122, 244, 245, 247, 243, 251, 235, 203, 139,  11,  22,
     44,  88, 176, 125, 250, 233, 207, 131,  27,  54, 108, 216, 173,  71, 142,   1};

// LogTable[x] = i with 2^i = x; entry 0 is unused.
constexpr uint8_t LogTable[256] = {
      0,   0,   1,  25,   2,  50,  26, 198,   3, 223,  51, 238,  27, 104, 199,  75,
      4, 100, 224,  14,  52, 141, 239, 129,  28, 193, 105, 248, 200,   8,  76, 113,
      5, 138, 101,  47, 225,  36,  15,  33,  53, 147, 142, 218, 240,  18, 130,  69,
     29, 181, 194, 125, 106,  39, 249, 185, 201, 154,   9, 120,  77, 228, 114, 166,
      6, 191, 139,  98, 102, 221,  48, 253, 226, 152,  37, 179,  16, 145,  34, 136,
     54, 208, 148, 206, 143, 150, 219, 189, 241, 210,  19,  92, 131,  56,  70,  64,
     30,  66, 182, 163, 195,  72, 126, 110, 107,  58,  40,  84, 250, 133, 186,  61,
    202,  94, 155, 159,  10,  21, 121,  43,  78, 212, 229, 172, 115, 243, 167,  87,
      7, 112, 192, 247, 140, 128,  99,  13, 103,  74, 222, 237,  49, 197, 254,  24,
    227, 165, 153, 119,  38, 184, 180, 124,  17,  68, 146, 217,  35,  32, 137,  46,
     55,  63, 209,  91, 149, 188, 207, 205, 144, 135, 151, 178, 220, 252, 190,  97,
    242,  86, 211, 171,  20,  42,  93, 158, 132,  60,  57,  83,  71, 109,  65, 162,
     31,  45,  67, 216, 183, 123, 164, 118, 196,  23,  73, 236, 127,  12, 111, 246,
    108, 161,  59,  82,  41, 157,  85, 170, 251,  96, 134, 177, 187, 204,  62,  90,
    203,  89,  95, 176, 156, 169, 160,  81,  11, 245,  22, 235, 122, 117,  44, 215,
     79, 174, 213, 233, 230, 231, 173, 232, 116, 214, 244, 234, 168,  80,  88, 175};

// Generator polynomials of Annex A in exponent form, indexed by the number of
// error-correction codewords n: byte c is the exponent of the coefficient of x^(n-1-c);
// the leading 1 is implied. Only the counts that occur in the version table are filled.
constexpr uint8_t GeneratorTable[69][68] = {
    /*  0 */ {},
    /*  1 */ {},
    /*  2 */ {},
    /*  3 */ {},
    /*  4 */ {},
    /*  5 */ {},
    /*  6 */ {},
    /*  7 */ {87, 229, 146, 149, 238, 102, 21},
    /*  8 */ {},
    /*  9 */ {},
    /* 10 */ {251, 67, 46, 61, 118, 70, 64, 94, 32, 45},
    /* 11 */ {},
    /* 12 */ {},
    /* 13 */ {74, 152, 176, 100, 86, 100, 106, 104, 130, 218, 206, 140, 78},
    /* 14 */ {},
    /* 15 */ {8, 183, 61, 91, 202, 37, 51, 58, 58, 237, 140, 124, 5, 99, 105},
    /* 16 */ {120, 104, 107, 109, 102, 161, 76, 3, 91, 191, 147, 169, 182, 194, 225, 120},
    /* 17 */ {43, 139, 206, 78, 43, 239, 123, 206, 214, 147, 24, 99, 150, 39, 243, 163, 136},
    /* 18 */ {215, 234, 158, 94, 184, 97, 118, 170, 79, 187, 152, 148, 252, 179, 5, 98, 96, 153},
    /* 19 */ {},
    /* 20 */ {17, 60, 79, 50, 61, 163, 26, 187, 202, 180, 221, 225, 83, 239, 156, 164, 212, 212, 188, 190},
    /* 21 */ {},
    /* 22 */ {210, 171, 247, 242, 93, 230, 14, 109, 221, 53, 200, 74, 8, 172, 98, 80, 219, 134, 160, 105, 165, 231},
    /* 23 */ {},
    /* 24 */ {229, 121, 135, 48, 211, 117, 251, 126, 159, 180, 169, 152, 192, 226, 228, 218, 111, 0, 117, 232, 87, 96, 227, 21},
    /* 25 */ {},
    /* 26 */ {173, 125, 158, 2, 103, 182, 118, 17, 145, 201, 111, 28, 165, 53, 161, 21, 245, 142, 13, 102, 48, 227, 153, 145, 218, 70},
    /* 27 */ {},
    /* 28 */ {168, 223, 200, 104, 224, 234, 108, 180, 110, 190, 195, 147, 205, 27, 232, 201, 21, 43, 245, 87, 42, 195, 212, 119, 242, 37, 9, 123},
    /* 29 */ {},
    /* 30 */ {41, 173, 145, 152, 216, 31, 179, 182, 50, 48, 110, 86, 239, 96, 222, 125, 42, 173, 226, 193, 224, 130, 156, 37, 251, 216, 238, 40, 192, 180},
    /* 31 */ {},
    /* 32 */ {},
    /* 33 */ {},
    /* 34 */ {},
    /* 35 */ {},
    /* 36 */ {},
    /* 37 */ {},
    /* 38 */ {},
    /* 39 */ {},
    /* 40 */ {},
    /* 41 */ {},
    /* 42 */ {},
    /* 43 */ {},
    /* 44 */ {},
    /* 45 */ {},
    /* 46 */ {},
    /* 47 */ {},
    /* 48 */ {},
    /* 49 */ {},
    /* 50 */ {},
    /* 51 */ {},
    /* 52 */ {},
    /* 53 */ {},
    /* 54 */ {},
    /* 55 */ {},
    /* 56 */ {},
    /* 57 */ {},
    /* 58 */ {},
    /* 59 */ {},
    /* 60 */ {},
    /* 61 */ {},
    /* 62 */ {},
    /* 63 */ {},
    /* 64 */ {},
    /* 65 */ {},
    /* 66 */ {},
    /* 67 */ {},
    /* 68 */ {},
};

// ExpTable twice over, so that a sum of two exponents needs no reduction modulo 255.
constexpr std::array<uint8_t, 512> kExpWide = [] {
  // Each index is folded into 0..254 with i % 255, so entry 255 equals entry 0 (value 1) and entry
  // 256 equals entry 1 (value 2).
  std::array<uint8_t, 512> t{};
  for (int i = 0; i < 512; ++i) t[i] = ExpTable[i % 255];
  return t;
}();

}  // namespace

// Computes the error-correction codewords of every block of the current level into ecword. Blocks
// sit back to back in dataword and ecword, all blocks of the first kind before those of the
// second, and d and e are the running offsets. InterleaveCodewords reads ecword in this same
// layout, so it must run after this method.
void TQRCoder::MakeECWords() {
  const TQRLevel& level = CurrentLevel();
  std::memset(ecword, 0, sizeof ecword);
  int d = 0;
  int e = 0;
  for (int kind = 0; kind < level.kinds; ++kind) {
    const TQRBlockKind& bk = level.blocks[kind];
    const int k = bk.datawords;
    const int n = bk.words - bk.datawords;
    // Row n of the table holds the exponents of the generator's coefficients below its implied
    // leading 1.
    const uint8_t* gen = GeneratorTable[n];
    for (int b = 0; b < bk.count; ++b) {
      // The register holds the running remainder; each data codeword enters at its head.
      // This is the long division of D(x) * x^n by g(x), one data codeword per step.
      uint8_t* reg = rswork;
      // The register starts at zero for every block, so no remainder carries over from the
      // previous block.
      std::memset(rswork, 0, sizeof rswork);
      const uint8_t* data = dataword + d;
      for (int i = 0; i < k; ++i) {
        // The incoming data codeword added to the register's head gives the coefficient that this
        // step must cancel.
        const uint8_t lead = static_cast<uint8_t>(data[i] ^ reg[0]);
        // Zero has no logarithm, so a zero head only shifts the register; subtracting zero times
        // the generator changes nothing else.
        if (lead != 0) {
          // term[x] is 2^(log(lead) + x), that is lead times 2^x; both indices are bytes, so the
          // sum is at most 510 and stays inside kExpWide.
          const uint8_t* term = kExpWide.data() + LogTable[lead];
          // Shifting left by one while adding lead times each generator coefficient; the implied
          // leading 1 cancels the head, which is why it is dropped.
          for (int c = 0; c < n - 1; ++c) reg[c] = static_cast<uint8_t>(reg[c + 1] ^ term[gen[c]]);
          reg[n - 1] = term[gen[n - 1]];
        } else {
          std::memmove(reg, reg + 1, static_cast<size_t>(n - 1));
          reg[n - 1] = 0;
        }
      }
      // After k steps the register is the remainder, highest power first, and these n bytes are
      // the block's error-correction codewords.
      std::memcpy(ecword + e, reg, static_cast<size_t>(n));
      // Example: two blocks of 15 data codewords with 18 error-correction codewords each put the
      // second block's data at dataword[15] and its remainder at ecword[18].
      d += k;
      e += n;
    }
  }
}

// Builds the final codeword sequence: the data codewords are taken column by column across all
// blocks, then the error-correction codewords the same way.
void TQRCoder::InterleaveCodewords() {
  const TQRLevel& level = CurrentLevel();
  std::memset(codeword, 0, sizeof codeword);
  const TQRBlockKind& first = level.blocks[0];
  const TQRBlockKind& last = level.blocks[level.kinds - 1];
  // The level has one or two kinds of block; blocks counts them all, first kind first.
  const int blocks = first.count + (level.kinds == 2 ? level.blocks[1].count : 0);
  // The last kind is taken as the one with the most data codewords, so its count sets how many
  // columns are read.
  const int maxData = last.datawords;
  // Every block is taken to have as many error-correction codewords as a block of the first kind,
  // which is what makes b * ecPerBlock the start of block b in ecword.
  const int ecPerBlock = first.words - first.datawords;
  int out = 0;
  for (int j = 0; j < maxData; ++j) {
    int start = 0;
    for (int b = 0; b < blocks; ++b) {
      const int k = b < first.count ? first.datawords : last.datawords;
      // Shorter blocks have no codeword in the last column. Example: two blocks of 15 and two of
      // 16 give four codewords for j = 0..14 and two for j = 15, 62 in all.
      if (j < k) codeword[out++] = dataword[start + j];
      start += k;
    }
  }
  for (int j = 0; j < ecPerBlock; ++j)
    for (int b = 0; b < blocks; ++b) codeword[out++] = ecword[b * ecPerBlock + j];
}
