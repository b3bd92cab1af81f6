#pragma once
// The Editor's modes: how the next note is entered and what playback adds, as set by
// keys and commands. They outlive every edit, and a reconnect's reload carries them over.
#include <optional>

namespace qb {

struct EditorModes {
  int duration = 4;
  bool upperOctave = false;
  bool triplet = false;
  std::optional<int> tuplet;  // a group other than the triplet; never set with `triplet`
  bool palmMute = false;
  bool letRing = false;
  bool insertMode = false;
  bool stackPending = false;  // the next note joins the last entry
  bool metronome = false;
  bool countIn = false;
  bool operator==(const EditorModes&) const = default;
};

// Each mode once, with the name it has in the status record: writing and reading the
// modes both go through this list, so a new mode is added here and nowhere else.
template <typename Modes, typename Visit>
void forEachMode(Modes& m, Visit&& visit) {
  visit("duration", m.duration);
  visit("upperOctave", m.upperOctave);
  visit("triplet", m.triplet);
  visit("tuplet", m.tuplet);
  visit("palmMute", m.palmMute);
  visit("letRing", m.letRing);
  visit("insertMode", m.insertMode);
  visit("stackPending", m.stackPending);
  visit("metronome", m.metronome);
  visit("countIn", m.countIn);
}

}  // namespace qb
