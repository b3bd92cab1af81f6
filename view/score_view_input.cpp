#include "view/score_view_input.h"

namespace qb {

nlohmann::json beatRefJson(const BeatRef& ref) {
  nlohmann::json j = {{"bar", ref.bar}};
  if (ref.beat >= 0) j["beat"] = ref.beat;
  return j;
}

nlohmann::json scoreViewJson(const Document& doc) {
  using nlohmann::json;
  // One layout serves the text, the beats and the line breaks.
  BarLayout layout = layoutBars(doc);
  BarsText bars = barsText(doc, layout);
  std::string tex = scoreText(doc, bars);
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
  return {{"tex", std::move(tex)},
          {"beats", std::move(beats)},
          {"lineBreaks", std::move(lineBreaks)},
          {"fingers", std::move(marks)},
          {"fingerStack", {{"above", stack.above}, {"below", stack.below}}}};
}

}  // namespace qb
