// Data codeword stream: greedy segmentation into numeric / alphanumeric / byte segments by
// bit cost, the bit writer, terminator and pad codewords.
#include <array>
#include <cstring>

#include "encoder/QRCoder.h"

namespace {

// Mode indicators for modes 0 (numeric), 1 (alphanumeric), 2 (byte).
constexpr uint32_t ModeIndicator[3] = {1, 2, 4};

constexpr char kAlnumOrder[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Class of each byte value: 0 digit, 1 other alphanumeric character, 2 anything else.
constexpr std::array<int8_t, 256> ClassTable = [] {
  std::array<int8_t, 256> t{};
  for (auto& c : t) c = 2;
  for (int i = 0; i < 45; ++i) t[static_cast<uint8_t>(kAlnumOrder[i])] = i < 10 ? 0 : 1;
  return t;
}();

// Value of each alphanumeric character; only read for classes 0 and 1.
constexpr std::array<uint8_t, 256> AlnumTable = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 45; ++i) t[static_cast<uint8_t>(kAlnumOrder[i])] = static_cast<uint8_t>(i);
  return t;
}();

}  // namespace

// The character class of one input byte, kept inline for the segmentation scan.
[[gnu::always_inline]] static inline int ClassAt(const uint8_t* source, int position, int left) {
  return left < 1 ? -1 : ClassTable[source[position]];
}

int TQRCoder::SegmentBits(int mode, int length) const {
  int bits = 4 + Current().countbits[mode];
  switch (mode) {
    case 0:
      bits += 10 * (length / 3);
      if (length % 3 == 1) bits += 4;
      if (length % 3 == 2) bits += 7;
      break;
    case 1:
      bits += 11 * (length / 2) + (length % 2 ? 6 : 0);
      break;
    default:
      bits += 8 * length;
      break;
  }
  return bits;
}

int TQRCoder::NextSegment(int position, int left, int& mode) const {
  if (left == 0) return 0;
  int p = position;
  int rest = left;
  const int m1 = ClassAt(source, p, rest);
  int run1 = 0;
  for (;;) {
    while (rest > 0 && ClassAt(source, p, rest) == m1) {
      ++p;
      --rest;
      ++run1;
    }
    if (rest == 0) {
      mode = m1;
      return run1;
    }
    const int m2 = ClassAt(source, p, rest);
    int run2 = 0;
    if (m1 > m2) {
      // A more compact run follows: split off only when that saves bits, counting the
      // header of the m1 segment that would resume right after it.
      while (rest > 0 && ClassAt(source, p, rest) == m2) {
        ++p;
        --rest;
        ++run2;
      }
      int split = SegmentBits(m1, run1) + SegmentBits(m2, run2);
      if (rest > 0 && ClassAt(source, p, rest) == m1) split += SegmentBits(m1, 0);
      const int merged = SegmentBits(m1, run1 + run2);
      if (split < merged) {
        mode = m1;
        return run1;
      }
      run1 += run2;
      continue;
    }
    // A less compact run follows: either end here or take that run into its mode.
    for (int q = p, r = rest; r > 0 && ClassAt(source, q, r) == m2; ++q, --r) ++run2;
    const int split = SegmentBits(m1, run1) + SegmentBits(m2, run2);
    const int merged = SegmentBits(m2, run1 + run2);
    if (split < merged) {
      mode = m1;
      return run1;
    }
    mode = m2;
    return run1 + run2;
  }
}

void TQRCoder::PutBits(int count, uint32_t value) {
  while (count > 0) {
    const int room = dwbit + 1;
    const int take = count < room ? count : room;
    const uint32_t bits = (value >> (count - take)) & ((1u << take) - 1u);
    dataword[dwpos] = static_cast<uint8_t>(dataword[dwpos] | (bits << (room - take)));
    count -= take;
    dwbit -= take;
    if (dwbit < 0) {
      ++dwpos;
      dwbit = 7;
    }
  }
}

int TQRCoder::FreeBits() const { return (CurrentLevel().datawords - dwpos) * 8 + dwbit - 7; }

bool TQRCoder::EncodeData() {
  std::memset(dataword, 0, sizeof dataword);
  dwpos = 0;
  dwbit = 7;
  const int32_t* countbits = Current().countbits;
  int lastmode = -1;
  int p = 0;
  for (;;) {
    int mode = -1;
    const int n = NextSegment(p, srclen - p, mode);
    if (n == 0) break;
    if (SegmentBits(mode, n) > FreeBits()) return false;
    PutBits(4, ModeIndicator[mode]);
    PutBits(countbits[mode], static_cast<uint32_t>(n));
    const uint8_t* s = source + p;
    int i = 0;
    switch (mode) {
      case 0:
        for (; i + 3 <= n; i += 3)
          PutBits(10, (s[i] - 0x30u) * 100u + (s[i + 1] - 0x30u) * 10u + (s[i + 2] - 0x30u));
        if (n - i == 1) PutBits(4, s[i] - 0x30u);
        if (n - i == 2) PutBits(7, (s[i] - 0x30u) * 10u + (s[i + 1] - 0x30u));
        break;
      case 1:
        for (; i + 2 <= n; i += 2) PutBits(11, AlnumTable[s[i]] * 45u + AlnumTable[s[i + 1]]);
        if (i < n) PutBits(6, AlnumTable[s[i]]);
        break;
      default:
        for (; i < n; ++i) PutBits(8, s[i]);
        break;
    }
    p += n;
    lastmode = mode;
  }
  // Terminator, cut short when fewer than 4 bits are free.
  int a = FreeBits();
  if (a < 4) {
    PutBits(a, 0);
    a = 0;
  } else {
    PutBits(4, 0);
    a -= 4;
  }
  PutBits(a % 8, 0);
  a -= a % 8;
  for (bool ec = true; a >= 8; a -= 8, ec = !ec) PutBits(8, ec ? 0xEC : 0x11);
  FEmode = lastmode;
  return true;
}
