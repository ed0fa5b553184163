#include "picture/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace tessaro {
namespace {

void Put32(std::string& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

void Chunk(std::string& out, const char type[4], const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
  Put32(out, static_cast<uint32_t>(crc));
}

std::string Header(int width, int height, int depth, int colourType) {
  std::string ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(colourType);
  ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  return ihdr;
}

// One zlib stream fed a filtered line at a time. Run-length matching only: a code's rows are
// long runs of one byte (and Up-filtered rows all zeros), so it compresses nearly as well as the
// full search at a fraction of the time.
class LineDeflater {
 public:
  LineDeflater() { deflateInit2(&z_, 9, Z_DEFLATED, 15, 9, Z_RLE); }
  ~LineDeflater() { deflateEnd(&z_); }
  void Add(const uint8_t* line, size_t size, bool last) {
    z_.next_in = const_cast<Bytef*>(line);
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    do {
      uint8_t chunk[1 << 16];
      z_.next_out = chunk;
      z_.avail_out = sizeof chunk;
      deflate(&z_, flush);
      out_.append(reinterpret_cast<const char*>(chunk), sizeof chunk - z_.avail_out);
    } while (z_.avail_out == 0 || (last && z_.avail_in > 0));
  }
  const std::string& bytes() const { return out_; }

 private:
  z_stream z_{};
  std::string out_;
};

void Finish(std::string& out, const std::string& ihdr, const std::string& plte, const std::string& idat) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  out.assign(kSignature, 8);
  Chunk(out, "IHDR", ihdr);
  if (!plte.empty()) Chunk(out, "PLTE", plte);
  Chunk(out, "IDAT", idat);
  Chunk(out, "IEND", {});
}

inline uint32_t Key(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

}  // namespace

void EncodePng(const RgbRaster& raster, std::string& out) {
  out.clear();
  if (raster.empty()) return;
  const size_t rowBytes = static_cast<size_t>(raster.width) * 3;
  EncodePngRows(
      raster.width, raster.height, [&](int y) { return raster.row(y); },
      [&](int y) { return std::memcmp(raster.row(y), raster.row(y - 1), rowBytes) == 0; }, out);
}

void EncodePngRows(int w, int h, const std::function<const uint8_t*(int)>& row,
                   const std::function<bool(int)>& sameAsAbove, std::string& out) {
  out.clear();
  if (w <= 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w) * 3;

  // The palette, in order of first appearance, while it stays within 256 colours. Runs of one
  // colour and rows equal to the row above are passed over.
  std::unordered_map<uint32_t, uint8_t> index;
  std::vector<uint32_t> palette;
  bool paletted = true;
  for (int y = 0; y < h && paletted; ++y) {
    if (y > 0 && sameAsAbove(y)) continue;
    const uint8_t* pixels = row(y);
    uint32_t last = ~0u;
    for (int x = 0; x < w; ++x) {
      const uint32_t k = Key(pixels + x * 3);
      if (k == last) continue;
      last = k;
      if (index.count(k)) continue;
      if (palette.size() == 256) {
        paletted = false;
        break;
      }
      index.emplace(k, static_cast<uint8_t>(palette.size()));
      palette.push_back(k);
    }
  }

  const int depth = paletted && palette.size() <= 2 ? 1 : 8;
  const size_t lineBytes = paletted ? (depth == 1 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w)) : rowBytes;
  std::vector<uint8_t> line(lineBytes + 1), up(lineBytes + 1, 0);
  up[0] = 2;  // Up: every byte equals the byte above, so the filtered line is all zeros
  LineDeflater deflater;
  for (int y = 0; y < h; ++y) {
    const bool last = y == h - 1;
    if (y > 0 && sameAsAbove(y)) {
      deflater.Add(up.data(), up.size(), last);
      continue;
    }
    const uint8_t* pixels = row(y);
    line[0] = 0;  // None
    if (!paletted) {
      std::memcpy(line.data() + 1, pixels, rowBytes);
    } else {
      std::fill(line.begin() + 1, line.end(), 0);
      uint32_t lastKey = ~0u;
      uint8_t lastIndex = 0;
      for (int x = 0; x < w; ++x) {
        const uint32_t k = Key(pixels + x * 3);
        if (k != lastKey) {
          lastKey = k;
          lastIndex = index.at(k);
        }
        if (depth == 8) line[1 + static_cast<size_t>(x)] = lastIndex;
        else if (lastIndex) line[1 + (static_cast<size_t>(x) >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    deflater.Add(line.data(), line.size(), last);
  }

  std::string plte;
  for (uint32_t k : palette) {
    plte += static_cast<char>(k >> 16);
    plte += static_cast<char>(k >> 8);
    plte += static_cast<char>(k);
  }
  Finish(out, Header(w, h, depth, paletted ? 3 : 2), paletted ? plte : std::string(), deflater.bytes());
}

void EncodePngRgba(const RgbaPicture& picture, std::string& out) {
  out.clear();
  if (picture.empty()) return;
  const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
  std::vector<uint8_t> line(rowBytes + 1, 0);  // filter None
  LineDeflater deflater;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(line.data() + 1, picture.at(0, y), rowBytes);
    deflater.Add(line.data(), line.size(), y == picture.height - 1);
  }
  Finish(out, Header(picture.width, picture.height, 8, 6), {}, deflater.bytes());
}

}  // namespace tessaro
