// The Editor's frame: construction, the key path, the undo history, status
// and the small record operations every area shares.
#include "core/editor/editor.h"

#include <algorithm>

#include "core/editor/key_actions.h"

#include "core/score/marks.h"

namespace qb {

// Turns key presses into edits of one Document and keeps the history that reverses them. A press
// clears the notices, is resolved through the keymap and goes to the open field, a fret or a named
// action; the notices gathered on the way are returned. Changes made through commit end in
// pushUndo, which stores the earlier Document, and undo and redo move whole Documents between two
// stacks. New entries take the current modes and are put at the caret by place, which then steps
// past them.
std::optional<Marks> mergeMarks(const std::optional<Marks>& a, const std::optional<Marks>& b) {
  if (!a && !b) return std::nullopt;
  if (!a) return b;
  if (!b) return a;
  Marks out = *b;
  if (a->section) out.section = a->section;
  if (a->repeatStart) out.repeatStart = true;
  if (!a->ending.empty()) out.ending = a->ending;
  if (a->extra) out.extra = a->extra;
  out.repeatEnd = std::max(a->repeatEnd, b->repeatEnd);
  // Both changes are combined, so b's change is not simply dropped; an empty ChangeMark serves as
  // the base when only a has one.
  if (a->change) out.change = overlayChange(b->change.value_or(ChangeMark{}), *a->change);
  return out;
}

const char* onOff(bool on) { return on ? "on" : "off"; }

std::string tupletName(int size) {
  switch (size) {
    case 3:
      return "Triplet";
    case 5:
      return "Quintuplet";
    case 6:
      return "Sextuplet";
    case 7:
      return "Septuplet";
    default:
      return "Tuplet";
  }
}

Editor::Editor() : Editor(Options{}) {}

// The caret starts at 0 even when a filled Document is passed in, whereas load puts it at the end.
// Without an audioClock the clock reads 0.
Editor::Editor(Options options)
    : doc(options.doc ? *options.doc : newDocument()),
      modifierOverrides(std::move(options.modifierOverrides)),
      keymap(std::move(options.keymap)),
      platform(std::move(options.platform)),
      clock(options.audioClock ? std::move(options.audioClock) : [] { return 0.0; }) {
  // track() and entries() index tracks[0] unchecked, so at least one track must exist.
  if (doc.tracks.empty()) doc.tracks.push_back(newDocument().tracks[0]);
}

// ---- the key path ----

std::vector<std::string> Editor::key(const KeyEvent& event) {
  notices.clear();
  // Caps Lock is followed before the checks for repeats and fields, so the mode stays right even
  // when the key itself is ignored.
  if (event.capsLock != modes.upperOctave) {
    modes.upperOctave = event.capsLock;
    notice(std::string("Upper octave ") + onOff(modes.upperOctave));
  }
  const KeyResolution r = resolveKey(event, keymap, platform);
  // A held key acts once, except for moves, deletion, undo and the like.
  if (event.repeat && !(r.isAction() && isRepeatable(r.action))) return notices;
  // An open field takes precedence over frets and actions, and also gets keys that resolve to
  // nothing.
  if (field) {
    fieldKey(event, r);
    return notices;
  }
  if (r.none()) {
    if (saysDoesNothing(event)) notice(pressedKeyLabel(event, platform) + " does nothing");
    return notices;
  }
  if (r.isFret()) {
    fretKey(r.code, modifierName(r.shift, r.ctrl, r.alt));
    return notices;
  }
  // Fret keys have returned above with the flag still set, so fretKey can see it. Another action
  // drops the pending stack and then still runs, except for Esc.
  if (modes.stackPending && r.action != "mode.upperOctave") {
    modes.stackPending = false;
    notice("Stack cancelled");
    if (r.action == "field.cancel") return notices;  // Esc only cancels the stack
  }
  action(r.action);
  return notices;
}

bool Editor::claims(const KeyEvent& event) const {
  if (field) return true;
  if (isModifierCode(event.code)) return true;
  return !resolveKey(event, keymap, platform).none() || saysDoesNothing(event);
}

// A letter key with no action is taken and answered, so a person who tries one learns
// it did nothing; with the platform's system modifier (the Super key, or Ctrl on a Mac)
// it stays the system's.
bool Editor::saysDoesNothing(const KeyEvent& event) const {
  const bool systemKey = platform == "mac" ? event.ctrl : event.meta;
  return isLetterCode(event.code) && !systemKey && resolveKey(event, keymap, platform).none();
}

std::vector<std::string> Editor::syncCapsLock(bool on) {
  notices.clear();
  if (on != modes.upperOctave) {
    modes.upperOctave = on;
    notice(std::string("Upper octave ") + onOff(modes.upperOctave));
  }
  return notices;
}

ModifierMap Editor::modifiers() const { return modifiersFor(keymap, modifierOverrides, track().tuning.family); }

// ---- status ----

std::optional<std::pair<int, int>> Editor::selection() const {
  // An anchor on the caret counts as no selection. The pair is half-open: anchor 5 and caret 2
  // give (2, 5), which covers entries 2, 3 and 4.
  if (!anchor || *anchor == cursor) return std::nullopt;
  return std::make_pair(std::min(*anchor, cursor), std::max(*anchor, cursor));
}

EditorStatus Editor::status() const {
  EditorStatus s{.modes = modes, .selection = selection(), .dirty = dirty};
  if (field) s.field = FieldStatus{field->kind, fieldText()};
  if (pendingSection) s.pendingSection = pendingSection->label;
  return s;
}

std::vector<Effect> Editor::takeEffects() {
  std::vector<Effect> out;
  // The swap empties the queue, so an effect is handed out only once.
  out.swap(effects);
  return out;
}

void Editor::load(const Document& document) {
  doc = document;
  if (doc.tracks.empty()) doc.tracks.push_back(newDocument().tracks[0]);
  cursor = entryCount();
  anchor.reset();
  field.reset();
  modes.stackPending = false;
  pendingSection.reset();
  pendingChange.reset();
  // Old snapshots must go, or undo would bring back the previous Document. The clipboard stays, so
  // entries can be carried from one Document to another.
  undoStack.clear();
  redoStack.clear();
  audio.reset();
  audioPlaying = false;
  dirty = false;
  // The counter moves on instead of restarting, so a SavePoint taken before the load cannot match
  // the new Document.
  ++revision;
}

// ---- undo history ----

void Editor::pushUndo(Document before, int caret) {
  undoStack.push_back(UndoSnapshot{std::move(before), caret});
  // A new change starts from a different state, so the steps that could be redone no longer follow
  // from it.
  redoStack.clear();
  dirty = true;
  ++revision;
}

namespace {

// Takes the newest snapshot of `from` as the Document, keeping the one it replaces on `to`.
void stepHistory(Editor& e, std::vector<UndoSnapshot>& from, std::vector<UndoSnapshot>& to) {
  // `from` must not be empty; undo and redo check that first. Modes and song state are not in a
  // snapshot and stay as they are.
  UndoSnapshot snapshot = std::move(from.back());
  from.pop_back();
  to.push_back(UndoSnapshot{std::move(e.doc), e.cursor});
  e.doc = std::move(snapshot.doc);
  e.cursor = std::min(snapshot.cursor, e.entryCount());
  e.anchor.reset();
  // Set even when the step leads back to the saved state, since the history does not record which
  // snapshot was saved.
  e.dirty = true;
  ++e.revision;
}

}  // namespace

void Editor::undo() {
  if (undoStack.empty()) return notice("Nothing to undo");
  stepHistory(*this, undoStack, redoStack);
}

void Editor::redo() {
  if (redoStack.empty()) return notice("Nothing to redo");
  stepHistory(*this, redoStack, undoStack);
}

// ---- making and placing entries ----

const Entry* Editor::last() const { return cursor > 0 ? &entries()[static_cast<std::size_t>(cursor - 1)] : nullptr; }

Note Editor::newNote(int string, int fret, std::vector<std::string> tech) const {
  Note note;
  note.string = string;
  note.fret = fret;
  if (modes.palmMute) tech.push_back("palmMute");
  if (modes.letRing) tech.push_back("letRing");
  note.tech = sortedUnique(std::move(tech));
  return note;
}

Entry Editor::newEntry(std::vector<Note> notes) const {
  Entry entry;
  entry.notes = std::move(notes);
  entry.duration = modes.duration;
  // The triplet flag wins over a tuplet size, the same order groupMode uses.
  if (modes.triplet)
    entry.triplet = true;
  else if (modes.tuplet)
    entry.tuplet = *modes.tuplet;
  return entry;
}

namespace {

// Moves a mark waiting for the next entry onto the entry being appended.
template <typename T>
void attachPending(Entry& entry, std::optional<T>& pending, std::optional<T> Marks::*slot) {
  if (!pending) return;
  Marks marks = entry.marks.value_or(Marks{});
  // A pending mark replaces one of its kind already on the entry; clearing it afterwards keeps it
  // off the next entry.
  marks.*slot = std::move(*pending);
  entry.marks = std::move(marks);
  pending.reset();
}

}  // namespace

// Makes no undo step of its own, so callers wrap it in commit and can place several entries as one
// step.
void Editor::place(Entry entry) {
  const int n = entryCount();
  if (modes.insertMode || cursor >= n) {
    if (cursor >= n) {
      attachPending(entry, pendingSection, &Marks::section);
      attachPending(entry, pendingChange, &Marks::change);
    }
    entries().insert(static_cast<std::size_t>(std::min(cursor, n)), std::move(entry));
  } else {
    const Entry& replaced = entries()[static_cast<std::size_t>(cursor)];
    // The bar's repeat signs, endings, sections and changes survive overwriting.
    if (replaced.marks) entry.marks = mergeMarks(entry.marks, replaced.marks);
    entries().set(static_cast<std::size_t>(cursor), std::move(entry));
  }
  // n is the count before the insertion: with 5 entries and the caret at 5, the entry is appended
  // and the caret becomes 6.
  cursor = std::min(cursor, n) + 1;
  anchor.reset();
}

// ---- triplet and tuplet groups ----

void Editor::startTuplet(int size) {
  if (groupMode() == size) return notice(tupletName(size) + " mode is already on; ; turns it off");
  // Changing from one size to another first closes the open group, which may add rests and an undo
  // step of its own.
  if (groupMode() != 0) endTuplet();
  if (size == 3)
    modes.triplet = true;
  else
    modes.tuplet = size;
  notice(tupletName(size) + " mode on");
}

void Editor::endTuplet() {
  const int size = groupMode();
  // The mode goes off before the gap is looked at, so it is off even when no rest fits. Undo takes
  // the rests away but does not turn it on again.
  modes.triplet = false;
  modes.tuplet.reset();
  if (size == 0) return;
  const std::string name = tupletName(size);
  const int missing = groupRemainder(entries(), static_cast<std::size_t>(std::max(cursor, 0)), size);
  if (missing == 0) return notice(name + " mode off");
  const std::vector<int> rests = tupletRests(missing, size);
  if (rests.empty()) {
    // Only dotted 32nd tuplets leave a gap smaller than any rest of the group.
    return notice(name + " mode off; no rest fits the rest of the group");
  }
  commit([&] {
    for (int value : rests) {
      Entry rest;
      rest.duration = value;
      if (size == 3)
        rest.triplet = true;
      else
        rest.tuplet = size;
      place(std::move(rest));
    }
  });
  if (rests.size() == 1)
    notice(name + " mode off; a rest completes the group");
  else
    notice(name + " mode off; " + std::to_string(rests.size()) + " rests complete the group");
}

}  // namespace qb
