// Caret, selection and editing operations.
#include <algorithm>

#include "core/editor/editor.h"
#include "core/score/layout.h"

namespace qb {

namespace {

// Replaces `removed` entries at `at` by `items`. Long runs rebuild the list in
// one pass instead of copying chunks and shifting once per entry.
void splice(EntryList& list, int at, int removed, std::vector<Entry> items) {
  const std::size_t first = static_cast<std::size_t>(at);
  const std::size_t gone = static_cast<std::size_t>(removed);
  if (items.size() + gone > 64) {
    std::vector<Entry> all;
    // `gone` must not exceed the list's size, since this unsigned subtraction would wrap to a huge
    // number.
    all.reserve(list.size() - gone + items.size());
    std::size_t i = 0;
    for (const Entry& e : list) {
      // The new items go in when the loop reaches `first`, before the test that leaves out the
      // removed entries, so they land in the right place even if that entry is removed.
      if (i == first)
        all.insert(all.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
      if (i < first || i >= first + gone) all.push_back(e);
      ++i;
    }
    // The loop never reaches `first` when it is the end of the list, so items to be appended are
    // added here.
    if (first >= list.size())
      all.insert(all.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    list.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
    return;
  }
  // Overlapping positions are overwritten and only the difference is erased or inserted. Replacing
  // 2 entries by 3 sets two and inserts one; replacing 3 by 1 sets one and erases two.
  const std::size_t kept = std::min(gone, items.size());
  for (std::size_t i = 0; i < kept; ++i) list.set(first + i, std::move(items[i]));
  if (gone > kept) list.erase(first + kept, first + gone);
  for (std::size_t i = kept; i < items.size(); ++i) list.insert(first + i, std::move(items[i]));
}

// Copies the half-open range start to end. The originals keep their marks, so copying a bar does
// not double its repeat signs or sections.
std::vector<Entry> withoutMarks(const EntryList& list, int start, int end) {
  std::vector<Entry> out;
  out.reserve(static_cast<std::size_t>(end - start));
  for (int i = start; i < end; ++i) {
    out.push_back(list[static_cast<std::size_t>(i)]);
    out.back().marks.reset();
  }
  return out;
}

bool blackKey(int pitch) {
  // The second modulo keeps negative pitches in range: -2 % 12 is -2 in C++, and adding 12 gives
  // 10, a black key.
  switch (((pitch % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Editor::moveCursor(int step) {
  const int target = cursor + step;
  if (target < 0) return notice("At the start");
  // A caret equal to entryCount() is valid and stands after the last entry.
  if (target > entryCount()) return notice("At the end");
  cursor = target;
}

void Editor::cursorLeft() {
  anchor.reset();
  moveCursor(-1);
}

void Editor::cursorRight() {
  anchor.reset();
  moveCursor(+1);
}

void Editor::selectLeft() {
  if (!anchor) anchor = cursor;
  moveCursor(-1);
  // Shrinking a selection to nothing, or a refused move with no selection, leaves the anchor on
  // the caret, so it is dropped.
  if (anchor == cursor) anchor.reset();
}

void Editor::selectRight() {
  if (!anchor) anchor = cursor;
  moveCursor(+1);
  if (anchor == cursor) anchor.reset();
}

void Editor::selectBarLeft() {
  const std::vector<int> starts = barStarts(doc);
  // Finds the first bar start at or after the caret; the one before it is the target. With starts
  // 0, 4 and 8, a caret at 6 goes to 4 and a caret at 4 goes to 0.
  auto it = std::lower_bound(starts.begin(), starts.end(), cursor);
  if (it == starts.begin()) return notice("At the start");
  if (!anchor) anchor = cursor;
  cursor = *std::prev(it);
  if (anchor == cursor) anchor.reset();
}

void Editor::selectBarRight() {
  const std::vector<int> starts = barStarts(doc);
  // upper_bound skips a start equal to the caret, so with starts 0, 4 and 8 a caret at 4 goes on
  // to 8 instead of staying put.
  auto it = std::upper_bound(starts.begin(), starts.end(), cursor);
  if (it == starts.end()) return notice("At the end");
  if (!anchor) anchor = cursor;
  cursor = *it;
  if (anchor == cursor) anchor.reset();
}

void Editor::backspace() {
  if (auto sel = selection()) {
    commit([&] {
      // remove leaves the caret alone, so it is set here. commit noted the old caret beforehand,
      // and undo restores that one.
      remove(sel->first, sel->second - sel->first);
      cursor = sel->first;
      anchor.reset();
    });
    return;
  }
  if (cursor == 0) return notice("Nothing to delete");
  commit([&] {
    remove(cursor - 1, 1);
    --cursor;
  });
}

// Delete, as in any editor: the note after the cursor, which stays where it is; a
// selection goes as with Backspace.
void Editor::deleteForward() {
  if (selection()) return backspace();
  if (cursor >= entryCount()) return notice("Nothing to delete");
  commit([&] { remove(cursor, 1); });
}

// Needs a range inside the list and makes no undo step, so callers run it within commit.
void Editor::remove(int start, int count) {
  EntryList& list = entries();
  // Marks of the removed run, the earliest entry's winning.
  std::optional<Marks> carried;
  for (int i = start; i < start + count; ++i) {
    const Entry& e = list[static_cast<std::size_t>(i)];
    if (e.marks) carried = mergeMarks(carried, e.marks);
  }
  list.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(start + count));
  if (!carried) return;
  // After the erase, `start` is the entry that followed the run. If the run was at the end, the
  // entry before it receives the marks; if the list is now empty, they are lost.
  int receiver = start;
  if (receiver >= entryCount()) {
    receiver = start - 1;
    if (receiver < 0) return;
    carried->section.reset();  // a section never moves backwards
  }
  Entry& e = list.mut(static_cast<std::size_t>(receiver));
  // The receiver's own marks win over the carried ones.
  std::optional<Marks> merged = mergeMarks(e.marks, carried);
  // Taking the section out above can leave nothing to carry, and an empty Marks should not be
  // attached.
  if (merged && !merged->empty()) e.marks = std::move(merged);
}

void Editor::copy() {
  auto sel = selection();
  if (!sel) return notice("Nothing selected");
  clipboard = withoutMarks(entries(), sel->first, sel->second);
}

void Editor::paste() {
  if (!clipboard) return notice("Nothing to paste");
  // Notes are dropped from a copy, so the clipboard stays whole for a later paste into a tuning
  // with more strings.
  std::vector<Entry> pasted = *clipboard;
  // The clipboard may come from a tuning with more strings: its notes on
  // strings this tuning lacks are left out, and the user is told.
  const int strings = static_cast<int>(track().tuning.strings.size());
  int dropped = 0;
  for (Entry& e : pasted) {
    auto beyond = [&](const Note& n) { return n.string < 0 || n.string >= strings; };
    const auto kept = std::remove_if(e.notes.begin(), e.notes.end(), beyond);
    dropped += static_cast<int>(e.notes.end() - kept);
    // An entry that loses all its notes is still pasted and keeps its duration, so the timing does
    // not shift.
    e.notes.erase(kept, e.notes.end());
  }
  const int k = static_cast<int>(pasted.size());
  // Pasting overwrites from the caret and appends what is left. With 5 entries, the caret at 3 and
  // 4 to paste, 2 are replaced and 2 added.
  const int over = std::min(k, entryCount() - cursor);
  // Marks stay where they were in the bar structure.
  for (int i = 0; i < over; ++i)
    pasted[static_cast<std::size_t>(i)].marks = entries()[static_cast<std::size_t>(cursor + i)].marks;
  commit([&] {
    splice(entries(), cursor, over, std::move(pasted));
    cursor += k;
    anchor.reset();
  });
  if (dropped > 0)
    notice("Left out " + std::to_string(dropped) + (dropped == 1 ? " note on a string" : " notes on strings") +
           " this tuning lacks");
}

void Editor::duplicate() {
  auto sel = selection();
  if (!sel) return notice("Nothing selected");
  // Plain variables: clang 14 (the WebAssembly build) cannot capture structured bindings in a lambda.
  const int start = sel->first, end = sel->second;
  commit([&] {
    // The copies are made before splice changes the list they come from.
    splice(entries(), end, 0, withoutMarks(entries(), start, end));
    // The copy becomes the selection: duplicating entries 2 to 4 puts the anchor at 5 and the
    // caret at 8, so repeating the command adds another copy after it.
    anchor = end;
    cursor = end + (end - start);
  });
}

void Editor::toggleTechnique(const std::string& name) {
  if (!hasNotes(last())) return notice("No note to apply that to");
  commit([&] {
    Entry& e = entries().mut(static_cast<std::size_t>(cursor - 1));
    auto has = [&](const Note& n) { return hasTech(n, name); };
    // The technique is removed only if every note has it. In a chord where some notes have it, the
    // others gain it, and the next press removes it from all.
    const bool all = std::all_of(e.notes.begin(), e.notes.end(), has);
    for (Note& n : e.notes) {
      if (all)
        n.tech.erase(std::remove(n.tech.begin(), n.tech.end(), name), n.tech.end());
      else if (!has(n)) {
        n.tech.push_back(name);
        n.tech = sortedUnique(std::move(n.tech));
      }
    }
  });
}

void Editor::flipSpelling() {
  if (!hasNotes(last())) return notice("No note to respell");
  const Track& t = track();
  // The capo counts in the pitch, so the same fret may be respellable with one capo position and
  // not with another.
  auto black = [&](const Note& n) { return blackKey(soundingPitch(t.tuning, t.capo, n.string, n.fret)); };
  if (std::none_of(last()->notes.begin(), last()->notes.end(), black))
    return notice("That note has no other common spelling");
  commit([&] {
    for (Note& n : entries().mut(static_cast<std::size_t>(cursor - 1)).notes)
      if (black(n)) n.respell = !n.respell;
  });
}

void Editor::moveString(int direction) {
  if (!hasNotes(last())) return notice("No note to move");
  if (last()->notes.size() > 1) return notice("Chords can't move strings yet");
  const Note& note = last()->notes[0];
  const std::vector<StringDef>& strings = track().tuning.strings;
  const int target = note.string + direction;
  if (target < 0 || target >= static_cast<int>(strings.size()))
    return notice(std::string("No ") + (direction > 0 ? "higher" : "lower") + " string");
  // The pitch stays the same. Fret 7 on a string of pitch 40 becomes 7 + 40 - 45 = 2 on one of
  // pitch 45, while fret 3 would become -2 and is refused.
  const int fret = note.fret + strings[static_cast<std::size_t>(note.string)].pitch -
                   strings[static_cast<std::size_t>(target)].pitch;
  if (fret < 0 || fret > kMaxFret)
    return notice("Out of range on the " + strings[static_cast<std::size_t>(target)].slot + " string");
  commit([&] {
    Note& n = entries().mut(static_cast<std::size_t>(cursor - 1)).notes[0];
    n.string = target;
    n.fret = fret;
  });
}

}  // namespace qb
