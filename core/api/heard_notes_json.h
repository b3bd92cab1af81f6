#pragma once
// Heard notes as JSON: {"start", "end", "pitch", "cents", "confidence"}, the
// shape the page's analysis hands the Editor and the command line prints.
#include <optional>
#include <string>
#include <vector>

#include "core/api/json_records.h"
#include "core/pitch/pitch_tracker.h"

namespace qb {

Json heardNoteJson(const HeardNote& note);
// The notes of a JSON list, or none with `error` set when one is malformed.
std::optional<std::vector<HeardNote>> heardNotesFromJson(const Json& list, std::string& error);

}  // namespace qb
