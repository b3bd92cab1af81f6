/*
 * Times layoutBars on the whole varied track, which is built once outside the loop and reused by
 * each iteration.
 */
#include <benchmark/benchmark.h>

#include "bench_documents.h"
#include "core/score/layout.h"

static void BM_LayoutTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  for (auto _ : state) {
    qb::BarLayout layout = qb::layoutBars(doc);
    benchmark::DoNotOptimize(layout);
  }
}
BENCHMARK(BM_LayoutTenThousandEntries)->Unit(benchmark::kMicrosecond);
