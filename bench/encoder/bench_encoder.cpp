// Encoding speed: TQRCoder, libqrencode and qrcodegen on the same workloads.
// Each iteration encodes the bytes at a fixed version and level with automatic mask choice
// and reads every module back.
#include <benchmark/benchmark.h>
#include <qrcodegen.hpp>
#include <qrencode.h>

#include <memory>
#include <string>
#include <vector>

#include "encoder/QRCoder.h"

namespace {

// name goes into the registered benchmark name. data is encoded at exactly version.
struct Workload {
  const char* name;
  std::string data;
  int version;
};

// resize fixes the length at 60 bytes, truncating the prefix or padding it with 'a'.
std::string Url60() {
  std::string s = "https://www.example.com/news/2024/05/tessaro-qr?id=1234567&x=";
  s.resize(60, 'a');
  return s;
}

// Picks words by (i * 7 + i / 3) % 21 from the 21 words. For example, i = 3 gives 22 % 21 = 1,
// "ipsum". Words are added until the text reaches length, then it is cut to exactly length.
std::string Prose(size_t length) {
  static const char* kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                 "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore",
                                 "et", "dolore", "magna", "aliqua,", "quis", "nostrud?"};
  std::string s;
  for (size_t i = 0; s.size() < length; ++i) {
    s += kWords[(i * 7 + i / 3) % (sizeof kWords / sizeof *kWords)];
    s += ' ';
  }
  s.resize(length);
  return s;
}

// Built on first call. The last two workloads fill version 40.
const std::vector<Workload>& Workloads() {
  static const std::vector<Workload> w = {
      {"url60_v7L", Url60(), 7},
      {"letters520_v15L", std::string(520, 'q'), 15},
      {"text2900_v40L", Prose(2900), 40},
      {"digits7089_v40L", std::string(7089, '7'), 40},
  };
  return w;
}

// One encoding at the workload's version, level L, with every module read back; false (and the
// benchmark marked failed) when the symbol does not come out at that version.
bool EncodeAndReadBack(TQRCoder& coder, std::span<const uint8_t> data, int version, benchmark::State& state) {
  // The returned side must equal 17 + 4 * version: 45 for version 7, 177 for version 40. Any other
  // value means the data did not land at that version.
  const int n = coder.MakeMatrix(data, version, 0);
  if (n != 17 + 4 * version) {
    state.SkipWithError("unexpected size");
    return false;
  }
  // Summing the modules and passing the sum to DoNotOptimize keeps the module reads from being
  // optimised away.
  int dark = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) dark += coder.SymbolPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  benchmark::DoNotOptimize(dark);
  return true;
}

// One coder reused for every iteration, unlike BM_TQRCoderNewObject.
void BM_TQRCoder(benchmark::State& state, int index) {
  const Workload& w = Workloads()[index];
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(w.data.data()), w.data.size());
  auto coder = std::make_unique<TQRCoder>();
  for (auto _ : state) {
    if (!EncodeAndReadBack(*coder, data, w.version, state)) break;
  }
}

// The generate command's way: a new object for each encoding.
void BM_TQRCoderNewObject(benchmark::State& state, int index) {
  const Workload& w = Workloads()[index];
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(w.data.data()), w.data.size());
  for (auto _ : state) {
    auto coder = std::make_unique<TQRCoder>();
    if (!EncodeAndReadBack(*coder, data, w.version, state)) break;
  }
}

void BM_libqrencode(benchmark::State& state, int index) {
  const Workload& w = Workloads()[index];
  for (auto _ : state) {
    // The version argument is a minimum for libqrencode, so the width check catches a symbol that
    // grew past it.
    QRcode* code = QRcode_encodeString(w.data.c_str(), w.version, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (code == nullptr || code->width != 17 + 4 * w.version) {
      state.SkipWithError("unexpected size");
      if (code) QRcode_free(code);
      break;
    }
    const int n = code->width;
    int dark = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) dark += code->data[y * n + x] & 1;
    benchmark::DoNotOptimize(dark);
    QRcode_free(code);
  }
}

void BM_qrcodegen(benchmark::State& state, int index) {
  const Workload& w = Workloads()[index];
  for (auto _ : state) {
    const auto segs = qrcodegen::QrSegment::makeSegments(w.data.c_str());
    const auto code =
        qrcodegen::QrCode::encodeSegments(segs, qrcodegen::QrCode::Ecc::LOW, w.version, w.version, -1, false);
    const int n = code.getSize();
    if (n != 17 + 4 * w.version) {
      state.SkipWithError("unexpected size");
      break;
    }
    int dark = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) dark += code.getModule(x, y);
    benchmark::DoNotOptimize(dark);
  }
}

// Runs once during static initialisation. It registers four libraries for each of the four
// workloads, named like "TQRCoder/url60_v7L".
const int kRegistered = [] {
  for (int i = 0; i < static_cast<int>(Workloads().size()); ++i) {
    const std::string name = Workloads()[i].name;
    benchmark::RegisterBenchmark(("TQRCoder/" + name).c_str(), BM_TQRCoder, i);
    benchmark::RegisterBenchmark(("TQRCoderNewObject/" + name).c_str(), BM_TQRCoderNewObject, i);
    benchmark::RegisterBenchmark(("libqrencode/" + name).c_str(), BM_libqrencode, i);
    benchmark::RegisterBenchmark(("qrcodegen/" + name).c_str(), BM_qrcodegen, i);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
