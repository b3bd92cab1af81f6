/*
 * Collects what the score page needs from a document and writes it as JSON. scoreViewOf lays the
 * document out once and passes that layout to the text, the contexts and the line breaks.
 * scoreViewText then writes the view as a string: whole, or, when the view sent before is given,
 * with the long lists cut down by writeList to the stretch that changed. scoreViewJson builds the
 * same whole view as a value, so both have to leave out the same members.
 */
#include "core/notation/score_view_input.h"

#include <algorithm>

namespace qb {

namespace {

// User texts (names, labels) may hold invalid UTF-8: replaced, never thrown on.
std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json beatRefJson(const BeatRef& ref) {
  nlohmann::json j = {{"bar", ref.bar}};
  if (ref.beat >= 0) j["beat"] = ref.beat;
  return j;
}

void writeString(std::string& out, const std::string& text) { out += jsonString(text); }

void writeRef(std::string& out, const BeatRef& b) {
  out += "{\"bar\":";
  out += std::to_string(b.bar);
  if (b.beat >= 0) {
    out += ",\"beat\":";
    out += std::to_string(b.beat);
  }
  out += '}';
}

// String 0 is a real string and is written; for lf, 0 means no finger.
void writeFinger(std::string& out, const FingerMark& f) {
  out += "{\"ref\":";
  writeRef(out, f.ref);
  out += ",\"string\":" + std::to_string(f.string);
  if (f.lf > 0) out += ",\"lf\":" + std::to_string(f.lf);
  if (!f.rf.empty()) out += ",\"rf\":" + jsonString(f.rf);
  out += '}';
}

// Writes the half-open range [from, to); an empty one gives "[]".
template <typename T, typename Write>
void writeItems(std::string& out, const std::vector<T>& list, std::size_t from, std::size_t to, Write write) {
  out += '[';
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ',';
    write(out, list[i]);
  }
  out += ']';
}

// The list whole, or, given the one sent before, the items between what the two share
// at their start and at their end.
template <typename T, typename Write>
void writeList(std::string& out, const std::vector<T>& list, const std::vector<T>* sent, Write write) {
  if (!sent) {
    writeItems(out, list, 0, list.size(), write);
    return;
  }
  const std::size_t shorter = std::min(list.size(), sent->size());
  std::size_t at = 0;
  while (at < shorter && list[at] == (*sent)[at]) ++at;
  // Limited to what the shared start leaves over, so no item counts twice. From a, a to a, a, a
  // the start takes 2 and the tail 0: remove 0 at 2 and insert one a.
  std::size_t tail = 0;
  while (tail < shorter - at && list[list.size() - 1 - tail] == (*sent)[sent->size() - 1 - tail]) ++tail;
  // Replacing the third of five items gives at 2, remove 1 and one inserted item; equal lists give
  // remove 0 and an empty insert.
  out += "{\"at\":" + std::to_string(at) + ",\"remove\":" + std::to_string(sent->size() - at - tail) + ",\"insert\":";
  writeItems(out, list, at, list.size() - tail, write);
  out += '}';
}

}  // namespace

ScoreView scoreViewOf(const Document& doc) {
  // One layout serves the text, the beats and the line breaks.
  BarLayout layout = layoutBars(doc);
  BarsText text = barsText(doc, layout);
  ScoreView v;
  v.head = scoreHead(doc);
  v.bars.reserve(text.spans.size());
  for (const BarSpan& s : text.spans) v.bars.push_back(text.bars.substr(s.begin, s.end - s.begin));
  v.contexts = barContexts(doc, layout, text);
  for (const Bar& b : layout.bars)
    if (b.lineBreak) v.lineBreaks.push_back(b.index);
  // Has to run before the beats are moved out of `text` on the next line.
  v.fingers = fingers(doc, text.beats);
  v.beats = std::move(text.beats);
  v.fingerStack = fingerStack(doc);
  return v;
}

std::string scoreViewText(const ScoreView& view, long long revision, const ScoreView* sent, long long sentRevision) {
  std::string out = "{\"revision\":" + std::to_string(revision);
  if (sent) out += ",\"base\":" + std::to_string(sentRevision);
  // A change is not sized ahead, since its length is known only once the lists are compared.
  if (!sent) {
    // Bars appear twice (their text and their context), each beat as a small record.
    std::size_t size = view.head.size() + view.beats.size() * 20;
    for (const std::string& b : view.bars) size += b.size() * 2 + 40;
    out.reserve(size);
  }
  out += ",\"head\":";
  writeString(out, view.head);
  out += ",\"bars\":";
  writeList(out, view.bars, sent ? &sent->bars : nullptr, writeString);
  out += ",\"contexts\":";
  writeList(out, view.contexts, sent ? &sent->contexts : nullptr, writeString);
  out += ",\"beats\":";
  writeList(out, view.beats, sent ? &sent->beats : nullptr, writeRef);
  out += ",\"lineBreaks\":";
  // Written whole in both forms, like the head and the finger stack, so it carries no "at" or
  // "remove".
  writeItems(out, view.lineBreaks, 0, view.lineBreaks.size(),
             [](std::string& o, int bar) { o += std::to_string(bar); });
  out += ",\"fingers\":";
  writeList(out, view.fingers, sent ? &sent->fingers : nullptr, writeFinger);
  out += ",\"fingerStack\":{\"above\":" + std::to_string(view.fingerStack.above) +
         ",\"below\":" + std::to_string(view.fingerStack.below) + "}}";
  return out;
}

std::string scoreViewText(const Document& doc, long long revision) { return scoreViewText(scoreViewOf(doc), revision); }

// Texts are stored as they are; invalid UTF-8 is met only when the value is dumped, where the
// caller picks the error handling.
nlohmann::json scoreViewJson(const Document& doc, long long revision) {
  using nlohmann::json;
  const ScoreView v = scoreViewOf(doc);
  json beats = json::array();
  for (const BeatRef& b : v.beats) beats.push_back(beatRefJson(b));
  json marks = json::array();
  for (const FingerMark& f : v.fingers) {
    json j = {{"ref", beatRefJson(f.ref)}, {"string", f.string}};
    if (f.lf > 0) j["lf"] = f.lf;
    if (!f.rf.empty()) j["rf"] = f.rf;
    marks.push_back(std::move(j));
  }
  return {{"revision", revision},
          {"head", v.head},
          {"bars", v.bars},
          {"contexts", v.contexts},
          {"beats", std::move(beats)},
          {"lineBreaks", v.lineBreaks},
          {"fingers", std::move(marks)},
          {"fingerStack", {{"above", v.fingerStack.above}, {"below", v.fingerStack.below}}}};
}

}  // namespace qb
