// Clipboard work on a long track.
#include <benchmark/benchmark.h>

#include "bench_documents.h"
#include "core/editor/editor.h"

using namespace qb;

namespace {

Editor longTrack(int n) {
  Editor::Options options;
  options.doc = bench::variedTrack(n);
  return Editor(options);
}

// Select everything, copy, then paste it over itself from the start.
void BM_PasteFullSelection(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Editor e = longTrack(n);
  e.anchor = 0;
  e.cursor = n;
  e.copy();
  for (auto _ : state) {
    e.cursor = 0;
    e.paste();
    benchmark::DoNotOptimize(e.doc);
    state.PauseTiming();
    e.undoStack.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PasteFullSelection)->Arg(10000)->Unit(benchmark::kMillisecond);

// Copy of a full selection, for comparison.
void BM_CopyFullSelection(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Editor e = longTrack(n);
  e.anchor = 0;
  e.cursor = n;
  for (auto _ : state) {
    e.copy();
    benchmark::DoNotOptimize(e.clipboard);
  }
}
BENCHMARK(BM_CopyFullSelection)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
