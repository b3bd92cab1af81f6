/*
 * Times the texts made from a whole score: the score text, the text tab and the score view in two
 * forms. Each benchmark hands its formatter to measureText, which builds the track once and times
 * only the call and the release of its string.
 */
#include <benchmark/benchmark.h>

#include "bench_documents.h"
#include "core/file/text_tab.h"
#include "core/notation/score_text.h"
#include "core/notation/score_view_input.h"

namespace {

// One text made from the whole varied track per iteration.
template <typename F>
void measureText(benchmark::State& state, F&& text) {
  const qb::Document doc = qb::bench::variedTrack();
  for (auto _ : state) {
    std::string out = text(doc);
    benchmark::DoNotOptimize(out);
  }
}

void BM_ScoreTextTenThousandEntries(benchmark::State& state) {
  measureText(state, [](const qb::Document& d) { return qb::scoreText(d); });
}
BENCHMARK(BM_ScoreTextTenThousandEntries)->Unit(benchmark::kMicrosecond);

void BM_TextTabTenThousandEntries(benchmark::State& state) {
  measureText(state, [](const qb::Document& d) { return qb::textTab(d); });
}
BENCHMARK(BM_TextTabTenThousandEntries)->Unit(benchmark::kMicrosecond);

// What one refresh asks of the engine: the score view input as JSON text.
void BM_ScoreViewJsonTenThousandEntries(benchmark::State& state) {
  // Both building the JSON tree and dumping it are timed, for comparison with scoreViewText below,
  // which returns its text directly.
  measureText(state, [](const qb::Document& d) { return qb::scoreViewJson(d).dump(); });
}
BENCHMARK(BM_ScoreViewJsonTenThousandEntries)->Unit(benchmark::kMicrosecond);

void BM_ScoreViewTextTenThousandEntries(benchmark::State& state) {
  measureText(state, [](const qb::Document& d) { return qb::scoreViewText(d); });
}
BENCHMARK(BM_ScoreViewTextTenThousandEntries)->Unit(benchmark::kMicrosecond);

}  // namespace
