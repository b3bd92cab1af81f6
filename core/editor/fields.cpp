/*
 * Turns what has been typed into an open entry field into data and display text. One function
 * spreads typed fingers over the notes of an entry, and the other joins a field's characters into
 * a single line. Both work only on their arguments and keep no state between calls.
 */
#include "core/editor/fields.h"

#include <algorithm>

#include "core/editor/editor.h"
#include "core/editor/keymap.h"

namespace qb {

// With three notes, the input lf 1, skip, lf 3 puts finger 1 on note 0, moves the fretting
// position from 1 to 2 and puts finger 3 on note 2. Skips at the end move nothing and cannot cause
// a refusal.
std::optional<std::vector<NoteFingers>> parseFingering(const std::vector<FingeringChar>& chars, int notes) {
  std::vector<NoteFingers> out(static_cast<std::size_t>(std::max(notes, 0)));
  int skips = 0, fretting = 0, plucking = 0;
  for (const FingeringChar& c : chars) {
    if (c.kind == "skip") {
      ++skips;
      continue;
    }
    int& position = c.kind == "lf" ? fretting : plucking;
    position += skips;
    skips = 0;
    if (position >= notes) return std::nullopt;
    if (c.kind == "lf")
      out[static_cast<std::size_t>(position)].lf = c.lf;
    else
      out[static_cast<std::size_t>(position)].rf = c.rf;
    ++position;
  }
  return out;
}

std::string fieldText(const Field& field) {
  std::string out;
  auto add = [&](const std::string& piece) { out += (out.empty() ? "" : " ") + piece; };
  if (field.kind == "chord") {
    for (const ChordChar& c : field.chord) {
      if (c.kind == "mute")
        add("x");
      else if (c.kind == "skip")
        add(".");
      else
        add((c.flip ? "\u21e7" : "") + fretKeyLabel(c.code));
    }
  } else if (field.kind == "fingering") {
    for (const FingeringChar& c : field.fingering) {
      if (c.kind == "lf")
        add(std::to_string(c.lf));
      else if (c.kind == "rf")
        add(c.rf);
      else
        add(".");
    }
  } else if (field.kind == "count") {
    out = field.text.empty() ? std::to_string(field.current) : field.text;
  } else if (field.kind == "modifier") {
    out = field.slot + " string: hold modifiers, press a fret key";
  }
  return out;
}

}  // namespace qb
