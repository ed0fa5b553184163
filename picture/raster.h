#pragma once
// Plain pictures without Qt: an RGB raster (what the writers take) and a straight-alpha RGBA
// picture (logos), with the one blend rule and the one logo scaling rule of the program.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaro {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

// RGB888, rows of width * 3 bytes without padding, top row first.
struct RgbRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  RgbRaster() = default;
  RgbRaster(int w, int h, Rgb fill);
  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3; }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3; }
  Rgb at(int x, int y) const {
    const uint8_t* p = row(y) + x * 3;
    return {p[0], p[1], p[2]};
  }
  // Fills the rectangle [x0, x1) x [y0, y1), clipped to the raster.
  void FillRect(int x0, int y0, int x1, int y1, Rgb colour);
};

// RGBA8888 with straight (not premultiplied) alpha, rows of width * 4 bytes, top row first.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  const uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  }
};

// Draws picture with its top-left corner at (x, y) over dest (source-over), clipped to dest.
// The arithmetic is QPainter's for a straight-alpha picture drawn on an opaque one (premultiply,
// then d = s + d * (255 - a) / 255, each product rounded as Qt rounds it), so a picture composed
// here is byte for byte the picture the window composed with QPainter (tests/picture prove it).
void BlendOver(RgbRaster& dest, const RgbaPicture& picture, int x, int y);

// The picture resampled to width x height (each at least 1): a separable filter on premultiplied
// values, a box (area average) when shrinking and a tent (bilinear) when enlarging, in integer
// arithmetic, so the result is the same on every machine. The same size gives a copy.
RgbaPicture ScalePicture(const RgbaPicture& picture, int width, int height);

}  // namespace tessaro
