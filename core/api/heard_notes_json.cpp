/*
 * Converts heard notes to JSON records and back. Reading is all or nothing: the first malformed
 * item stops it with a message, so the caller gets no partial list.
 */
#include "core/api/heard_notes_json.h"

#include <cmath>

namespace qb {

Json heardNoteJson(const HeardNote& note) {
  // Milliseconds are plenty for times, and keep the lines short.
  auto ms = [](double seconds) { return std::round(seconds * 1000) / 1000; };
  return Json{{"start", ms(note.start)},
              {"end", ms(note.end)},
              {"pitch", note.pitch},
              {"cents", note.cents},
              {"confidence", note.confidence}};
}

std::optional<std::vector<HeardNote>> heardNotesFromJson(const Json& list, std::string& error) {
  if (!list.is_array()) {
    error = "notes must be a list";
    return std::nullopt;
  }
  std::vector<HeardNote> notes;
  for (const Json& n : list) {
    // A member that is absent or not a number, or an item that is not an object, reads as none, so
    // the one check below covers these cases.
    auto number = [&](const char* name) -> std::optional<double> {
      auto it = n.is_object() ? n.find(name) : n.end();
      if (it == n.end() || !it->is_number()) return std::nullopt;
      return it->get<double>();
    };
    const auto start = number("start"), end = number("end"), pitch = number("pitch");
    if (!start || !end || !pitch || !std::isfinite(*start) || !std::isfinite(*end) || *end < *start) {
      error = "a note needs a start, an end not before it, and a pitch";
      return std::nullopt;
    }
    // Pitch goes to the nearest whole number, 59.6 to 60. Cents and confidence may be missing and
    // then count as 0.
    notes.push_back({*start, *end, static_cast<int>(std::lround(*pitch)), number("cents").value_or(0),
                     number("confidence").value_or(0)});
  }
  return notes;
}

}  // namespace qb
