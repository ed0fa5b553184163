// Mask choice: the eight data masks, the penalty score, and the pick of the lowest score.
//
// Scoring works on bit-packed rows of the dark flags (bit j of a row is column j), so runs,
// 2x2 blocks and finder-like patterns are found for 64 modules at a time: along a row with
// shifts, down the columns by combining neighbouring rows. The packed rows of a mask are
// built from three planes packed once per symbol (data bits, free modules, dark function
// modules) and a table of mask patterns; only the chosen mask is written into `symbol`.
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/QRCoder.h"

namespace {

constexpr int W3 = 3;  // words per packed row
using Row = uint64_t[W3];

// Mask conditions of ISO/IEC 18004 Table 10: true where a free module is inverted.
constexpr bool MaskCondition(int m, int i, int j) {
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

// Every mask repeats every 12 rows; MaskRows[m][i % 12] is the packed pattern of row i.
struct MaskRowTable {
  uint64_t rows[8][12][W3];
};
constexpr MaskRowTable MaskRows = [] {
  MaskRowTable t{};
  for (int m = 0; m < 8; ++m)
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < TQRCoder::kMaxModules; ++j)
        if (MaskCondition(m, i, j)) t.rows[m][i][j / 64] |= uint64_t{1} << (j % 64);
  return t;
}();

// Byte b of Spread[x] is the dark flag (2) when bit b of x is set.
constexpr std::array<uint64_t, 256> Spread = [] {
  std::array<uint64_t, 256> t{};
  for (int x = 0; x < 256; ++x)
    for (int b = 0; b < 8; ++b)
      if (x & (1 << b)) t[x] |= uint64_t{2} << (8 * b);
  return t;
}();

// Bits 0..n-1 of a packed row.
inline void ValidBits(int n, uint64_t (&v)[W3]) {
  for (int w = 0; w < W3; ++w) {
    const int lo = w * 64;
    v[w] = n >= lo + 64 ? ~uint64_t{0} : (n <= lo ? 0 : (uint64_t{1} << (n - lo)) - 1);
  }
}

// x >> s over a W-word row (bit j takes bit j + s), 0 < s < 64.
template <int W>
inline void ShiftDown(const uint64_t* x, int s, uint64_t* out) {
  for (int w = 0; w < W; ++w) {
    uint64_t v = x[w] >> s;
    if (w + 1 < W) v |= x[w + 1] << (64 - s);
    out[w] = v;
  }
}

// x << 1 over a W-word row (bit j takes bit j - 1), bit 0 becomes 0.
template <int W>
inline void ShiftUp1(const uint64_t* x, uint64_t* out) {
  for (int w = W - 1; w >= 0; --w) {
    uint64_t v = x[w] << 1;
    if (w > 0) v |= x[w - 1] >> 63;
    out[w] = v;
  }
}

template <int W>
inline int Pop(const uint64_t* x) {
  int c = 0;
  for (int w = 0; w < W; ++w) c += std::popcount(x[w]);
  return c;
}

// Penalty of the n rows R (bits n and up 0).
template <int W>
[[gnu::always_inline]] inline int Score(const Row* R, int n) {
  uint64_t all[W3], win5[W3], win7[W3], win2[W3];
  ValidBits(n, all);
  ValidBits(n - 4, win5);  // start columns of 5 modules inside the row
  ValidBits(n - 6, win7);  // start columns of 7 modules
  ValidBits(n - 1, win2);  // start columns of 2 modules

  int runs = 0, blocks = 0, finders = 0, darkCount = 0;
  // eq[i]: columns where rows i and i + 1 have one colour (a ring of the last 5 rows).
  uint64_t eq[5][W] = {};
  for (int i = 0; i < n; ++i) {
    const uint64_t* r = R[i];
    darkCount += Pop<W>(r);

    // Along the row.
    uint64_t s[8][W];
    for (int w = 0; w < W; ++w) s[0][w] = r[w];
    for (int k = 1; k < 8; ++k) ShiftDown<W>(r, k, s[k]);
    uint64_t e[W], e1[W], e2[W], e3[W], notR[W], before[W];
    for (int w = 0; w < W; ++w) e[w] = ~(r[w] ^ s[1][w]);  // column j equals j + 1
    ShiftDown<W>(e, 1, e1);
    ShiftDown<W>(e, 2, e2);
    ShiftDown<W>(e, 3, e3);
    uint64_t prevDiff[W];
    ShiftUp1<W>(e, prevDiff);  // column j - 1 equals j
    for (int w = 0; w < W; ++w) notR[w] = ~r[w];
    ShiftUp1<W>(notR, before);
    before[0] |= 1;  // the row's start counts as light
    prevDiff[0] &= ~uint64_t{1};
    for (int w = 0; w < W; ++w) {
      const uint64_t win = e[w] & e1[w] & e2[w] & e3[w] & win5[w];
      runs += std::popcount(win) + 2 * std::popcount(win & ~prevDiff[w]);
      // Bits past the row are 0, so a pattern ending at the far edge sees "light" after it.
      const uint64_t f = s[0][w] & ~s[1][w] & s[2][w] & s[3][w] & s[4][w] & ~s[5][w] & s[6][w] &
                         ~s[7][w] & before[w] & win7[w];
      finders += std::popcount(f);
    }

    // Down the columns, with row i as the newest row.
    if (i >= 1) {
      const uint64_t* above = R[i - 1];
      uint64_t* cur = eq[(i - 1) % 5];
      for (int w = 0; w < W; ++w) cur[w] = ~(above[w] ^ r[w]) & all[w];
      // 2x2 blocks with top-left corner in row i - 1.
      uint64_t ev1[W], eh[W], above1[W];
      ShiftDown<W>(cur, 1, ev1);
      ShiftDown<W>(above, 1, above1);
      for (int w = 0; w < W; ++w) {
        eh[w] = ~(above[w] ^ above1[w]);
        blocks += std::popcount(cur[w] & ev1[w] & eh[w] & win2[w]);
      }
    }
    if (i >= 4) {
      // Window of rows t..t+4 with t = i - 4.
      const int t = i - 4;
      const uint64_t* a = eq[t % 5];
      const uint64_t* b = eq[(t + 1) % 5];
      const uint64_t* c = eq[(t + 2) % 5];
      const uint64_t* d = eq[(t + 3) % 5];
      for (int w = 0; w < W; ++w) {
        const uint64_t win = a[w] & b[w] & c[w] & d[w];
        const uint64_t start = t == 0 ? all[w] : (R[t - 1][w] ^ R[t][w]);
        runs += std::popcount(win) + 2 * std::popcount(win & start);
      }
    }
    if (i >= 6) {
      const int t = i - 6;
      for (int w = 0; w < W; ++w) {
        uint64_t f = R[t][w] & ~R[t + 1][w] & R[t + 2][w] & R[t + 3][w] & R[t + 4][w] &
                     ~R[t + 5][w] & R[t + 6][w];
        if (t > 0) f &= ~R[t - 1][w];
        if (t + 7 < n) f &= ~R[t + 7][w];
        finders += std::popcount(f);
      }
    }
  }
  const int p = darkCount * 100 / (n * n);
  const int k = p > 50 ? p - 50 : 50 - p;
  return runs + 3 * blocks + 40 * finders + 10 * (k / 5);
}

// Packs 16 module bytes at a time: bit k of each byte into one 16-bit mask per flag.
inline void PackChunk(const uint8_t* bytes, uint32_t& data, uint32_t& dark, uint32_t& func) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  data = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7)));
  dark = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 6)));
  func = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 5)));
