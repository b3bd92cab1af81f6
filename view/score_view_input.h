#pragma once
// Everything the score view needs from a document, as the page reads it:
// {revision, tex, head, bars, contexts, beats, lineBreaks, fingers, fingerStack}.
// A BeatRef without a beat (bar-repeat entry) has no "beat" member; a finger
// without lf or rf omits it.
#include <nlohmann/json.hpp>

#include "core/score/model.h"
#include "view/fingers.h"
#include "view/score_text.h"

namespace qb {

// What the engine's calls send, written directly as JSON text: several times
// faster on long tracks than building the JSON value. `revision` is the Editor's
// document revision the input is made from.
std::string scoreViewText(const Document& doc, long long revision = 0);
// The same built as a JSON value: the plain reference the tests and benchmarks
// hold scoreViewText to; the program itself does not call it.
nlohmann::json scoreViewJson(const Document& doc, long long revision = 0);

}  // namespace qb
