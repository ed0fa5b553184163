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

// One zlib stream fed a filtered line at a time.
//
// Most lines of a code picture are Up-filtered copies of the line above: the filter byte and
// then nothing but zeros (at 4096 pixels in RGB, 12 KB each, some 4000 of them). zlib's cheapest
// strategy still spends tens of instructions on every such byte, so those lines bypass it: zlib
// (raw deflate, run-length matching only) compresses the other lines and a sync flush ends its
// output on a byte boundary; a run of zero lines is written here as one block of copies of the
// byte before, closed by an empty stored block so that zlib's next block starts on a byte
// boundary again. The Adler-32 of the whole is combined from the parts. Any inflater reads the
// result as one ordinary stream.
class LineDeflater {
 public:
  LineDeflater() {
    deflateInit2(&z_, 9, Z_DEFLATED, -15, 8, Z_RLE);
    out_ = "\x78\x01";  // zlib header: deflate with a 32 KB window, no dictionary
  }
  ~LineDeflater() { deflateEnd(&z_); }
  LineDeflater(const LineDeflater&) = delete;
  LineDeflater& operator=(const LineDeflater&) = delete;

  void Add(const uint8_t* line, size_t size) {
    zeroHandedToZlib_ = false;
    adler_ = adler32(adler_, line, static_cast<uInt>(size));
    Deflate(line, size, Z_NO_FLUSH);
    zlibPending_ = true;
  }

  // count lines of the byte first followed by zeros zeros each.
  void AddZeroLines(uint8_t first, size_t zeros, int count) {
    if (count <= 0) return;
    if (zlibPending_) Deflate(nullptr, 0, Z_SYNC_FLUSH);
    zlibPending_ = false;
    if (!zeroHandedToZlib_) {
      // zlib's run-length matching refers only to the byte just before (distance 1): the last
      // byte the reader has seen before zlib's next block is a zero of these lines, so zlib is
      // told so (a one-byte dictionary, allowed in raw deflate on a block boundary).
      static const Bytef kZero = 0;
      deflateSetDictionary(&z_, &kZero, 1);
      zeroHandedToZlib_ = true;
    }
    const size_t lineSize = zeros + 1;
    if (zeroLineSize_ != lineSize || zeroLineFirst_ != first) {
      std::vector<uint8_t> line(lineSize, 0);
      line[0] = first;
      zeroLineAdler_ = adler32(adler32(0, nullptr, 0), line.data(), static_cast<uInt>(lineSize));
      zeroLineSize_ = lineSize;
      zeroLineFirst_ = first;
    }
    Bits(0, 1);  // not the last block
    Bits(1, 2);  // fixed Huffman codes (block type 01)
    for (int i = 0; i < count; ++i) {
      Literal(first);
      size_t rest = zeros;
      if (rest > 0) {
        Literal(0);
        --rest;
      }
      while (rest >= 3) {
        size_t length = std::min<size_t>(rest, 258);
        if (rest - length == 1 || rest - length == 2) length = rest - 3;
        CopyPrevious(static_cast<int>(length));
        rest -= length;
      }
      for (; rest > 0; --rest) Literal(0);
      adler_ = adler32_combine(adler_, zeroLineAdler_, static_cast<z_off_t>(lineSize));
    }
    Code(0, 7);  // end of block (256)
    Bits(0, 3);  // an empty stored block, not the last: the stream is on a byte boundary again
    if (bitCount_ > 0) Bits(0, 8 - bitCount_);
    out_.append("\x00\x00\xff\xff", 4);
  }

  const std::string& Finish() {
    Deflate(nullptr, 0, Z_FINISH);
    const char trailer[4] = {static_cast<char>(adler_ >> 24), static_cast<char>(adler_ >> 16),
                             static_cast<char>(adler_ >> 8), static_cast<char>(adler_)};
    out_.append(trailer, 4);
    return out_;
  }

 private:
  void Deflate(const uint8_t* data, size_t size, int flush) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    do {
      uint8_t chunk[1 << 16];
      z_.next_out = chunk;
      z_.avail_out = sizeof chunk;
      deflate(&z_, flush);
      out_.append(reinterpret_cast<const char*>(chunk), sizeof chunk - z_.avail_out);
    } while (z_.avail_out == 0 || z_.avail_in > 0);
  }

  // Deflate's bit order: values low bit first; Huffman codes high bit first.
  void Bits(uint32_t value, int count) {
    bitBuffer_ |= value << bitCount_;
    bitCount_ += count;
    while (bitCount_ >= 8) {
      out_ += static_cast<char>(bitBuffer_ & 0xff);
      bitBuffer_ >>= 8;
      bitCount_ -= 8;
    }
  }
  void Code(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    Bits(reversed, length);
  }
  void Literal(uint8_t value) {
    if (value < 144) Code(0x30u + value, 8);
    else Code(0x190u + (value - 144u), 9);
  }
  // A copy of length 3..258 bytes from distance 1 (the byte before, repeated).
  void CopyPrevious(int length) {
    static constexpr int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int i = 28;
    while (kBase[i] > length) --i;
    const uint32_t symbol = 257u + static_cast<uint32_t>(i);
    if (symbol < 280) Code(symbol - 256u, 7);
    else Code(0xc0u + (symbol - 280u), 8);
    if (kExtra[i]) Bits(static_cast<uint32_t>(length - kBase[i]), kExtra[i]);
    Code(0, 5);  // distance code 0: one byte back
  }

  z_stream z_{};
  std::string out_;
  uLong adler_ = 1;
  bool zlibPending_ = false;
  bool zeroHandedToZlib_ = false;
  uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  size_t zeroLineSize_ = 0;
  uint8_t zeroLineFirst_ = 0;
  uLong zeroLineAdler_ = 0;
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
  std::vector<uint8_t> line(lineBytes + 1);
  LineDeflater deflater;
  for (int y = 0; y < h; ++y) {
    if (y > 0 && sameAsAbove(y)) {
      // Up: every byte equals the byte above, so the filtered line is all zeros.
      int count = 1;
      while (y + count < h && sameAsAbove(y + count)) ++count;
      deflater.AddZeroLines(2, lineBytes, count);
      y += count - 1;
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
    deflater.Add(line.data(), line.size());
  }

  std::string plte;
  for (uint32_t k : palette) {
    plte += static_cast<char>(k >> 16);
    plte += static_cast<char>(k >> 8);
    plte += static_cast<char>(k);
  }
  Finish(out, Header(w, h, depth, paletted ? 3 : 2), paletted ? plte : std::string(), deflater.Finish());
}

void EncodePngRgba(const RgbaPicture& picture, std::string& out) {
  out.clear();
  if (picture.empty()) return;
  const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
  std::vector<uint8_t> line(rowBytes + 1, 0);  // filter None
  LineDeflater deflater;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(line.data() + 1, picture.at(0, y), rowBytes);
    deflater.Add(line.data(), line.size());
  }
  Finish(out, Header(picture.width, picture.height, 8, 6), {}, deflater.Finish());
}

}  // namespace tessaro
