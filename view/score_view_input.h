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

nlohmann::json beatRefJson(const BeatRef& ref);
// `revision` is the Editor's document revision the input is made from.
nlohmann::json scoreViewJson(const Document& doc, long long revision = 0);
// The same as scoreViewJson(doc) as JSON text, written directly: several times faster
// on long tracks, for the engine call that answers JSON text.
std::string scoreViewText(const Document& doc, long long revision = 0);

}  // namespace qb
