/*
 * Times turning a 10,000-entry track into document text and reading it back, first as a round trip
 * and then each half alone. Two further pairs are for comparison: a quoted copy of the text
 * rebuilt whole or kept between edits, and two JSON parsers on the same text. Each benchmark
 * builds its track before the timed loop, so that work stays out of the figures.
 */
#include <benchmark/benchmark.h>

#include "bench_documents.h"
#include "core/file/document_file.h"
#include "core/file/json_tree.h"
#include "core/file/quoted_document_file.h"

namespace {

void BM_FormatAndParseTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  for (auto _ : state) {
    qb::DocumentFile f = qb::parseDocumentFile(qb::formatDocumentFile(doc));
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FormatAndParseTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_FormatTenThousandEntries(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  for (auto _ : state) benchmark::DoNotOptimize(qb::formatDocumentFile(doc));
}
BENCHMARK(BM_FormatTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_ParseTenThousandEntries(benchmark::State& state) {
  // Formatted once, ahead of the loop, so that only parsing is timed.
  std::string text = qb::formatDocumentFile(qb::bench::variedTrack());
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(qb::parseDocumentFile(text));
}
BENCHMARK(BM_ParseTenThousandEntries)->Unit(benchmark::kMillisecond);

// The recovery copy's text after one note changed in the middle: the whole file formatted
// and quoted, against the quoted file kept piece by piece.
void BM_QuotedFileAfterOneEditWhole(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  int fret = 0;
  for (auto _ : state) {
    // Entry 5000 starts with duration 8 and the counter makes the writes 4, 8, 4 and so on, so
    // each iteration really changes the document.
    doc.tracks[0].entries.mut(5000).duration = ++fret % 2 ? 4 : 8;
    benchmark::DoNotOptimize(qb::formatJsonString(qb::formatDocumentFile(doc)));
  }
}
BENCHMARK(BM_QuotedFileAfterOneEditWhole)->Unit(benchmark::kMillisecond);

void BM_QuotedFileAfterOneEditKept(benchmark::State& state) {
  qb::Document doc = qb::bench::variedTrack();
  qb::QuotedDocumentFile quoted;
  // Fills the kept pieces before timing starts; otherwise the first iteration would also pay for
  // quoting the whole file.
  benchmark::DoNotOptimize(quoted.text(doc, std::nullopt));
  int fret = 0;
  for (auto _ : state) {
    doc.tracks[0].entries.mut(5000).duration = ++fret % 2 ? 4 : 8;
    benchmark::DoNotOptimize(quoted.text(doc, std::nullopt));
  }
}
BENCHMARK(BM_QuotedFileAfterOneEditKept)->Unit(benchmark::kMillisecond);

// The document reader's JSON parser against nlohmann's SAX parser, which here
// only counts values: the least any reader built on it would cost.
void BM_JsonTreeTenThousandEntries(benchmark::State& state) {
  std::string text = qb::formatDocumentFile(qb::bench::variedTrack());
  for (auto _ : state) {
    // A new tree per iteration, so no parse can reuse what an earlier one built.
    qb::JsonTree tree;
    benchmark::DoNotOptimize(tree.parse(text, 64, 4096));
  }
}
BENCHMARK(BM_JsonTreeTenThousandEntries)->Unit(benchmark::kMillisecond);

// The incremented count doubles as the return value: nonzero converts to true, which tells the
// parser to go on. Containers count once, at their end, and keys not at all, so {"a":[1,2]} gives
// 4: two numbers, the array and the object. A syntax error returns false and stops the parse.
struct CountingSax : nlohmann::json_sax<nlohmann::json> {
  std::size_t values = 0;
  bool null() override { return ++values; }
  bool boolean(bool) override { return ++values; }
  bool number_integer(number_integer_t) override { return ++values; }
  bool number_unsigned(number_unsigned_t) override { return ++values; }
  bool number_float(number_float_t, const string_t&) override { return ++values; }
  bool string(string_t&) override { return ++values; }
  bool binary(binary_t&) override { return ++values; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return ++values; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return ++values; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void BM_NlohmannSaxTenThousandEntries(benchmark::State& state) {
  std::string text = qb::formatDocumentFile(qb::bench::variedTrack());
  for (auto _ : state) {
    CountingSax sax;
    benchmark::DoNotOptimize(nlohmann::json::sax_parse(text, &sax));
  }
}
BENCHMARK(BM_NlohmannSaxTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
