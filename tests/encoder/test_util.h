#pragma once
// Helpers shared by the encoder tests: byte strings, a reader of the data bit stream, and
// symbols as rows of hexadecimal numbers.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/QRCoder.h"

namespace enc_test {

inline std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline std::span<const uint8_t> Span(const std::vector<uint8_t>& v) { return v; }

// Count indicator widths of ISO/IEC 18004 Table 3 for modes numeric, alphanumeric, byte.
inline int CountWidth(int version, int mode) {
  static constexpr int kWidths[3][3] = {{10, 9, 8}, {12, 11, 16}, {14, 13, 16}};
  return kWidths[version <= 9 ? 0 : (version <= 26 ? 1 : 2)][mode];
}

struct ParsedStream {
  struct Segment {
    int mode;
    int count;
  };
  std::vector<Segment> segments;
  std::vector<uint8_t> bytes;  // the characters the segments carry
  bool ok = false;             // parsed to the end with a valid terminator, boundary and pads
  std::string error;
};

// Reads a data codeword stream the way a decoder would: segments up to the terminator (or
// the end of the capacity), then zero bits to the byte boundary, then EC 11 pad codewords.
inline ParsedStream ParseStream(std::span<const uint8_t> words, int version) {
  static constexpr char kAlnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  ParsedStream out;
  const size_t total = words.size() * 8;
  size_t pos = 0;
  auto get = [&](int n) -> std::optional<uint32_t> {
    if (pos + static_cast<size_t>(n) > total) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = v << 1 | ((words[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
  };
  for (;;) {
    if (total - pos < 4) {  // terminator cut short: the rest must be zero
      auto rest = get(static_cast<int>(total - pos));
      if (rest && *rest != 0) {
        out.error = "non-zero bits after the last segment";
        return out;
      }
      out.ok = true;
      return out;
    }
    const uint32_t indicator = *get(4);
    if (indicator == 0) break;
    int mode = indicator == 1 ? 0 : indicator == 2 ? 1 : indicator == 4 ? 2 : -1;
    if (mode < 0) {
      out.error = "unknown mode indicator " + std::to_string(indicator);
      return out;
    }
    auto count = get(CountWidth(version, mode));
    if (!count) {
      out.error = "cut count indicator";
      return out;
    }
    out.segments.push_back({mode, static_cast<int>(*count)});
    int left = static_cast<int>(*count);
    while (left > 0) {
      if (mode == 0) {
        const int digits = left >= 3 ? 3 : left;
        auto v = get(digits == 3 ? 10 : digits == 2 ? 7 : 4);
        if (!v) { out.error = "cut numeric data"; return out; }
        const std::string s = std::to_string(*v);
        if (static_cast<int>(s.size()) > digits) { out.error = "numeric group too large"; return out; }
        for (int i = static_cast<int>(s.size()); i < digits; ++i) out.bytes.push_back('0');
        for (char c : s) out.bytes.push_back(static_cast<uint8_t>(c));
        left -= digits;
      } else if (mode == 1) {
        if (left >= 2) {
          auto v = get(11);
          if (!v || *v >= 45 * 45) { out.error = "bad alphanumeric pair"; return out; }
          out.bytes.push_back(static_cast<uint8_t>(kAlnum[*v / 45]));
          out.bytes.push_back(static_cast<uint8_t>(kAlnum[*v % 45]));
          left -= 2;
        } else {
          auto v = get(6);
          if (!v || *v >= 45) { out.error = "bad alphanumeric character"; return out; }
          out.bytes.push_back(static_cast<uint8_t>(kAlnum[*v]));
          left -= 1;
        }
      } else {
        auto v = get(8);
        if (!v) { out.error = "cut byte data"; return out; }
        out.bytes.push_back(static_cast<uint8_t>(*v));
        left -= 1;
      }
    }
  }
  // After a full terminator: zeros to the byte boundary, then alternating pad codewords.
  while (pos % 8 != 0)
    if (*get(1) != 0) {
      out.error = "non-zero bit before the byte boundary";
      return out;
    }
  for (bool ec = true; pos < total; ec = !ec)
    if (*get(8) != (ec ? 0xECu : 0x11u)) {
      out.error = "wrong pad codeword at byte " + std::to_string(pos / 8 - 1);
      return out;
    }
  out.ok = true;
  return out;
}

// Rows of the finished symbol, each as a number whose most significant bit is column 0.
inline std::vector<uint32_t> HexRows(const TQRCoder& q, int n) {
  std::vector<uint32_t> rows;
  for (int y = 0; y < n; ++y) {
    uint32_t v = 0;
    for (int x = 0; x < n; ++x)
      v = v << 1 | (q.SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) ? 1u : 0u);
    rows.push_back(v);
  }
  return rows;
}

// A mixed byte string: runs of digits, of upper-case alphanumeric characters and of other
// bytes (lower case, punctuation, 00 and bytes from 80 hex up), so that all three modes and
// their boundaries occur.
inline std::vector<uint8_t> MixedBytes(size_t length, uint32_t seed) {
  static constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < length) {
    const int kind = static_cast<int>(rng() % 3);
    const int run = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < run && out.size() < length; ++i) {
      if (kind == 0) out.push_back(static_cast<uint8_t>('0' + rng() % 10));
      else if (kind == 1) out.push_back(static_cast<uint8_t>(kUpper[rng() % 35]));
      else out.push_back(static_cast<uint8_t>(rng() % 2 ? 'a' + rng() % 26 : rng() % 256));
    }
  }
  return out;
}

}  // namespace enc_test
