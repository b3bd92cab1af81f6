#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench_documents.h"
#include "core/editor/editor.h"

namespace {

qb::KeyEvent fretKey(const char* code, bool shift = false) {
  qb::KeyEvent e;
  e.code = code;
  e.shift = shift;
  return e;
}

// One note-entry key press in the middle of a 10,000-entry track (overwrite mode).
void BM_NoteKeyOnTenThousandEntries(benchmark::State& state) {
  qb::Editor editor;
  editor.load(qb::bench::variedTrack());
  const qb::KeyEvent key = fretKey("Digit3", true);
  int n = 0;
  for (auto _ : state) {
    if (++n % 1000 == 0) {
      state.PauseTiming();
      editor.undoStack.clear();
      editor.cursor = 5000;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(editor.key(key));
  }
}
BENCHMARK(BM_NoteKeyOnTenThousandEntries)->Unit(benchmark::kMicrosecond);

// 1,000 mixed key presses (notes in insert mode, rests, dots, undo) on 10,000 entries,
// keeping the whole undo history; reports the peak resident size.
void BM_ThousandKeysOnTenThousandEntries(benchmark::State& state) {
  const qb::Document doc = qb::bench::variedTrack();
  const char* codes[] = {"Digit1", "Digit5", "Space", "Period", "Digit7", "Enter", "Digit2", "Digit9"};
  for (auto _ : state) {
    qb::Editor editor;
    editor.load(doc);
    editor.cursor = 3000;
    editor.modes.insertMode = true;
    for (int i = 0; i < 1000; ++i) editor.key(fretKey(codes[i % 8], i % 3 == 0));
    benchmark::DoNotOptimize(editor.undoStack.size());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ThousandKeysOnTenThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
