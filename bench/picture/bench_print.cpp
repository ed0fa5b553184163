// Print-ready outputs and the read-back check, Qt-free core only:
//   PNG of a version-40 code at 4096 pixels (goal under 50 ms), with and without a logo;
//   the default PNG of encode (1024 pixels, banner); SVG of a version-7 code (its size, goal
//   under 10 KB, as a counter); the read-back check of the window's box at version 15 (goal
//   under 5 ms) and of a 1024-pixel print picture.
#include <benchmark/benchmark.h>

#include <string>

#include "decode/read_back.h"
#include "picture/code_picture.h"
#include "picture/png_writer.h"

namespace {

using namespace tessaro;

std::string Url(size_t n) {
  std::string text = "https://tessaro.app/p/";
  for (int i = 0; text.size() < n; ++i) text += "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 11) % 36];
  return text.substr(0, n);
}

CodeParts Parts(size_t bytes, int level, VersionRange range) {
  CodeParts parts;
  MakeCodeParts(Url(bytes), level, range, parts);
  return parts;
}

// Version 40 at level L holds 2953 bytes.
void BM_PngVersion40(benchmark::State& state) {
  CodeParts parts = Parts(2953, 0, {40, 40});
  if (parts.version != 40) return state.SkipWithError("not version 40");
  if (state.range(1)) parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner)};
  OutputOptions o;
  o.size = static_cast<int>(state.range(0));
  std::string png;
  for (auto _ : state) {
    EncodeCodePicture(parts, CodeFormat::Png, o, png);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_PngVersion40)->Args({4096, 0})->Args({4096, 1})->ArgNames({"size", "logo"})->Unit(benchmark::kMillisecond);

// encode's default PNG: version 7, 1024 pixels, the banner.
void BM_PngDefault(benchmark::State& state) {
  CodeParts parts = Parts(60, 0, WindowVersionRange(0));
  parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner)};
  std::string png;
  for (auto _ : state) {
    EncodeCodePicture(parts, CodeFormat::Png, {}, png);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_PngDefault)->Unit(benchmark::kMillisecond);

void BM_SvgVersion7(benchmark::State& state) {
  CodeParts parts = Parts(154, 0, WindowVersionRange(0));
  if (parts.version != 7) return state.SkipWithError("not version 7");
  if (state.range(0)) parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner)};
  std::string svg;
  for (auto _ : state) {
    EncodeCodePicture(parts, CodeFormat::Svg, {}, svg);
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["bytes"] = static_cast<double>(svg.size());
}
BENCHMARK(BM_SvgVersion7)->Arg(0)->Arg(1)->ArgName("logo")->Unit(benchmark::kMicrosecond);

// The read-back check a generate adds: the 216 box at version 15 with the banner.
void BM_ReadBackBox(benchmark::State& state) {
  CodeParts parts = Parts(520, 0, WindowVersionRange(0));
  if (parts.version != 15) return state.SkipWithError("not version 15");
  parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner)};
  const RgbRaster box = ComposeBoxRaster(parts);
  bool ok = false;
  for (auto _ : state) ok = ReadsBack(box, parts.text);
  if (!ok) state.SkipWithError("does not read back");
}
BENCHMARK(BM_ReadBackBox)->Unit(benchmark::kMillisecond);

// The compose step of a generate at version 15 (for the share the check adds).
void BM_ComposeBoxVersion15(benchmark::State& state) {
  CodeParts parts = Parts(520, 0, WindowVersionRange(0));
  parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner)};
  for (auto _ : state) {
    RgbRaster box = ComposeBoxRaster(parts);
    benchmark::DoNotOptimize(box.pixels.data());
  }
}
BENCHMARK(BM_ComposeBoxVersion15)->Unit(benchmark::kMillisecond);

// The check on a print picture at a given side (version 7, banner).
void BM_ReadBackPrint(benchmark::State& state) {
  CodeParts parts = Parts(60, 0, WindowVersionRange(0));
  parts.overlays = {BuiltInLogoOverlay(BuiltInLogo::Banner)};
  OutputOptions o;
  o.size = static_cast<int>(state.range(0));
  const RgbRaster picture = RenderPrintRaster(parts, o);
  bool ok = false;
  for (auto _ : state) ok = ReadsBack(picture, parts.text);
  if (!ok) state.SkipWithError("does not read back");
}
BENCHMARK(BM_ReadBackPrint)->Arg(212)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
