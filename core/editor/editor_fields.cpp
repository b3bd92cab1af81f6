// Entry fields: chord, fingering, repeat count and string modifier.
#include <algorithm>

#include "core/editor/editor.h"
#include "core/editor/fields.h"
#include "core/score/marks.h"
#include "core/score/typed_text.h"
#include "core/score/retune.h"

namespace qb {

namespace {

// True when no modifier is held, which separates typed characters from shortcuts on the same key.
bool plain(const KeyEvent& e) { return !e.shift && !e.ctrl && !e.alt && !e.meta; }

bool isAction(const KeyResolution& r, const char* id) { return r.isAction() && r.action == id; }

}  // namespace

// The qb:: prefix is needed: inside the class the bare name would find this member instead of the
// free function.
std::string Editor::fieldText() const { return field ? qb::fieldText(*field) : std::string(); }

void Editor::openChordField() {
  field = Field{};
  field->kind = "chord";
  notice("Chord field open");
}

// The entry index is stored when the field opens, so the fingers go to that entry wherever the
// caret is at commit.
void Editor::openFingeringField() {
  if (!hasNotes(last())) return notice("No note to finger");
  field = Field{};
  field->kind = "fingering";
  field->entry = cursor - 1;
  notice("Fingering field open");
}

// Needs an open field, since field is dereferenced without a check. Cancel is handled here for all
// kinds, and the remaining keys go to the handler of the field's kind.
void Editor::fieldKey(const KeyEvent& event, const KeyResolution& r) {
  if (isAction(r, "mode.upperOctave")) return;  // the key path already followed Caps Lock
  if (isAction(r, "field.cancel")) {
    // The kind is copied first because the reset destroys it, and the notice still depends on it.
    const std::string kind = field->kind;
    field.reset();
    if (kind == "chord")
      notice("Chord cancelled");
    else if (kind == "fingering")
      notice("Fingering cancelled");
    else if (kind == "count")
      notice("Repeat cancelled");
    else
      notice("String modifier unchanged");
    return;
  }
  if (field->kind == "chord") return chordFieldKey(r);
  if (field->kind == "fingering") return fingeringFieldKey(event, r);
  if (field->kind == "count") return countFieldKey(event, r);
  if (field->kind == "modifier") return modifierFieldKey(event, r);
}

// ---- chord ----

void Editor::chordFieldKey(const KeyResolution& r) {
  auto add = [&](ChordChar c) {
    const std::size_t strings = track().tuning.strings.size();
    // One character stands for one string, so a six-string tuning refuses the seventh.
    if (field->chord.size() >= strings) return notice("Only " + std::to_string(strings) + " strings");
    field->chord.push_back(std::move(c));
  };
  // Shift is stored with the key as an octave flip; the fret itself is worked out at commit. A
  // fret key with Ctrl or Alt held is not added.
  if (r.isFret() && !r.ctrl && !r.alt) return add(ChordChar{"fret", r.code, r.shift});
  if (isAction(r, "technique.dead")) return add(ChordChar{"mute", "", false});
  if (isAction(r, "entry.dot")) return add(ChordChar{"skip", "", false});
  if (isAction(r, "edit.backspace")) {
    if (field->chord.empty()) return notice("Chord field is empty");
    field->chord.pop_back();
    return;
  }
  if (isAction(r, "entry.stack")) return commitChord();
  // Changing the duration leaves the field and its characters as they are.
  if (isAction(r, "duration.shorter")) return shorter();
  if (isAction(r, "duration.longer")) return longer();
  notice("Chord field: one character per string, Return to commit, Esc to cancel");
}

// A character's position is its string index, so fret, skip, mute gives notes on strings 0 and 2
// and nothing on string 1.
void Editor::commitChord() {
  const int strings = static_cast<int>(track().tuning.strings.size());
  std::vector<Note> notes;
  for (int k = 0; k < static_cast<int>(field->chord.size()) && k < strings; ++k) {
    const ChordChar& c = field->chord[static_cast<std::size_t>(k)];
    if (c.kind == "mute") {
      notes.push_back(newNote(k, 0, {"dead"}));
    } else if (c.kind == "fret") {
      // The inequality below acts as an exclusive or: the upper octave with Shift gives the normal
      // fret, and either one alone gives the caps fret. A code without a fret key is passed over.
      const FretKey* key = keymap.fretKey(c.code);
      if (!key) continue;
      // Caps Lock at commit sets the octave of the whole shape; Shift flips one string.
      notes.push_back(newNote(k, modes.upperOctave != c.flip ? key->caps : key->normal));
    }
  }
  // Returning before the reset keeps the field open, so a shape of nothing but skips can still be
  // edited.
  if (notes.empty()) return notice("Chord is empty");
  field.reset();
  commit([&] { place(newEntry(std::move(notes))); });
  notice("Chord field closed");
}

// ---- fingering ----

void Editor::fingeringFieldKey(const KeyEvent& event, const KeyResolution& r) {
  // An index that no longer fits the entries counts as zero notes instead of reading out of range.
  const int entry = field->entry;
  const int notes = entry >= 0 && entry < entryCount()
                        ? static_cast<int>(entries()[static_cast<std::size_t>(entry)].notes.size())
                        : 0;
  auto add = [&](FingeringChar c) {
    // The new character is tried on a copy, so a refused one leaves the typed fingering unchanged.
    std::vector<FingeringChar> chars = field->fingering;
    chars.push_back(c);
    if (!parseFingering(chars, notes))
      return notice(notes == 1 ? std::string("Only 1 note") : "Only " + std::to_string(notes) + " notes");
    field->fingering = std::move(chars);
  };
  if (r.isFret()) {
    const FretKey* key = keymap.fretKey(r.code);
    // The plain keys for frets 1 to 4 type a fretting finger here. The normal fret is compared
    // whatever the octave mode, so upper octave does not change which keys are fingers.
    if (plain(event) && key && key->normal >= 1 && key->normal <= 4) return add(FingeringChar{"lf", key->normal, ""});
    // Any other fret key closes the field and then enters its note. The commit comes first so that
    // the fingers are written before the new note goes in, and the two are separate commits.
    commitFingering();
    return fretKey(r.code, modifierName(r.shift, r.ctrl, r.alt));
  }
  static const std::pair<const char*, const char*> plucking[] = {
      {"KeyP", "p"}, {"KeyI", "i"}, {"KeyM", "m"}, {"KeyA", "a"}, {"KeyC", "c"}};
  // Letters are tested before the actions below, so a plain P types a finger even if the key is
  // also bound to one of them. A letter that is a fret key was already handled above.
  if (plain(event)) {
    for (const auto& [code, letter] : plucking)
      if (event.code == code) return add(FingeringChar{"rf", 0, letter});
  }
  if (isAction(r, "entry.dot")) return add(FingeringChar{"skip", 0, ""});
  if (isAction(r, "edit.backspace")) {
    if (field->fingering.empty()) return notice("Fingering field is empty");
    field->fingering.pop_back();
    return;
  }
  if (isAction(r, "entry.stack")) return commitFingering();
  if (isAction(r, "entry.rest")) {
    commitFingering();
    return enterRest();
  }
  if (isAction(r, "duration.shorter")) return shorter();
  if (isAction(r, "duration.longer")) return longer();
  notice("Fingering: 1\u20134 fretting, p i m a c plucking, . skips a note; Return to commit, Esc to cancel");
}

void Editor::commitFingering() {
  // The copy keeps the typed fingers and entry index after the reset. Resetting first means the
  // field ends up closed on every return below.
  const Field closed = *field;
  field.reset();
  notice("Fingering field closed");
  if (closed.fingering.empty()) return;
  const int entry = closed.entry;
  if (entry < 0 || entry >= entryCount()) return;
  const int notes = static_cast<int>(entries()[static_cast<std::size_t>(entry)].notes.size());
  // Parsed again against the notes the entry has now; a fingering that does not fit them is
  // dropped.
  const std::optional<std::vector<NoteFingers>> fingers = parseFingering(closed.fingering, notes);
  if (!fingers) return;
  commit([&] {
    std::vector<Note>& target = entries().mut(static_cast<std::size_t>(entry)).notes;
    // Fingers are matched to notes by position, so the parsed list must cover each note. A hand
    // with no finger given keeps what the note already had, so the fretting and plucking fingers
    // can be entered at different times.
    for (std::size_t k = 0; k < target.size(); ++k) {
      const NoteFingers& f = (*fingers)[k];
      if (f.lf) target[k].lf = f.lf;
      if (!f.rf.empty()) target[k].rf = f.rf;
    }
  });
}

// ---- repeat count ----

void Editor::countFieldKey(const KeyEvent& event, const KeyResolution& r) {
  // The length is tested first, so index 5 exists when it is read: "Digit7" has six characters and
  // the last is the digit itself.
  const bool digit =
      event.code.size() == 6 && event.code.compare(0, 5, "Digit") == 0 && event.code[5] >= '0' && event.code[5] <= '9';
  if (digit && plain(event)) {
    // Two digits at most keeps the count at 99 or below, and the text small enough for commitCount
    // to convert.
    if (field->text.size() >= 2) return notice("Up to 99 times");
    field->text += event.code[5];
    return;
  }
  if (isAction(r, "edit.backspace")) {
    // Backspace on an empty count is silent; the text may be empty, and commitCount then uses the
    // current count.
    if (!field->text.empty()) field->text.pop_back();
    return;
  }
  if (isAction(r, "entry.stack")) return commitCount();
  notice("Repeat count: type a number, Return to confirm, Esc to cancel");
}

// ---- string modifiers ----

void Editor::openStringModifierField(const std::string& text) {
  const Tuning& tuning = track().tuning;
  const std::optional<int> string = findString(tuning, text);
  if (!string) {
    std::string slots;
    for (const StringDef& s : tuning.strings) slots += (slots.empty() ? "" : ", ") + s.slot;
    return notice("No \"" + trimText(text) + "\" string. Strings: " + slots);
  }
  field = Field{};
  field->kind = "modifier";
  // The slot is kept by name because the modifier map is keyed from combinations to slot names,
  // not to string indexes.
  field->slot = tuning.strings[static_cast<std::size_t>(*string)].slot;
  notice("Hold the modifiers you want for the " + field->slot + " string and press any fret key");
}

void Editor::modifierFieldKey(const KeyEvent& event, const KeyResolution& r) {
  // The modifier keys arrive as key events of their own while being held, so they must not end the
  // field or raise the hint.
  if (isModifierCode(event.code)) return;
  const std::string slot = field->slot;
  if (!r.isFret()) return notice("Hold the modifiers for the " + slot + " string and press any fret key, or Esc");
  field.reset();
  const std::string combo = modifierName(r.shift, r.ctrl, r.alt);
  ModifierMap map = modifiers();
  std::optional<std::string> previous;
  // The map runs from combination to slot, so finding the string's present combination takes a
  // search by value.
  for (const auto& [c, s] : map)
    if (s == slot) previous = c;
  std::optional<std::string> displaced;
  if (auto it = map.find(combo); it != map.end()) displaced = it->second;
  const std::string label = modifierLabel(combo);
  // An empty displaced never equals a slot. This return also guarantees that previous differs from
  // combo, so the erase below cannot remove the assignment just made.
  if (displaced == slot) return notice("The " + slot + " string is already on " + label);
  // Keeps one combination per string by swapping. If A is on combination 1 and D on 2, giving D
  // combination 1 writes D there, erases 2, then puts A on 2. If D had none, A is left without a
  // combination.
  map[combo] = slot;
  if (previous) map.erase(*previous);
  if (displaced && previous) map[*previous] = *displaced;
  // The whole map is stored under the tuning's family, not the tuning's name, so tunings of one
  // family share it.
  modifierOverrides[track().tuning.family] = map;
  effect(Effect::saveSettings(modifierOverrides));
  if (!displaced) return notice(slot + " string: " + label);
  if (previous)
    return notice(slot + " string: " + label + "; " + *displaced + " string moved to " + modifierLabel(*previous));
  notice(slot + " string: " + label + "; the " + *displaced + " string has no modifier now");
}

void Editor::showStringModifiers() {
  const ModifierMap map = modifiers();
  const std::vector<StringDef>& strings = track().tuning.strings;
  std::string text;
  // Strings are listed from the last index to the first, and a string absent from the map shows as
  // "none set".
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
    std::string label = "none set";
    for (const auto& [combo, slot] : map)
      if (slot == it->slot) label = modifierLabel(combo);
    text += (text.empty() ? "" : " \u00b7 ") + it->slot + ": " + label;
  }
  notice(text);
}

void Editor::resetStringModifiers() {
  const std::string family = track().tuning.family;
  // The erase returns how many overrides were removed; zero means the family had none, so nothing
  // needs saving.
  if (!modifierOverrides.erase(family)) return notice("The string modifiers are already the defaults");
  effect(Effect::saveSettings(modifierOverrides));
  notice("String modifiers for " + family + " are back to the defaults");
}

}  // namespace qb
