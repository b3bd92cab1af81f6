#include <benchmark/benchmark.h>

#include "core/score/layout.h"

// A varied 10,000-entry track: notes, chords, rests, dotted values that cross
// barlines, triplets, and a section every 64 entries.
static qb::Document tenThousandEntries() {
  qb::Document doc = qb::newDocument();
  const int durations[] = {8, 8, 4, 2, 16, 16, 4, 1};
  for (int i = 0; i < 10000; ++i) {
    qb::Entry e;
    e.duration = durations[i % 8];
    e.dotted = i % 11 == 0;
    if (i % 5 != 4) e.notes.push_back(qb::Note{i % 4, i % 13, {}, 0, false, 0, "", false, nullptr});
    if (i % 97 >= 94) {
      e.duration = 8;
      e.dotted = false;
      e.triplet = true;
    }
    if (i % 64 == 0 && i > 0) {
      e.marks = qb::Marks{};
      e.marks->section = qb::SectionMark{"Part", i % 128 == 0, std::nullopt, std::nullopt, std::nullopt};
    }
    doc.tracks[0].entries.push_back(std::move(e));
  }
  return doc;
}

static void BM_LayoutTenThousandEntries(benchmark::State& state) {
  qb::Document doc = tenThousandEntries();
  for (auto _ : state) {
    qb::BarLayout layout = qb::layoutBars(doc);
    benchmark::DoNotOptimize(layout);
  }
}
BENCHMARK(BM_LayoutTenThousandEntries)->Unit(benchmark::kMicrosecond);
