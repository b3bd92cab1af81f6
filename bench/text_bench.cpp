#include <benchmark/benchmark.h>

#include "files/text_tab.h"
#include "view/score_text.h"
#include "view/score_view_input.h"

// 10,000 entries with chords, techniques, fingers, ties over barlines,
// triplets, repeats and sections.
static qb::Document tenThousandEntries() {
  qb::Document doc = qb::newDocument();
  const int durations[] = {8, 8, 4, 2, 16, 16, 4, 1};
  const char* techs[] = {"palmMute", "legato", "slide", "bend", "ghost", "dead", "vibrato", "slap"};
  for (int i = 0; i < 10000; ++i) {
    qb::Entry e;
    e.duration = durations[i % 8];
    e.dotted = i % 11 == 0;
    if (i % 5 != 4) {
      qb::Note n;
      n.string = i % 4;
      n.fret = i % 13;
      n.tech.push_back(techs[i % 8]);
      if (i % 7 == 0) n.lf = 1 + i % 4;
      if (i % 9 == 0) n.rf.push_back('i');
      e.notes.push_back(n);
      if (i % 6 == 0 && n.string < 2) {
        n.string += 2;
        e.notes.push_back(n);
      }
    }
    if (i % 97 >= 94) {
      e.duration = 8;
      e.dotted = false;
      e.triplet = true;
    }
    if (i % 64 == 0 && i > 0) {
      e.marks = qb::Marks{};
      e.marks->section = qb::SectionMark{"Part", i % 128 == 0, std::nullopt, std::nullopt, std::nullopt};
      e.marks->repeatStart = true;
    } else if (i % 64 == 40) {
      e.marks = qb::Marks{};
      e.marks->repeatEnd = 3;
    }
    doc.tracks[0].entries.push_back(std::move(e));
  }
  return doc;
}

static void BM_ScoreTextTenThousandEntries(benchmark::State& state) {
  qb::Document doc = tenThousandEntries();
  for (auto _ : state) {
    std::string text = qb::scoreText(doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ScoreTextTenThousandEntries)->Unit(benchmark::kMicrosecond);

static void BM_TextTabTenThousandEntries(benchmark::State& state) {
  qb::Document doc = tenThousandEntries();
  for (auto _ : state) {
    std::string text = qb::textTab(doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TextTabTenThousandEntries)->Unit(benchmark::kMicrosecond);

// What one refresh asks of the engine: the score view input as JSON text.
static void BM_ScoreViewJsonTenThousandEntries(benchmark::State& state) {
  qb::Document doc = tenThousandEntries();
  for (auto _ : state) {
    std::string text = qb::scoreViewJson(doc).dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ScoreViewJsonTenThousandEntries)->Unit(benchmark::kMicrosecond);

static void BM_ScoreViewTextTenThousandEntries(benchmark::State& state) {
  qb::Document doc = tenThousandEntries();
  for (auto _ : state) {
    std::string text = qb::scoreViewText(doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ScoreViewTextTenThousandEntries)->Unit(benchmark::kMicrosecond);
