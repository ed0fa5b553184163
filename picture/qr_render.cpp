/*
 * Produces the QR bitmap as a QImage in two ways. RenderSymbol paints straight from a TQRCoder: it
 * works out the pixel edges of the module boundaries once, builds each module row as one pixel row
 * and copies that over the module's pixel rows. GenerateCode builds the code with MakeCodeParts
 * and renders its modules with RenderModules at the BoxScale of the chosen version. It then
 * converts the RGB raster to Format_RGB32 pixel by pixel.
 */
#include "picture/qr_render.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace tessaro {

QImage RenderSymbol(const TQRCoder& coder, int symbolSize, double f) {
  if (symbolSize < 1 || symbolSize > 177 || !(f > 0)) return {};
  const int side = BitmapSide(symbolSize, f);
  QImage image(side, side, QImage::Format_RGB32);
  if (image.isNull()) return {};
  image.fill(0xFFFFFFFFu);

  // Module edges once: edge[k] = ScaledEdge(k + 15, f) for k = 0..symbolSize.
  std::vector<int> edge(symbolSize + 1);
  for (int k = 0; k <= symbolSize; ++k) edge[k] = ScaledEdge(k + kQuietModules, f);

  // Paint one pixel row per module row, then copy it down over the module's pixel rows.
  std::vector<uint32_t> row(side);
  for (int i = 0; i < symbolSize; ++i) {
    std::fill(row.begin(), row.end(), 0xFFFFFFFFu);
    bool any = false;
    for (int j = 0; j < symbolSize; ++j) {
      if (!coder.SymbolPoint(static_cast<uint16_t>(j), static_cast<uint16_t>(i))) continue;
      std::fill(row.begin() + edge[j], row.begin() + edge[j + 1], 0xFF000000u);
      any = true;
    }
    // A module row with no dark module is skipped, since the image was already filled white.
    if (!any) continue;
    for (int y = edge[i]; y < edge[i + 1]; ++y)
      std::memcpy(image.scanLine(y), row.data(), sizeof(uint32_t) * side);
  }
  return image;
}

GeneratedCode GenerateCode(const QByteArray& utf8, int level, int firstVersion, int lastVersion) {
  GeneratedCode result;
  if (!MakeCodeParts(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), level,
                     {firstVersion, lastVersion}, result.parts))
    return result;
  result.version = result.parts.version;
  result.symbolSize = result.parts.modules.size;
  const RgbRaster bitmap = RenderModules(result.parts.modules, BoxScale(result.version));
  QImage image(bitmap.width, bitmap.height, QImage::Format_RGB32);
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* in = bitmap.row(y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.width; ++x) out[x] = qRgb(in[x * 3], in[x * 3 + 1], in[x * 3 + 2]);
  }
  result.bitmap = image;
  return result;
}

}  // namespace tessaro
