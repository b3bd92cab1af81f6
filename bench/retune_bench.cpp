/*
 * Times transposing and retuning a whole track through docChange. Both benchmarks edit one
 * document that carries over between iterations, so they alternate opposite changes to give each
 * pass real work.
 */
#include <benchmark/benchmark.h>

#include "bench_documents.h"
#include "core/score/retune.h"

namespace {

// Each iteration is one whole command: copy for undo, check, write.
void BM_TransposeTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  // Up comes first: the track has notes at fret 0, which leave no room for a step down.
  int n = 1;
  for (auto _ : state) {
    qb::DocChange c = qb::docChange(doc, [&](qb::Document& d) { return qb::transposeRange(d, 0, 10000, n); });
    n = -n;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_TransposeTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_RetuneTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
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
