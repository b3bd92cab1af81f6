// Clipboard work on a long track.
#include <benchmark/benchmark.h>

#include "core/editor/editor.h"

using namespace qb;

namespace {

Editor longTrack(int n) {
  Editor::Options options;
  Document doc = newDocument();
  for (int i = 0; i < n; ++i) {
    Entry e;
    Note note;
    note.string = i % 4;
    note.fret = i % 13;
    if (i % 3 == 0) note.tech = {"legato"};
    e.notes.push_back(note);
    e.duration = i % 5 == 0 ? 8 : 4;
    if (i % 16 == 0) e.marks = Marks{std::nullopt, std::nullopt, true, 0, "", nullptr};
    doc.tracks[0].entries.push_back(e);
  }
  options.doc = std::move(doc);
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
