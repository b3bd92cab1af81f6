// Document-wide commands on a 10,000-entry track, run as the palette runs them.
#include <benchmark/benchmark.h>

#include "bench_documents.h"
#include "core/editor/editor.h"

namespace {

// Runs the command with the two values of `arg` in turn, so the track comes back
// to where it was; the undo history is kept short so the figure is the command,
// not the growth of memory.
void alternate(benchmark::State& state, const char* id, const char* arg, const char* first, const char* second) {
  qb::Editor editor;
  editor.load(qb::bench::variedTrack());
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(editor.runCommand(id, {{arg, n++ % 2 ? second : first}}));
    if (editor.undoStack.size() > 8) {
      state.PauseTiming();
      editor.undoStack.clear();
      state.ResumeTiming();
    }
  }
}

// +2 and -2 over the whole track, so the frets stay in range.
void BM_TransposeCommandTenThousandEntries(benchmark::State& state) {
  alternate(state, "transpose", "semitones", "+2", "-2");
}
BENCHMARK(BM_TransposeCommandTenThousandEntries)->Unit(benchmark::kMillisecond);

// Drop D and standard: every note on the E string is recomputed.
void BM_TuningCommandTenThousandEntries(benchmark::State& state) {
  alternate(state, "tuning", "tuning", "Drop D", "EADG");
}
BENCHMARK(BM_TuningCommandTenThousandEntries)->Unit(benchmark::kMillisecond);

// A refused transposition checks every note and writes nothing.
void BM_RefusedTransposeCommandTenThousandEntries(benchmark::State& state) {
  qb::Editor editor;
  editor.load(qb::bench::variedTrack());
  for (auto _ : state) benchmark::DoNotOptimize(editor.runCommand("transpose", {{"semitones", "-24"}}));
}
BENCHMARK(BM_RefusedTransposeCommandTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
