#include <benchmark/benchmark.h>

#include "core/score/model.h"

static void BM_CopyTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::newDocument();
  for (int i = 0; i < 10000; ++i) doc.tracks[0].entries.push_back(qb::Entry{});
  for (auto _ : state) {
    qb::Document copy = doc;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyTenThousandEntries);
