// Decode of one QR code in a 1000 × 1000 and a 4000 × 3000 picture (PNG and JPEG):
//  - InProcess: LoadPictureFile + Luminance + reader, and each step alone;
//  - TessaroQr / Zbarimg: `tessaro-qr decode FILE` and `zbarimg -q FILE` started per
//    iteration with posix_spawn, so both pay process start-up and picture loading.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "encoder/QRCoder.h"
#include "decode/decode_step.h"
#include "decode/picture_loader.h"

// posix_spawnp below passes this process's environment to each child.
extern char** environ;

namespace {

// Encoded into every picture. BM_InProcess requires the decoded text to equal it exactly.
constexpr char kText[] = "https://tessaro.app/bench/decode?id=0123456789";

// scale is the side of one module in pixels.
struct Size {
  int width, height, scale;
};
// A 1000 x 1000 picture with 8-pixel modules and a 4000 x 3000 one with 16-pixel modules.
constexpr Size kSizes[] = {{1000, 1000, 8}, {4000, 3000, 16}};
const char* const kFormats[] = {"png", "jpg"};

// A photo-like picture: a soft gradient with a little noise, the code placed off centre.
QImage MakePicture(const Size& size) {
  // One coder, built on first call and reused for both sizes. side is the symbol's width in
  // modules, as MakeMatrix returns it. sizeof kText - 1 leaves out the terminating NUL.
  static TQRCoder coder;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1);
  const int side = coder.MakeMatrix(data, 5, 1);
  QImage image(size.width, size.height, QImage::Format_RGB32);
  // A fixed seed makes every run produce the same pictures.
  uint32_t seed = 12345;
  for (int y = 0; y < size.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width; ++x) {
      // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
      seed = seed * 1664525u + 1013904223u;
      // The top 4 bits give 0..15, shifted to -8..7.
      const int noise = int(seed >> 28) - 8;
      // 200, plus up to 39 towards the right, minus up to 29 towards the bottom, plus noise. That
      // keeps base between 163 and 246, and base - 12 never drops below 0.
      const int base = 200 + (x * 40) / size.width - (y * 30) / size.height + noise;
      row[x] = qRgb(base, base - 5, base - 12);
    }
  }
  QPainter painter(&image);
  // The code sits a third of the way across and a quarter of the way down. For 1000 x 1000 that is
  // (333, 250), with a quiet border of 4 modules (32 px).
  const int x0 = size.width / 3, y0 = size.height / 4, quiet = 4;
  // A light square of side + 8 modules behind the code, so its quiet zone stands apart from the
  // gradient.
  painter.fillRect(x0 - quiet * size.scale, y0 - quiet * size.scale, (side + 2 * quiet) * size.scale,
                   (side + 2 * quiet) * size.scale, QColor(245, 245, 240));
  // Each dark module becomes a filled scale x scale square.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (coder.SymbolPoint(uint16_t(x), uint16_t(y)))
        painter.fillRect(x0 + x * size.scale, y0 + y * size.scale, size.scale, size.scale, QColor(20, 20, 30));
  return image;
}

// Holds the temporary folder and its pictures. paths is ordered size first, then format, as
// PathFor indexes it.
struct Fixtures {
  QTemporaryDir dir;
  std::vector<std::string> paths;  // kSizes × kFormats
  Fixtures() {
    for (const Size& size : kSizes) {
      const QImage picture = MakePicture(size);
      for (const char* format : kFormats) {
        const QString path = dir.filePath(QStringLiteral("code-%1x%2.%3").arg(size.width).arg(size.height).arg(format));
        if (!picture.save(path, format, 90)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        paths.push_back(path.toStdString());
      }
    }
  }
};

// Built once, on first use. Every benchmark calls PathFor before its loop, so the pictures are
// never made inside timed code.
const Fixtures& Files() {
  static const Fixtures fixtures;
  return fixtures;
}

const std::string& PathFor(const benchmark::State& state) {
  // range(0) picks the size and range(1) the format. For example, 4000 x 3000 JPEG is index 1 * 2
  // + 1 = 3.
  return Files().paths[size_t(state.range(0)) * std::size(kFormats) + size_t(state.range(1))];
}

void Label(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + kFormats[state.range(1)]);
}

