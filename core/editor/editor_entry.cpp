// Note entry: fret keys, rests, stacking, repeats, dots, ties, note values,
// the entry modes, and running a key action by its id.
#include <algorithm>
#include "core/editor/editor.h"
#include "core/editor/key_actions.h"

namespace qb {

// Looks up the row for this id and runs it on this editor; an id without a row changes nothing but
// the notice.
void Editor::action(const std::string& id) {
  const KeyAction* row = findKeyAction(id);
  // Only a command row naming a key action that does not exist gets here.
  if (!row) return notice("Unknown action \"" + id + "\"");
  row->run(*this);
}

// ---- fret keys ----

void Editor::fretKey(const std::string& code, const std::string& combination) {
  // The held combination names a slot in the modifier map, and the slot is then matched against
  // the tuning's strings to get an index. The string stays -1 if either lookup fails.
  const Tuning& tuning = track().tuning;
  const ModifierMap map = modifiers();
  int string = -1;
  auto slot = map.find(combination);
  if (slot != map.end()) {
    for (std::size_t i = 0; i < tuning.strings.size(); ++i)
      if (tuning.strings[i].slot == slot->second) string = static_cast<int>(i);
  }
  // A combination without a string also ends a pending stack, so the next fret key starts a new
  // entry. A code without a fret key returns further down and leaves the stack pending.
  if (string < 0) {
    modes.stackPending = false;
    return notice("No string on " + modifierLabel(combination) + " in " + tuning.name);
  }
  const FretKey* key = keymap.fretKey(code);
  if (!key) return;
  const int fret = modes.upperOctave ? key->caps : key->normal;

  // The flag is cleared before the check, so one stack request covers one fret key even when there
  // is nothing to stack onto.
  if (modes.stackPending) {
    modes.stackPending = false;
    if (!hasNotes(last())) return notice("Nothing to stack onto");
    const std::string slotName = tuning.strings[static_cast<std::size_t>(string)].slot;
    bool replaced = false;
    commit([&] {
      Entry& entry = entries().mut(static_cast<std::size_t>(cursor - 1));
      for (Note& note : entry.notes) {
        if (note.string == string) {
          note.fret = fret;
          replaced = true;
        }
      }
      // A string sounds one fret at a time, so a note already on it only gets the new fret and
      // keeps its other fields. With notes on strings 0 and 2, a fret on string 2 replaces, while
      // one on string 1 is appended and sorted between them. Fingerings are applied by position,
      // so the string order matters.
      if (!replaced) {
        entry.notes.push_back(newNote(string, fret));
        std::stable_sort(entry.notes.begin(), entry.notes.end(),
                         [](const Note& a, const Note& b) { return a.string < b.string; });
      }
    });
    if (replaced) notice("Replaced the note on the " + slotName + " string");
    return;
  }
  commit([&] { place(newEntry({newNote(string, fret)})); });
}

// ---- entry actions ----

void Editor::enterRest() {
  // A rest is an entry with an empty note list.
  commit([&] { place(newEntry({})); });
}

// Only sets the flag; fretKey does the stacking and clears it.
void Editor::stack() {
  if (!hasNotes(last())) return notice("Nothing to stack onto");
  modes.stackPending = true;
  notice("Stack: the next fret key adds a note to the last entry");
}

void Editor::repeatLast() {
  const Entry* source = last();
  if (!source) return notice("Nothing to repeat");
  if (source->barRepeat) return notice("Use Mod+Shift+D to repeat a bar");
  std::vector<Note> notes;
  // Only string, fret, technique and respelling are taken from the source; its tie and fingers are
  // not passed on. The copies are finished before the commit, so source is not read once place
  // starts changing the entries.
  for (const Note& n : source->notes) {
    Note copy = newNote(n.string, n.fret, n.tech);
    copy.respell = n.respell;
    notes.push_back(std::move(copy));
  }
  commit([&] { place(newEntry(std::move(notes))); });
}

void Editor::shorter() {
  auto it = std::find(durations.begin(), durations.end(), modes.duration);
  // The list runs from long to short values, so the next element is the shorter one. A duration
  // missing from the list gives the same notice as the last one.
  if (it == durations.end() || it + 1 == durations.end()) return notice("Already at a 32nd note");
  modes.duration = *(it + 1);
}

void Editor::longer() {
  auto it = std::find(durations.begin(), durations.end(), modes.duration);
  if (it == durations.end() || it == durations.begin()) return notice("Already at a whole note");
  modes.duration = *(it - 1);
}

// Toggles the dot on the entry before the caret, so a second press takes it off again.
void Editor::dot() {
  const Entry* entry = last();
  if (!entry) return notice("Nothing to dot");
  if (entry->barRepeat) return notice("A bar-repeat sign can't be dotted");
  commit([&] {
    Entry& e = entries().mut(static_cast<std::size_t>(cursor - 1));
    e.dotted = !e.dotted;
  });
}

void Editor::tie() {
  const Entry* source = last();
  if (!hasNotes(source)) return notice("Nothing to tie");
  std::vector<Note> notes;
  for (const Note& n : source->notes) {
    // The technique is left out on purpose of the call, unlike in repeatLast: the tied copy keeps
    // the pitch and spelling only.
    Note copy = newNote(n.string, n.fret);
    copy.tied = true;
    copy.respell = n.respell;
    notes.push_back(std::move(copy));
  }
  commit([&] { place(newEntry(std::move(notes))); });
}

// ---- modes ----

void Editor::toggleTriplet() {
  // Any active group, triplet or other tuplet, is ended first, so this key never turns the triplet
  // on over another group.
  if (groupMode() != 0) return endTuplet();
  modes.triplet = true;
  notice("Triplet mode on");
}

void Editor::toggle(bool& flag, const std::string& name) {
  flag = !flag;
  notice(name + " " + onOff(flag));
}

void Editor::cancel() { anchor.reset(); }

}  // namespace qb
