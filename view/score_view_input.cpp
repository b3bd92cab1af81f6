/*
 * Builds the score view's input from a Document in two ways: as a JSON value and as JSON text
 * written by hand. Both take one bar layout, render the bars from it, and reuse that layout and
 * the rendered beats for contexts, line breaks and fingers. A member added to one has to be added
 * to the other. Their key order can differ, since a JSON value sorts its keys, so compare parsed
 * values, not strings.
 */
#include "view/score_view_input.h"

namespace qb {

namespace {

// User texts (names, labels) may hold invalid UTF-8: replaced, never thrown on.
std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json beatRefJson(const BeatRef& ref) {
  nlohmann::json j = {{"bar", ref.bar}};
  // A negative beat means the whole bar: bar 3 with beat -1 gives {"bar":3}, while beat 0 is kept.
  if (ref.beat >= 0) j["beat"] = ref.beat;
  return j;
}

}  // namespace

nlohmann::json scoreViewJson(const Document& doc, long long revision) {
  using nlohmann::json;
  // One layout serves the text, the beats and the line breaks.
  BarLayout layout = layoutBars(doc);
  BarsText bars = barsText(doc, layout);
  std::string head = scoreHead(doc);
  std::string tex = scoreText(doc, bars);
  json barTexts = json::array();
  // Spans are half-open offsets into bars.bars, not into tex, where the head comes first: 10 to 25
  // cuts 15 bytes.
  for (const BarSpan& s : bars.spans) barTexts.push_back(bars.bars.substr(s.begin, s.end - s.begin));
  json beats = json::array();
  for (const BeatRef& b : bars.beats) beats.push_back(beatRefJson(b));
  json lineBreaks = json::array();
  for (const Bar& b : layout.bars)
    if (b.lineBreak) lineBreaks.push_back(b.index);
  json marks = json::array();
  for (const FingerMark& f : fingers(doc, bars.beats)) {
    json j = {{"ref", beatRefJson(f.ref)}, {"string", f.string}};
    if (f.lf > 0) j["lf"] = f.lf;
    if (!f.rf.empty()) j["rf"] = f.rf;
    marks.push_back(std::move(j));
  }
  FingerStack stack = fingerStack(doc);
  return {{"revision", revision},
          {"tex", std::move(tex)},
          {"head", std::move(head)},
          {"bars", std::move(barTexts)},
          {"contexts", barContexts(doc, layout, bars)},
          {"beats", std::move(beats)},
          {"lineBreaks", std::move(lineBreaks)},
          {"fingers", std::move(marks)},
          {"fingerStack", {{"above", stack.above}, {"below", stack.below}}}};
}

std::string scoreViewText(const Document& doc, long long revision) {
  BarLayout layout = layoutBars(doc);
  BarsText bars = barsText(doc, layout);
  const std::string head = scoreHead(doc);
  std::string out = "{\"revision\":" + std::to_string(revision) + ",\"tex\":";
  std::string headJson = jsonString(head);
  // Only an estimate to limit regrowth; the head counts twice because it goes into both tex and
  // head.
  out.reserve(headJson.size() * 2 + bars.bars.size() * 4 + bars.beats.size() * 20);
  // Joined here without scoreText, so a change to how that joins head and bars must be repeated
  // here.
  out += jsonString(head + bars.bars + '\n');
  out += ",\"head\":";
  out += headJson;
  out += ",\"bars\":[";
  for (std::size_t i = 0; i < bars.spans.size(); ++i) {
    if (i) out += ',';
    out += jsonString(bars.bars.substr(bars.spans[i].begin, bars.spans[i].end - bars.spans[i].begin));
  }
  out += "],\"contexts\":[";
  std::vector<std::string> contexts = barContexts(doc, layout, bars);
  for (std::size_t i = 0; i < contexts.size(); ++i) {
    if (i) out += ',';
    out += jsonString(contexts[i]);
  }
  out += ']';
  auto ref = [&out](const BeatRef& b) {
    out += "{\"bar\":";
    out += std::to_string(b.bar);
    if (b.beat >= 0) {
      out += ",\"beat\":";
      out += std::to_string(b.beat);
    }
    out += '}';
  };
  out += ",\"beats\":[";
  for (std::size_t i = 0; i < bars.beats.size(); ++i) {
    if (i) out += ',';
    ref(bars.beats[i]);
  }
  out += "],\"lineBreaks\":[";
  // Bars without a break are skipped, so the comma depends on what was written, not on the loop
  // position.
  bool first = true;
  for (const Bar& b : layout.bars)
    if (b.lineBreak) {
      if (!first) out += ',';
      out += std::to_string(b.index);
      first = false;
    }
  out += "],\"fingers\":[";
  // Without this reset, a score with line breaks would start its fingers list with a comma.
  first = true;
  for (const FingerMark& f : fingers(doc, bars.beats)) {
    if (!first) out += ',';
    first = false;
    out += "{\"ref\":";
    ref(f.ref);
    out += ",\"string\":" + std::to_string(f.string);
    if (f.lf > 0) out += ",\"lf\":" + std::to_string(f.lf);
    if (!f.rf.empty()) out += ",\"rf\":" + nlohmann::json(f.rf).dump();
    out += '}';
  }
  FingerStack stack = fingerStack(doc);
  out += "],\"fingerStack\":{\"above\":" + std::to_string(stack.above) + ",\"below\":" + std::to_string(stack.below) +
         "}}";
  return out;
}

}  // namespace qb
