// Document-wide commands on a 10,000-entry track, run as the palette runs them.
#include <benchmark/benchmark.h>

#include "core/editor/editor.h"

namespace {

qb::Document bigDocument(int entries) {
  qb::Document doc = qb::newDocument();
  for (int i = 0; i < entries; ++i) {
    qb::Entry e;
    e.duration = 8;
    if (i % 10 == 9) {  // every tenth entry a two-note chord
      e.notes.push_back(qb::Note{0, 3 + i % 9, {}, 0, false, 0, "", false, nullptr});
      e.notes.push_back(qb::Note{2, 2 + i % 9, {}, 0, i % 20 == 19, 0, "", false, nullptr});
    } else {
      e.notes.push_back(qb::Note{i % 4, 2 + i % 9, {}, 0, false, 0, "", false, nullptr});
    }
    doc.tracks[0].entries.push_back(e);
  }
  return doc;
}

// Alternates +2 and -2 over the whole track so the frets stay in range; the undo
// history is kept short so the figure is the command, not the growth of memory.
void BM_TransposeCommandTenThousandEntries(benchmark::State& state) {
  qb::Editor editor;
  editor.load(bigDocument(10000));
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(editor.runCommand("transpose", {{"semitones", n++ % 2 ? "-2" : "+2"}}));
    if (editor.undoStack.size() > 8) {
      state.PauseTiming();
      editor.undoStack.clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TransposeCommandTenThousandEntries)->Unit(benchmark::kMillisecond);

// Alternates Drop D and standard: every note on the E string is recomputed.
void BM_TuningCommandTenThousandEntries(benchmark::State& state) {
  qb::Editor editor;
  editor.load(bigDocument(10000));
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(editor.runCommand("tuning", {{"tuning", n++ % 2 ? "EADG" : "Drop D"}}));
    if (editor.undoStack.size() > 8) {
      state.PauseTiming();
      editor.undoStack.clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TuningCommandTenThousandEntries)->Unit(benchmark::kMillisecond);

// A refused transposition checks every note and writes nothing.
void BM_RefusedTransposeCommandTenThousandEntries(benchmark::State& state) {
  qb::Editor editor;
  editor.load(bigDocument(10000));
  for (auto _ : state) benchmark::DoNotOptimize(editor.runCommand("transpose", {{"semitones", "-24"}}));
}
BENCHMARK(BM_RefusedTransposeCommandTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
