// Searching the history (goal: under 10 ms over 1,000 entries), on a real SQLite file:
//   BM_HistorySearch/all      every entry, newest first (what the page shows unfiltered)
//   BM_HistorySearch/common   a text most entries hold
//   BM_HistorySearch/rare     a text one entry holds
//   BM_HistoryRecord          one entry recorded (and the cap kept) in a full history
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "history/history_store.h"

namespace {

using namespace tessaro;

struct Filled {
  QTemporaryDir dir;
  std::unique_ptr<HistoryStore> store;
  Filled() {
    store = std::move(HistoryStore::Open(dir.filePath(QStringLiteral("history.db"))).store);
    for (int i = 0; i < HistoryStore::kDefaultCap; ++i) {
      HistoryEntry e;
      e.kind = i % 3 ? HistoryKind::Decoded : HistoryKind::Generated;
      e.text = QStringLiteral("https://example.org/products/item-%1?ref=history&lang=zh 二维码 %2").arg(i).arg(i * 7919);
      e.format = QStringLiteral("QRCode");
      e.source = HistorySource::Screen;
      store->Add(e);
    }
  }
};

void BM_HistorySearch(benchmark::State& state) {
  static Filled filled;
  const QString queries[] = {QString(), QStringLiteral("example.org"), QStringLiteral("item-777?")};
  const QString& query = queries[state.range(0)];
  size_t found = 0;
  for (auto _ : state) {
    const auto result = filled.store->Find(query);
    if (!result.ok()) state.SkipWithError("search failed");
    found = result->size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = double(found);
}
BENCHMARK(BM_HistorySearch)->ArgName("query")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HistoryRecord(benchmark::State& state) {
  Filled filled;
  int i = 0;
  for (auto _ : state) {
    HistoryEntry e;
    e.text = QStringLiteral("new entry %1").arg(++i);
    if (!filled.store->Add(e).ok()) state.SkipWithError("record failed");
  }
}
BENCHMARK(BM_HistoryRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
