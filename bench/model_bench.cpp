/*
 * Times copying a 10,000-entry Document, including the copy's destruction at the end of each
 * iteration.
 */
#include <benchmark/benchmark.h>

#include "bench_documents.h"

static void BM_CopyTenThousandEntries(benchmark::State& state) {
  const qb::Document doc = qb::bench::variedTrack();
  for (auto _ : state) {
    qb::Document copy = doc;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyTenThousandEntries);
