#include <benchmark/benchmark.h>

#include "files/document_file.h"

namespace {

// A bass line of 10,000 entries: notes, chords, rests and the odd section.
qb::Document longDocument() {
  qb::Document doc = qb::newDocument();
  for (int i = 0; i < 10000; ++i) {
    qb::Entry e;
    e.duration = 1 << (i % 4 + 1);
    if (i % 7 != 6) {
      e.notes.push_back(qb::Note{i % 4, i % 13, {}, 0, false, 0, "", false, nullptr});
      if (i % 5 == 0) e.notes.push_back(qb::Note{3, 2, {"accent", "legato"}, 0, false, 1, "i", false, nullptr});
    }
    e.dotted = i % 9 == 0;
    if (i % 64 == 0) {
      e.marks = qb::Marks{};
      e.marks->section = qb::SectionMark{"Part " + std::to_string(i / 64), true, std::nullopt, std::nullopt, 100};
    }
    doc.tracks[0].entries.push_back(e);
  }
  return doc;
}

void BM_FormatAndParseTenThousandEntries(benchmark::State& state) {
  qb::Document doc = longDocument();
  for (auto _ : state) {
    qb::DocumentFile f = qb::parseDocumentFile(qb::formatDocumentFile(doc));
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FormatAndParseTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_FormatTenThousandEntries(benchmark::State& state) {
  qb::Document doc = longDocument();
  for (auto _ : state) benchmark::DoNotOptimize(qb::formatDocumentFile(doc));
}
BENCHMARK(BM_FormatTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_ParseTenThousandEntries(benchmark::State& state) {
  std::string text = qb::formatDocumentFile(longDocument());
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(qb::parseDocumentFile(text));
}
BENCHMARK(BM_ParseTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
