// The picture pipeline: generate (encode at the first fitting version of 7..15, paint the
// bitmap) and save (compose the 216 x 216 box with its logos, encode the JPEG).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <span>

#include "picture/compose.h"
#include "picture/jpeg_writer.h"
#include "picture/qr_render.h"

namespace {

using namespace tessaro;

// A URL of n bytes; 154 bytes fill version 7 and 520 bytes version 15 at level L.
QByteArray Url(int n) {
  QByteArray text = "https://tessaro.app/p/";
  for (int i = 0; text.size() < n; ++i) text += "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 11) % 36];
  return text.left(n);
}

void BM_Generate(benchmark::State& state) {
  const QByteArray text = Url(static_cast<int>(state.range(0)));
  int version = 0;
  for (auto _ : state) {
    GeneratedCode code = GenerateCode(text);
    version = code.version;
    benchmark::DoNotOptimize(code.bitmap.constBits());
  }
  state.counters["version"] = version;
}
BENCHMARK(BM_Generate)->Arg(154)->Arg(520)->Unit(benchmark::kMicrosecond);

// The painting step alone, on a symbol made once.
void BM_RenderSymbol(benchmark::State& state) {
  const int version = static_cast<int>(state.range(0));
  const QByteArray text = Url(version == 7 ? 154 : 520);
  auto coder = std::make_unique<TQRCoder>();
  const int size = coder->MakeMatrix(
      std::span(reinterpret_cast<const uint8_t*>(text.constData()), static_cast<std::size_t>(text.size())), version, 0);
  if (size == 0) {
    state.SkipWithError("text does not fit");
    return;
  }
  for (auto _ : state) {
    QImage bitmap = RenderSymbol(*coder, size, VersionScale(version));
    benchmark::DoNotOptimize(bitmap.constBits());
  }
}
BENCHMARK(BM_RenderSymbol)->Arg(7)->Arg(15)->Unit(benchmark::kMicrosecond);

// The composition alone: the box's visible part of the bitmap with banner and icon blended.
void BM_Compose(benchmark::State& state) {
  const GeneratedCode code = GenerateCode(Url(520));
  const std::vector<Overlay> overlays = {BuiltInOverlay("BGPNG"), BuiltInOverlay("WXPNG")};
  for (auto _ : state) {
    QImage box = ComposeBox(code.bitmap, overlays, Qt::white);
    benchmark::DoNotOptimize(box.constBits());
  }
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMicrosecond);

// One save: the box with banner and icon, JPEG in memory at quality 80 and 100.
void BM_ComposeAndJpeg(benchmark::State& state) {
  const GeneratedCode code = GenerateCode(Url(520));
  const std::vector<Overlay> overlays = {BuiltInOverlay("BGPNG"), BuiltInOverlay("WXPNG")};
  QByteArray jpeg;
  for (auto _ : state) {
    const QImage box = ComposeBox(code.bitmap, overlays, Qt::white);
    EncodeJpeg(box, static_cast<int>(state.range(0)), jpeg);
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_ComposeAndJpeg)->Arg(80)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same save written to a file: temporary file, flushed to disk, renamed over the target.
void BM_SaveFile(benchmark::State& state) {
  const GeneratedCode code = GenerateCode(Url(520));
  const std::vector<Overlay> overlays = {BuiltInOverlay("BGPNG"), BuiltInOverlay("WXPNG")};
  QTemporaryDir dir;
  const QString path = dir.filePath("Temp.jpg");
  for (auto _ : state) {
    const QString error = WriteJpegFile(ComposeBox(code.bitmap, overlays, Qt::white), path, 80).error().text();
    if (!error.isEmpty()) state.SkipWithError(error.toStdString().c_str());
  }
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMicrosecond);

// Reference for the encode half: Qt's own JPEG writer (its image plugin over libjpeg).
void BM_QtJpegWriterPeer(benchmark::State& state) {
  const GeneratedCode code = GenerateCode(Url(520));
  const QImage box = ComposeBox(code.bitmap, {BuiltInOverlay("BGPNG"), BuiltInOverlay("WXPNG")}, Qt::white);
  QByteArray jpeg;
  for (auto _ : state) {
    jpeg.clear();
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    box.save(&buffer, "JPEG", 80);
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.counters["bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_QtJpegWriterPeer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
