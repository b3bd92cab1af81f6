// What the page pays per key through the engine's one call per input, "input".
#include <benchmark/benchmark.h>

#include <string>

#include "bench_documents.h"
#include "core/api/engine_api.h"
#include "core/score/layout.h"

namespace {

// The longest varied track that lays out in at most `bars` bars.
qb::Document documentOfBars(int bars) {
  auto barsOf = [](int count) { return static_cast<int>(qb::layoutBars(qb::bench::variedTrack(count)).bars.size()); };
  int lo = 1, hi = bars * 8;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (barsOf(mid) <= bars)
      lo = mid;
    else
      hi = mid - 1;
  }
  return qb::bench::variedTrack(lo);
}

const std::string kNoteKey =
    R"({"code":"Digit3","shift":true,"ctrl":false,"alt":false,"meta":false,"capsLock":false,"repeat":false})";

// Keys in the middle of the score again and again; the document and its history are
// loaded afresh now and then so that memory stays flat and the caret stays inside.
template <typename PerKey>
void noteKeys(benchmark::State& state, PerKey perKey) {
  qb::EngineState engine;
  const qb::Document doc = documentOfBars(static_cast<int>(state.range(0)));
  engine.editor->load(doc);
  const int middle = engine.editor->entryCount() / 2;
  engine.editor->cursor = middle;
  int n = 0;
  for (auto _ : state) {
    if (++n % 200 == 0) {
      state.PauseTiming();
      engine.editor->load(doc);
      engine.editor->cursor = middle;
      state.ResumeTiming();
    }
    perKey(engine);
  }
}

void BM_NoteKeyOneAnswer(benchmark::State& state) {
  const std::string input = R"({"clock":0,"key":)" + kNoteKey + "}";
  noteKeys(state, [&](qb::EngineState& engine) { benchmark::DoNotOptimize(qb::engineCall(engine, "input", input)); });
}
BENCHMARK(BM_NoteKeyOneAnswer)->Arg(17)->Arg(257)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The input of one key press, by its code, with or without Ctrl.
std::string keyInput(const char* code, bool ctrl = false) {
  return std::string(R"({"key":{"code":")") + code + R"(","shift":false,"ctrl":)" + (ctrl ? "true" : "false") +
         R"(,"alt":false,"meta":false,"capsLock":false,"repeat":false}})";
}

// Two keys in turn, again and again, in the middle of the score.
void alternatingKeys(benchmark::State& state, const std::string& first, const std::string& second) {
  bool firstNext = true;
  noteKeys(state, [&](qb::EngineState& engine) {
    benchmark::DoNotOptimize(qb::engineCall(engine, "input", firstNext ? first : second));
    firstNext = !firstNext;
  });
}

// An edit that moves every later entry: Backspace in the middle, then its undo. The
// view change then holds every bar after the caret.
void BM_ShiftingKeyOneAnswer(benchmark::State& state) {
  alternatingKeys(state, keyInput("Backspace"), keyInput("KeyZ", true));
}
BENCHMARK(BM_ShiftingKeyOneAnswer)->Arg(17)->Arg(257)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A caret move: the answer without the view.
void BM_CaretKeyOneAnswer(benchmark::State& state) {
  alternatingKeys(state, keyInput("ArrowLeft"), keyInput("ArrowRight"));
}
BENCHMARK(BM_CaretKeyOneAnswer)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
