#include <benchmark/benchmark.h>

#include "core/score/retune.h"

namespace {

qb::Document longBassLine() {
  qb::Document doc = qb::newDocument();
  for (int i = 0; i < 10000; ++i) {
    qb::Entry e;
    e.duration = 8;
    if (i % 8 != 7) e.notes.push_back(qb::Note{i % 4, 3 + i % 12, {}, 0, i % 3 == 0, 0, "", false, nullptr});
    doc.tracks[0].entries.push_back(e);
  }
  return doc;
}

// Each iteration is one whole command: copy for undo, check, write.
void BM_TransposeTenThousandEntries(benchmark::State& state) {
  qb::Document doc = longBassLine();
  int n = 1;
  for (auto _ : state) {
    qb::DocChange c = qb::docChange(doc, [&](qb::Document& d) { return qb::transposeRange(d, 0, 10000, n); });
    n = -n;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_TransposeTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_RetuneTenThousandEntries(benchmark::State& state) {
  qb::Document doc = longBassLine();
  const qb::Tuning tunings[2] = {qb::tuningPreset("bass-beadg"), qb::tuningPreset("bass-eadg")};
  int k = 0;
  for (auto _ : state) {
    qb::DocChange c = qb::docChange(doc, [&](qb::Document& d) { return qb::retune(d, tunings[k]); });
    k = 1 - k;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_RetuneTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
