#pragma once
// Everything the score view needs from a document, as the page reads it:
// {revision, head, bars, contexts, beats, lineBreaks, fingers, fingerStack}.
// The whole score text is head + bars joined by " | " + "\n"; the page puts it
// together itself rather than receive every bar twice.
// A BeatRef without a beat (bar-repeat entry) has no "beat" member; a finger
// without lf or rf omits it.
#include <nlohmann/json.hpp>

#include "core/score/model.h"
#include "core/notation/fingers.h"
#include "core/notation/score_text.h"

namespace qb {

struct ScoreView {
  std::string head;
  std::vector<std::string> bars;
  std::vector<std::string> contexts;
  std::vector<BeatRef> beats;
  std::vector<int> lineBreaks;
  std::vector<FingerMark> fingers;
  FingerStack fingerStack;
};

ScoreView scoreViewOf(const Document& doc);

// The view as JSON text, written directly: several times faster on long tracks than
// building the JSON value. `revision` is the Editor's document revision it is made from.
//
// Given `sent` (the view the page was last sent, at revision `sentRevision`), it is
// written as the change from that one: "base": sentRevision, and each of bars, contexts,
// beats and fingers as {"at", "remove", "insert"}, the items from `at` that replace
// `remove` items of the list sent before. A key changes a bar or two of a long score;
// sending every bar again cost more than the rest of the key.
std::string scoreViewText(const ScoreView& view, long long revision, const ScoreView* sent = nullptr,
                          long long sentRevision = 0);
std::string scoreViewText(const Document& doc, long long revision = 0);
// The whole view of scoreViewOf built as a JSON value: the plain reference the tests and
// benchmarks hold scoreViewText's writing to; the program itself does not call it.
nlohmann::json scoreViewJson(const Document& doc, long long revision = 0);

}  // namespace qb
