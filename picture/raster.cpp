#include "picture/raster.h"

#include <algorithm>
#include <cmath>

namespace tessaro {
namespace {

// x * a / 255 rounded, as Qt's qPremultiply and BYTE_MUL compute it for 8-bit values.
inline uint32_t MulDiv255(uint32_t x, uint32_t a) {
  const uint32_t t = x * a;
  return (t + (t >> 8) + 0x80) >> 8;
}

// Weights of one output position of a separable filter, in units of 1 / kOne.
constexpr int kShift = 14;
constexpr int64_t kOne = int64_t{1} << kShift;

struct Taps {
  int first = 0;
  std::vector<int32_t> weights;
};

std::vector<Taps> FilterTaps(int from, int to) {
  std::vector<Taps> taps(static_cast<size_t>(to));
  const double ratio = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    std::vector<double> w;
    int first = 0;
    if (to < from) {  // shrinking: the area of the source each output pixel covers
      const double a = i * ratio, b = (i + 1) * ratio;
      first = static_cast<int>(std::floor(a));
      const int last = std::min(from - 1, static_cast<int>(std::ceil(b)) - 1);
      for (int k = first; k <= last; ++k) w.push_back(std::min<double>(b, k + 1) - std::max<double>(a, k));
    } else {  // enlarging (or the same size): the two nearest source pixels, linearly
      const double c = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(from - 1));
      first = static_cast<int>(std::floor(c));
      const double t = c - first;
      w.push_back(1 - t);
      if (first + 1 < from) w.push_back(t);
    }
    double sum = 0;
    for (double v : w) sum += v;
    Taps& tap = taps[static_cast<size_t>(i)];
    tap.first = first;
    int64_t given = 0;
    for (double v : w) {
      tap.weights.push_back(static_cast<int32_t>(std::lround(v / sum * kOne)));
      given += tap.weights.back();
    }
    // The largest tap takes the rounding remainder, so the weights sum to exactly kOne.
    auto largest = std::max_element(tap.weights.begin(), tap.weights.end());
    *largest += static_cast<int32_t>(kOne - given);
  }
  return taps;
}

}  // namespace

RgbRaster::RgbRaster(int w, int h, Rgb fill) : width(std::max(w, 0)), height(std::max(h, 0)) {
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = fill.r;
    pixels[i + 1] = fill.g;
    pixels[i + 2] = fill.b;
  }
}

void RgbRaster::FillRect(int x0, int y0, int x1, int y1, Rgb colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t* first = row(y0) + x0 * 3;
  for (int x = x0; x < x1; ++x) {
    first[(x - x0) * 3] = colour.r;
    first[(x - x0) * 3 + 1] = colour.g;
    first[(x - x0) * 3 + 2] = colour.b;
  }
  const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
  for (int y = y0 + 1; y < y1; ++y) std::copy(first, first + bytes, row(y) + x0 * 3);
}

void BlendOver(RgbRaster& dest, const RgbaPicture& picture, int x, int y) {
  if (picture.empty() || dest.empty()) return;
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + picture.width, dest.width), y1 = std::min(y + picture.height, dest.height);
  for (int py = y0; py < y1; ++py) {
    uint8_t* d = dest.row(py) + x0 * 3;
    const uint8_t* s = picture.at(x0 - x, py - y);
    for (int px = x0; px < x1; ++px, d += 3, s += 4) {
      const uint32_t a = s[3];
      if (a == 0) continue;
      if (a == 255) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        continue;
      }
      const uint32_t rest = 255 - a;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(MulDiv255(s[c], a) + MulDiv255(d[c], rest));
    }
  }
}

RgbaPicture ScalePicture(const RgbaPicture& picture, int width, int height) {
  RgbaPicture out;
  if (picture.empty() || width < 1 || height < 1) return out;
  if (width == picture.width && height == picture.height) return picture;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  const int sw = picture.width, sh = picture.height;

  // Premultiplied source, 8 bits per channel.
  std::vector<uint16_t> pm(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4);
  for (size_t i = 0; i < pm.size(); i += 4) {
    const uint32_t a = picture.pixels[i + 3];
    for (int c = 0; c < 3; ++c) pm[i + c] = static_cast<uint16_t>(MulDiv255(picture.pixels[i + c], a));
    pm[i + 3] = static_cast<uint16_t>(a);
  }

  // Rows first (to kOne units), then columns. Each output row needs a few source rows filtered
  // across (its taps, in rising order as the output row rises), so those are kept in a ring of
  // as many rows as the longest tap list, each filtered the first time it is needed: the same
  // sums as filtering every source row up front, without a buffer the size of the picture.
  const std::vector<Taps> across = FilterTaps(sw, width), down = FilterTaps(sh, height);
  size_t ringRows = 1;
  for (const Taps& t : down) ringRows = std::max(ringRows, t.weights.size());
  const size_t rowValues = static_cast<size_t>(width) * 4;
  std::vector<uint32_t> ring(ringRows * rowValues);
  int filtered = 0;  // source rows [0, filtered) have been filtered across
  auto across_row = [&](int y) -> const uint32_t* {
    uint32_t* dest = &ring[(static_cast<size_t>(y) % ringRows) * rowValues];
    for (; filtered <= y; ++filtered) {
      uint32_t* d = &ring[(static_cast<size_t>(filtered) % ringRows) * rowValues];
      for (int x = 0; x < width; ++x) {
        const Taps& t = across[static_cast<size_t>(x)];
        uint32_t sum[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < t.weights.size(); ++k) {
          const uint16_t* p = &pm[(static_cast<size_t>(filtered) * sw + static_cast<size_t>(t.first) + k) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += static_cast<uint32_t>(t.weights[k]) * p[c];
        }
        std::copy(sum, sum + 4, d + static_cast<size_t>(x) * 4);
      }
    }
    return dest;
  };

  // Columns a whole row at a time (a loop the compiler vectorises), then each pixel rounded back
  // to 8 bits and out of premultiplied form.
  std::vector<uint64_t> sum(rowValues);
  constexpr uint64_t kHalf = uint64_t{1} << (2 * kShift - 1);
  for (int y = 0; y < height; ++y) {
    const Taps& t = down[static_cast<size_t>(y)];
    std::fill(sum.begin(), sum.end(), kHalf);
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const uint64_t w = static_cast<uint64_t>(t.weights[k]);
      const uint32_t* p = across_row(t.first + static_cast<int>(k));
      for (size_t i = 0; i < rowValues; ++i) sum[i] += w * p[i];
    }
    uint8_t* o = &out.pixels[static_cast<size_t>(y) * rowValues];
    for (size_t i = 0; i < rowValues; i += 4, o += 4) {
      uint32_t v[4];
      for (int c = 0; c < 4; ++c) v[c] = static_cast<uint32_t>(std::min<uint64_t>(255, sum[i + c] >> (2 * kShift)));
      o[3] = static_cast<uint8_t>(v[3]);
      if (v[3] == 255) {  // opaque (most of a logo): the division below gives v[c] itself
        for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(v[c]);
        continue;
      }
      for (int c = 0; c < 3; ++c)
        o[c] = v[3] == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (v[c] * 255 + v[3] / 2) / v[3]));
    }
  }
  return out;
}

}  // namespace tessaro
