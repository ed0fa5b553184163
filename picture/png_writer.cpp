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

// Compresses the filtered rows (each with its filter byte) into one zlib stream. Run-length
// matching only: a code's rows are long runs of one byte (and Up-filtered rows all zeros), so
// it compresses nearly as well as the full search at a fraction of the time.
std::string Deflate(const std::vector<uint8_t>& filtered) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
  std::string out(deflateBound(&z, static_cast<uLong>(filtered.size())), '\0');
  z.next_in = const_cast<Bytef*>(filtered.data());
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Finish(std::string& out, const std::string& ihdr, const std::string& plte, const std::vector<uint8_t>& filtered) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  out.assign(kSignature, 8);
  Chunk(out, "IHDR", ihdr);
  if (!plte.empty()) Chunk(out, "PLTE", plte);
  Chunk(out, "IDAT", Deflate(filtered));
  Chunk(out, "IEND", {});
}

inline uint32_t Key(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

}  // namespace

void EncodePng(const RgbRaster& raster, std::string& out) {
  out.clear();
  if (raster.empty()) return;
  const int w = raster.width, h = raster.height;
  const size_t rowBytes = static_cast<size_t>(w) * 3;

  // The palette, in order of first appearance, while it stays within 256 colours. Runs of one
  // colour and rows equal to the row above are passed over.
  std::unordered_map<uint32_t, uint8_t> index;
  std::vector<uint32_t> palette;
  bool paletted = true;
  for (int y = 0; y < h && paletted; ++y) {
    const uint8_t* row = raster.row(y);
    if (y > 0 && std::memcmp(row, raster.row(y - 1), rowBytes) == 0) continue;
    uint32_t last = ~0u;
    for (int x = 0; x < w; ++x) {
      const uint32_t k = Key(row + x * 3);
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
  std::vector<uint8_t> filtered((lineBytes + 1) * static_cast<size_t>(h), 0);
  std::vector<uint8_t> line(lineBytes);
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = &filtered[(lineBytes + 1) * static_cast<size_t>(y)];
    const uint8_t* row = raster.row(y);
    if (y > 0 && std::memcmp(row, raster.row(y - 1), rowBytes) == 0) {
      dst[0] = 2;  // Up: every byte equals the byte above, so the filtered line is all zeros
      continue;
    }
    dst[0] = 0;
    if (!paletted) {
      std::memcpy(dst + 1, row, rowBytes);
      continue;
    }
    uint32_t last = ~0u;
    uint8_t lastIndex = 0;
    std::fill(line.begin(), line.end(), 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t k = Key(row + x * 3);
      if (k != last) {
        last = k;
        lastIndex = index.at(k);
      }
      if (depth == 8) line[static_cast<size_t>(x)] = lastIndex;
      else if (lastIndex) line[static_cast<size_t>(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    std::memcpy(dst + 1, line.data(), lineBytes);
  }

  std::string plte;
  for (uint32_t k : palette) {
    plte += static_cast<char>(k >> 16);
    plte += static_cast<char>(k >> 8);
    plte += static_cast<char>(k);
  }
  Finish(out, Header(w, h, depth, paletted ? 3 : 2), plte, filtered);
}

void EncodePngRgba(const RgbaPicture& picture, std::string& out) {
  out.clear();
  if (picture.empty()) return;
  const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
  std::vector<uint8_t> filtered((rowBytes + 1) * static_cast<size_t>(picture.height), 0);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(&filtered[(rowBytes + 1) * static_cast<size_t>(y) + 1], picture.at(0, y), rowBytes);
  Finish(out, Header(picture.width, picture.height, 8, 6), {}, filtered);
}

}  // namespace tessaro