// Registers every (size, format) pair: 2 x 2 = 4 runs per benchmark.
void Args(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < int(std::size(kSizes)); ++s)
    for (int f = 0; f < int(std::size(kFormats)); ++f) b->Args({s, f});
}

void BM_InProcess(benchmark::State& state) {
  const QString path = QString::fromStdString(PathFor(state));
  for (auto _ : state) {
    const tessaro::LoadedPicture picture = tessaro::LoadPictureFile(path);
    // After SkipWithError the loop must be left by hand, hence the break.
    if (!picture.ok()) {
      state.SkipWithError("not loaded");
      break;
    }
    const tessaro::DecodeOutcome outcome = tessaro::DecodePicture(picture.value());
    if (outcome.text != QLatin1String(kText)) {
      state.SkipWithError("not decoded");
      break;
    }
  }
  Label(state);
}
BENCHMARK(BM_InProcess)->Apply(Args)->Unit(benchmark::kMillisecond);

void BM_LoadOnly(benchmark::State& state) {
  const QString path = QString::fromStdString(PathFor(state));
  // DoNotOptimize keeps the unused load result from being optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(tessaro::LoadPictureFile(path));
  Label(state);
}
BENCHMARK(BM_LoadOnly)->Apply(Args)->Unit(benchmark::kMillisecond);

void BM_LuminanceOnly(benchmark::State& state) {
  const tessaro::LoadedPicture picture = tessaro::LoadPictureFile(QString::fromStdString(PathFor(state)));
  if (!picture.ok()) return state.SkipWithError("not loaded");
  for (auto _ : state) {
    // Luminance writes the picture's width and height into w and h.
    int w = 0, h = 0;
    benchmark::DoNotOptimize(tessaro::Luminance(picture.value(), w, h));
  }
  Label(state);
}
BENCHMARK(BM_LuminanceOnly)->Apply(Args)->Unit(benchmark::kMillisecond);

void BM_ReaderOnly(benchmark::State& state) {
  const tessaro::LoadedPicture picture = tessaro::LoadPictureFile(QString::fromStdString(PathFor(state)));
  if (!picture.ok()) return state.SkipWithError("not loaded");
  int w = 0, h = 0;
  // The luminance buffer is made once, outside the loop, so only the reader is timed.
  const std::vector<uint8_t> lum = tessaro::Luminance(picture.value(), w, h);
  for (auto _ : state) benchmark::DoNotOptimize(tessaro::DecodeLuminance(lum.data(), w, h));
  Label(state);
}
BENCHMARK(BM_ReaderOnly)->Apply(Args)->Unit(benchmark::kMillisecond);

// Runs a program with its output discarded; its exit code, or -1.
int Spawn(const std::vector<std::string>& argv) {
  // posix_spawn takes char* arguments. The strings in argv outlive the call, and the array must
  // end with a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child's stdout and stderr are redirected to /dev/null; this process keeps its own.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH, so a bare name such as "zbarimg" is enough.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero rc means the program never started.
  if (rc != 0) return -1;
  int status = 0;
  // A failed wait, or a child ended by a signal, also counts as -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void RunProgram(benchmark::State& state, std::vector<std::string> argv) {
  // argv is taken by value, so the picture path is appended to this copy only.
  argv.push_back(PathFor(state));
  for (auto _ : state) {
    // Any nonzero exit, including -1 from Spawn, ends the benchmark as failed.
    if (Spawn(argv) != 0) {
      state.SkipWithError(("failed: " + argv[0]).c_str());
      break;
    }
  }
  Label(state);
}

#ifdef TESSARO_QR
// Only compiled when the build defines TESSARO_QR as the program's path.
void BM_TessaroQrProcess(benchmark::State& state) { RunProgram(state, {TESSARO_QR, "decode"}); }
// Real time is used because the child's work does not count in this process's CPU time.
BENCHMARK(BM_TessaroQrProcess)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_ZbarimgProcess(benchmark::State& state) { RunProgram(state, {"zbarimg", "-q"}); }
BENCHMARK(BM_ZbarimgProcess)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