#else
  data = dark = func = 0;
  for (int b = 0; b < 16; ++b) {
    data |= static_cast<uint32_t>(bytes[b] & 1) << b;
    dark |= static_cast<uint32_t>((bytes[b] >> 1) & 1) << b;
    func |= static_cast<uint32_t>((bytes[b] >> 2) & 1) << b;
  }
#endif
}

// Packs row r of a 177-wide byte matrix: data bits of free modules, free modules, dark
// function modules, and all dark modules; bits n and up are 0.
void PackRow(const uint8_t (*symbol)[TQRCoder::kMaxModules], int r, int n, uint64_t* data,
             uint64_t* free, uint64_t* fixed, uint64_t* dark) {
  uint64_t valid[W3];
  ValidBits(n, valid);
  for (int w = 0; w < W3; ++w) data[w] = free[w] = fixed[w] = dark[w] = 0;
  const uint8_t* base = &symbol[0][0];
  constexpr int kTotal = TQRCoder::kMaxModules * TQRCoder::kMaxModules;
  for (int c = 0; c * 16 < n; ++c) {
    const int offset = r * TQRCoder::kMaxModules + c * 16;
    uint8_t tail[16] = {};
    const uint8_t* bytes = base + offset;
    if (offset + 16 > kTotal) {  // the very last row of version 40
      std::memcpy(tail, bytes, static_cast<size_t>(kTotal - offset));
      bytes = tail;
    }
    uint32_t d, k, f;
    PackChunk(bytes, d, k, f);
    const int w = c / 4;
    const int shift = (c % 4) * 16;
    data[w] |= static_cast<uint64_t>(d & ~f) << shift;
    free[w] |= static_cast<uint64_t>(~f & 0xFFFFu) << shift;
    fixed[w] |= static_cast<uint64_t>(k & f) << shift;
    dark[w] |= static_cast<uint64_t>(k) << shift;
  }
  for (int w = 0; w < W3; ++w) {
    data[w] &= valid[w];
    free[w] &= valid[w];
    fixed[w] &= valid[w];
    dark[w] &= valid[w];
  }
}

