#pragma once
// Pure helpers of the entry fields: reading typed fingerings and the text an
// open field shows.
#include <optional>
#include <string>
#include <vector>

namespace qb {

struct Field;
struct FingeringChar;

// The fingers one note of an entry gets from the fingering field.
struct NoteFingers {
  int lf = 0;      // 0: none, else 1..4
  std::string rf;  // "": none, else p i m a c
  bool operator==(const NoteFingers&) const = default;
};

// Each hand fills the notes from the lowest string up; a run of skips moves
// the next finger typed, of either hand, past that many notes. None when a
// finger would land beyond the last of `notes` notes.
std::optional<std::vector<NoteFingers>> parseFingering(const std::vector<FingeringChar>& chars, int notes);

// What the status strip shows for an open field.
std::string fieldText(const Field& field);

}  // namespace qb
