// Note entry: fret keys, rests, stacking, repeats, dots, ties, note values,
// the entry modes, and the action dispatcher that routes every action id.
#include <algorithm>
#include <unordered_map>

#include "core/editor/editor.h"

namespace qb {

namespace {

using Handler = void (*)(Editor&);

const std::unordered_map<std::string, Handler>& actionTable() {
  static const std::unordered_map<std::string, Handler> table = {
      {"entry.rest", [](Editor& e) { e.enterRest(); }},
      {"entry.stack", [](Editor& e) { e.stack(); }},
      {"entry.repeat", [](Editor& e) { e.repeatLast(); }},
      {"duration.shorter", [](Editor& e) { e.shorter(); }},
      {"duration.longer", [](Editor& e) { e.longer(); }},
      {"entry.dot", [](Editor& e) { e.dot(); }},
      {"entry.tie", [](Editor& e) { e.tie(); }},
      {"mode.triplet", [](Editor& e) { e.toggleTriplet(); }},
      {"field.chord", [](Editor& e) { e.openChordField(); }},
      {"field.fingering", [](Editor& e) { e.openFingeringField(); }},
      {"technique.enharmonic", [](Editor& e) { e.flipSpelling(); }},
      {"mode.palmMute", [](Editor& e) { e.toggle(e.palmMute, "Palm mute"); }},
      {"mode.letRing", [](Editor& e) { e.toggle(e.letRing, "Let ring"); }},
      {"mode.insert", [](Editor& e) { e.toggle(e.insertMode, "Insert mode"); }},
      {"mode.upperOctave", [](Editor&) {}},  // the key path already followed Caps Lock
      {"field.cancel", [](Editor& e) { e.cancel(); }},
      {"cursor.left", [](Editor& e) { e.cursorLeft(); }},
      {"cursor.right", [](Editor& e) { e.cursorRight(); }},
      {"select.left", [](Editor& e) { e.selectLeft(); }},
      {"select.right", [](Editor& e) { e.selectRight(); }},
      {"select.barLeft", [](Editor& e) { e.selectBarLeft(); }},
      {"select.barRight", [](Editor& e) { e.selectBarRight(); }},
      {"note.stringUp", [](Editor& e) { e.moveString(+1); }},
      {"note.stringDown", [](Editor& e) { e.moveString(-1); }},
      {"edit.backspace", [](Editor& e) { e.backspace(); }},
      {"edit.copy", [](Editor& e) { e.copy(); }},
      {"edit.paste", [](Editor& e) { e.paste(); }},
      {"edit.duplicate", [](Editor& e) { e.duplicate(); }},
      {"edit.undo", [](Editor& e) { e.undo(); }},
      {"edit.redo", [](Editor& e) { e.redo(); }},
      {"structure.repeat", [](Editor& e) { e.openRepeat(); }},
      {"structure.ending", [](Editor& e) { e.toggleEnding(); }},
      {"structure.barRepeat", [](Editor& e) { e.addBarRepeat(); }},
      {"palette.open", [](Editor& e) { e.effect("palette"); }},
      {"tab.playFromCursor", [](Editor& e) { e.playFromCursor(); }},
      {"file.save", [](Editor& e) { e.effect(Effect::save(false)); }},
      {"file.saveAs", [](Editor& e) { e.effect(Effect::save(true)); }},
      {"file.open", [](Editor& e) { e.effect("open"); }},
      {"file.new", [](Editor& e) { e.effect("new"); }},
      {"file.close", [](Editor& e) { e.effect("close"); }},
      {"file.quit", [](Editor& e) { e.effect("quit"); }},
  };
  return table;
}

}  // namespace

void Editor::action(const std::string& id) {
  if (id.compare(0, 6, "audio.") == 0) return audioAction(id);
  const std::string technique = techniqueOf(id);
  if (!technique.empty()) return toggleTechnique(technique);
  const auto& table = actionTable();
  auto it = table.find(id);
  if (it != table.end()) it->second(*this);
}

// ---- fret keys ----

void Editor::fretKey(const std::string& code, const std::string& combination) {
  const Tuning& tuning = track().tuning;
  const ModifierMap map = modifiers();
  int string = -1;
  auto slot = map.find(combination);
  if (slot != map.end()) {
    for (std::size_t i = 0; i < tuning.strings.size(); ++i)
      if (tuning.strings[i].slot == slot->second) string = static_cast<int>(i);
  }
  if (string < 0) {
    stackPending = false;
    return notice("No string on " + modifierLabel(combination) + " in " + tuning.name);
  }
  const FretKey* key = keymap.fretKey(code);
  if (!key) return;
  const int fret = upperOctave ? key->caps : key->normal;

  if (stackPending) {
    stackPending = false;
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
  commit([&] { place(newEntry({})); });
}

void Editor::stack() {
  if (!hasNotes(last())) return notice("Nothing to stack onto");
  stackPending = true;
  notice("Stack: the next fret key adds a note to the last entry");
}

void Editor::repeatLast() {
  const Entry* source = last();
  if (!source) return notice("Nothing to repeat");
  if (source->barRepeat) return notice("Use Mod+Shift+D to repeat a bar");
  std::vector<Note> notes;
  for (const Note& n : source->notes) {
    Note copy = newNote(n.string, n.fret, n.tech);
    copy.respell = n.respell;
    notes.push_back(std::move(copy));
  }
  commit([&] { place(newEntry(std::move(notes))); });
}

void Editor::shorter() {
  auto it = std::find(durations.begin(), durations.end(), duration);
  if (it == durations.end() || it + 1 == durations.end()) return notice("Already at a 32nd note");
  duration = *(it + 1);
}

void Editor::longer() {
  auto it = std::find(durations.begin(), durations.end(), duration);
  if (it == durations.end() || it == durations.begin()) return notice("Already at a whole note");
  duration = *(it - 1);
}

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
    Note copy = newNote(n.string, n.fret);
    copy.tied = true;
    copy.respell = n.respell;
    notes.push_back(std::move(copy));
  }
  commit([&] { place(newEntry(std::move(notes))); });
}

// ---- modes ----

void Editor::toggleTriplet() {
  if (groupMode() != 0) return endTuplet();
  triplet = true;
  notice("Triplet mode on");
}

void Editor::toggle(bool& flag, const std::string& name) {
  flag = !flag;
  notice(name + " " + onOff(flag));
}

void Editor::cancel() { anchor.reset(); }

}  // namespace qb