// The scorer is mostly population counts: on x86-64 a second copy uses the POPCNT
// instruction where the processor has it, chosen once at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define TESSARO_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define TESSARO_POPCNT_CLONES
#endif

TESSARO_POPCNT_CLONES int ScorePacked(const Row* R, int n) {
  if (n <= 64) return Score<1>(R, n);
  if (n <= 128) return Score<2>(R, n);
  return Score<3>(R, n);
}

}  // namespace

int TQRCoder::ScoreRows(int n) { return ScorePacked(dark, n); }

void TQRCoder::PackPlanes() {
  const int n = Current().modules;
  for (int r = 0; r < n; ++r)
    PackRow(symbol, r, n, planeData[r], planeFree[r], planeFixed[r], dark[r]);
}

void TQRCoder::MaskedRows(int mask) {
  const int n = Current().modules;
  for (int i = 0; i < n; ++i) {
    const uint64_t* pattern = MaskRows.rows[mask][i % 12];
    for (int w = 0; w < kRowWords; ++w)
      dark[i][w] = planeFixed[i][w] | (planeData[i][w] ^ (planeFree[i][w] & pattern[w]));
  }
}

int TQRCoder::ScoreMask(int mask) {
  MaskedRows(mask);
  return ScoreRows(Current().modules);
}

void TQRCoder::WriteMaskedRows(int mask) {
  const int n = Current().modules;
  MaskedRows(mask);
  constexpr uint64_t kDarkBytes = 0x0202020202020202ULL;
  for (int i = 0; i < n; ++i) {
    uint8_t* row = symbol[i];
    int j = 0;
    for (; j + 8 <= n; j += 8) {
      uint64_t v;
      std::memcpy(&v, row + j, 8);
      v = (v & ~kDarkBytes) | Spread[(dark[i][j / 64] >> (j % 64)) & 0xFF];
      std::memcpy(row + j, &v, 8);
    }
    for (; j < n; ++j) {
      const uint8_t bit = static_cast<uint8_t>((dark[i][j / 64] >> (j % 64)) & 1);
      row[j] = static_cast<uint8_t>((row[j] & ~kDark) | (bit << 1));
    }
  }
}

void TQRCoder::SelectMask() {
  PackPlanes();
  int best = 0;
  int bestscore = -1;
  for (int m = 0; m < 8; ++m) {
    const int s = ScoreMask(m);
    maskscores[m] = s;
    if (bestscore == -1 || s < bestscore) {
      best = m;
      bestscore = s;
    }
  }
  FMasktype = best;
  WriteMaskedRows(best);  // the best mask over the planes packed above
}
