#include <benchmark/benchmark.h>

#include "bench_documents.h"
#include "files/document_file.h"

namespace {

void BM_FormatAndParseTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  for (auto _ : state) {
    qb::DocumentFile f = qb::parseDocumentFile(qb::formatDocumentFile(doc));
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FormatAndParseTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_FormatTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  for (auto _ : state) benchmark::DoNotOptimize(qb::formatDocumentFile(doc));
}
BENCHMARK(BM_FormatTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_ParseTenThousandEntries(benchmark::State& state) {
  std::string text = qb::formatDocumentFile(qb::bench::variedTrack());
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(qb::parseDocumentFile(text));
}
BENCHMARK(BM_ParseTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
