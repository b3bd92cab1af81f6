/*
 * Drives an editor for fretted-string music through named key presses and compares the resulting
 * document, caret, selection, clipboard and undo depth with worked expectations. Tests set up an
 * Editor through editorWith or numbered, which leave the caret after the last entry, then often
 * place cursor and anchor by hand before pressing keys. The caret sits between entries, so its
 * positions run from 0 to the entry count, and a selection is a half-open range between anchor and
 * caret. Key handling reports refusals as a list of notices, and an empty list means the key was
 * accepted. The closing test replaces fixed expectations with a seeded random session and checks
 * general rules after each step.
 */
#include <gtest/gtest.h>

#include "core/editor/editor.h"
#include "core/score/layout.h"
#include "editor_test_support.h"

using namespace qb;
using namespace qb::test;
using Sel = std::optional<std::pair<int, int>>;

namespace {

// String 0 is the lowest string, and the default duration 4 is a quarter, so four such entries
// fill a 4/4 bar.
Entry single(int string, int fret, int duration = 4) { return entry({note(string, fret)}, duration); }

// Entries 0..n-1, entry i a quarter on the E string at fret i % 25.
Editor numbered(int n) {
  std::vector<Entry> entries;
  // The differing frets make entries tell-tale: for small n, comparing notes shows which entry a
  // copy came from. The modulo keeps frets within 0 to 24.
  for (int i = 0; i < n; ++i) entries.push_back(single(0, i % 25));
  return editorWith(entries);
}

// A refusal changes nothing: document, caret, selection, clipboard, history.
struct Frozen {
  Document doc;
  int cursor;
  std::optional<int> anchor;
  std::optional<std::vector<Entry>> clipboard;
  // History is compared by its depth, so a refused key that pushed a step would show up here.
  std::size_t undo;
  // Copies the state, so it must be built after the caret is placed and before the key is pressed.
  explicit Frozen(const Editor& e)
      : doc(e.doc), cursor(e.cursor), anchor(e.anchor), clipboard(e.clipboard), undo(e.undoStack.size()) {}
  // Uses EXPECT rather than ASSERT so that one stray key reports each field it disturbed; what
  // names the key, as the caller runs in a loop.
  void expectSame(const Editor& e, const std::string& what) const {
    EXPECT_EQ(e.doc, doc) << what;
    EXPECT_EQ(e.cursor, cursor) << what;
    EXPECT_EQ(e.anchor, anchor) << what;
    EXPECT_EQ(e.clipboard, clipboard) << what;
    EXPECT_EQ(e.undoStack.size(), undo) << what;
  }
};

}  // namespace

TEST(Editing, RefusalsChangeNothing) {
  struct Row {
    // A factory instead of a ready editor, so that each row starts from its own fresh state.
    std::function<Editor()> make;
    const char* key;
    const char* refusal;
  };
  auto empty = [] { return editorWith({}); };
  // The caret ends up behind the rest, and note commands look at the entry just before the caret.
  // They must refuse here and not reach back to the note at fret 3.
  auto afterRest = [] { return editorWith({single(0, 3), rest()}); };
  auto chord = [] {
    Entry c = single(0, 3);
    c.notes.push_back(note(1, 5));
    return editorWith({c});
  };
  auto at = [](std::vector<Entry> entries, int cursor) {
    // Captures by value because the returned lambda runs after at() has returned and its
    // parameters are gone.
    return [=] {
      Editor e = editorWith(entries);
      e.cursor = cursor;
      return e;
    };
  };
  // Neighbouring strings lie five frets apart. Fret 3 on string 0 moved up would need fret -2, and
  // fret 22 on string 2 moved down would need fret 27, so both are out of range. Fret 1 on the E
  // string is F natural, which has no second common spelling.
  const Row rows[] = {
      {empty, "Left", "At the start"},
      {empty, "Right", "At the end"},
      {empty, "Shift+Left", "At the start"},
      {empty, "Shift+Right", "At the end"},
      {empty, "Mod+Shift+Left", "At the start"},
      {empty, "Mod+Shift+Right", "At the end"},
      {empty, "Backspace", "Nothing to delete"},
      {at({single(0, 1)}, 0), "Backspace", "Nothing to delete"},
      {empty, "Delete", "Nothing to delete"},
      {at({single(0, 1)}, 1), "Delete", "Nothing to delete"},
      {empty, "Mod+C", "Nothing selected"},
      {empty, "Mod+D", "Nothing selected"},
      {empty, "Mod+V", "Nothing to paste"},
      {empty, "h", "No note to apply that to"},
      {afterRest, "x", "No note to apply that to"},
      {at({single(0, 1)}, 0), "b", "No note to apply that to"},
      {afterRest, "e", "No note to respell"},
      {[] { return editorWith({single(0, 1)}); }, "e", "That note has no other common spelling"},
      {afterRest, "Up", "No note to move"},
      {chord, "Down", "Chords can't move strings yet"},
      {[] { return editorWith({single(0, 5)}); }, "Down", "No lower string"},
      {[] { return editorWith({single(3, 5)}); }, "Up", "No higher string"},
      {[] { return editorWith({single(0, 3)}); }, "Up", "Out of range on the A string"},
      {[] { return editorWith({single(2, 22)}); }, "Down", "Out of range on the A string"},
  };
  for (const Row& r : rows) {
    Editor e = r.make();
    const Frozen before(e);
    // Compares the whole list, so a second notice beside the expected refusal also fails the row.
    EXPECT_EQ(press(e, r.key), Notices{r.refusal}) << r.key;
    before.expectSame(e, r.key);
  }
}

TEST(Editing, SelectionSteps) {
  Editor e = numbered(6);
  e.cursor = 3;
  // The caret goes 3, 4, 5, 4, 3. Back on its anchor the range is empty, which must read as no
  // selection and not as the pair (3, 3).
  type(e, "Shift+Right Shift+Right Shift+Left Shift+Left");
  EXPECT_EQ(e.selection(), Sel{});
  EXPECT_EQ(e.cursor, 3);
  press(e, "Shift+Left");
  // The pair is ordered low to high even though the anchor, 3, lies to the right of the caret, 2.
  EXPECT_EQ(e.selection(), Sel(std::make_pair(2, 3)));
  EXPECT_EQ(e.anchor, 3);

  // Left from a selection drops it and steps from the caret, not from an edge.
  e.anchor = 2;
  e.cursor = 5;
  EXPECT_EQ(press(e, "Left"), Notices{});
  EXPECT_EQ(e.cursor, 4);
  EXPECT_EQ(e.selection(), Sel{});

  // Refused at the end: the anchor this very step set is dropped again.
  e.cursor = 6;
  EXPECT_EQ(press(e, "Shift+Right"), Notices{"At the end"});
  EXPECT_EQ(e.anchor, std::nullopt);
}

TEST(Editing, BarSelection) {
  // Bars start at entries 0, 4 and 9 of 12.
  std::vector<Entry> entries;
  // Bar one is four quarters, bar two is three quarters and two eighths, and the last bar holds
  // just three quarters.
  for (int d : {4, 4, 4, 4, 4, 4, 4, 8, 8, 4, 4, 4}) entries.push_back(single(0, 1, d));
  Editor e = editorWith(entries);
  // The list closes with the entry count, 12, which gives bar steps a boundary to stop at after
  // the unfinished last bar. It is asserted first because the ranges below rest on it.
  ASSERT_EQ(barStarts(e.doc), (std::vector<int>{0, 4, 9, 12}));
  // Entry 6 is inside the second bar, so the first step covers only the rest of that bar, up to 9,
  // before whole bars are added.
  e.cursor = 6;
  press(e, "Mod+Shift+Right");
  EXPECT_EQ(e.selection(), Sel(std::make_pair(6, 9)));
  press(e, "Mod+Shift+Right");
  EXPECT_EQ(e.selection(), Sel(std::make_pair(6, 12)));
  EXPECT_EQ(press(e, "Mod+Shift+Right"), Notices{"At the end"});
  // Unlike a refused first step, a refused later step keeps the selection that was already there.
  EXPECT_EQ(e.selection(), Sel(std::make_pair(6, 12)));

  e.anchor.reset();
  e.cursor = 6;
  press(e, "Mod+Shift+Left");
  EXPECT_EQ(e.selection(), Sel(std::make_pair(4, 6)));
  press(e, "Mod+Shift+Left");
  EXPECT_EQ(e.selection(), Sel(std::make_pair(0, 6)));
  EXPECT_EQ(press(e, "Mod+Shift+Left"), Notices{"At the start"});
  EXPECT_EQ(e.selection(), Sel(std::make_pair(0, 6)));
  // Stepping back onto the anchor ends the selection.
  e.anchor.reset();
  // The caret already stands on a bar start, so the step must go to the previous one, 0, instead
  // of staying at 4.
  e.cursor = 4;
  press(e, "Mod+Shift+Left");
  EXPECT_EQ(e.selection(), Sel(std::make_pair(0, 4)));
  press(e, "Mod+Shift+Right");
  EXPECT_EQ(e.cursor, 4);
  EXPECT_EQ(e.anchor, std::nullopt);
}

TEST(Editing, CopyPasteAndDuplicate) {
  Editor e = numbered(6);
  // Entries 2 and 3 are inside the copied range and show that marks are not copied. Entry 5 is
  // just outside it and becomes the paste target, to show that its own marks survive.
  marksOf(e, 2).section = SectionMark{"A", true, std::nullopt, std::nullopt, std::nullopt};
  marksOf(e, 3).repeatStart = true;
  marksOf(e, 5).repeatEnd = 3;
  e.anchor = 2;
  e.cursor = 5;
  EXPECT_EQ(press(e, "Mod+C"), Notices{});
  EXPECT_EQ(e.selection(), Sel(std::make_pair(2, 5)));
  ASSERT_TRUE(e.clipboard);
  ASSERT_EQ(e.clipboard->size(), 3u);
  for (const Entry& c : *e.clipboard) EXPECT_FALSE(c.marks.has_value());
  EXPECT_EQ(e.undoStack.size(), 0u) << "copy is no undo step";

  // Paste writes over entry 5, appends two, keeps entry 5's marks in place.
  EXPECT_EQ(press(e, "Mod+V"), Notices{});
  // The three copied entries land on 5, 6 and 7: one overwrites, two extend the six entries to
  // eight. The caret ends behind the last one.
  ASSERT_EQ(e.entryCount(), 8);
  EXPECT_EQ(e.cursor, 8);
  EXPECT_EQ(e.selection(), Sel{});
  EXPECT_EQ(e.entries()[5].notes, e.entries()[2].notes);
  EXPECT_EQ(e.entries()[5].marks->repeatEnd, 3);
  EXPECT_FALSE(e.entries()[6].marks.has_value());
  EXPECT_EQ(e.entries()[7].notes, e.entries()[4].notes);
  // Overwriting and appending together count as one undo step.
  EXPECT_EQ(e.undoStack.size(), 1u);

  // Paste always writes over, even in insert mode, and leaves pending marks alone.
  e.modes.insertMode = true;
  e.pendingSection = SectionMark{"B", true, std::nullopt, std::nullopt, std::nullopt};
  e.cursor = 0;
  press(e, "Mod+V");
  // Pasting at 0 overwrites entries 0 to 2, so the count stays 8; inserting would have made it 11.
  EXPECT_EQ(e.entryCount(), 8);
  EXPECT_EQ(e.cursor, 3);
  EXPECT_TRUE(e.pendingSection.has_value());
  EXPECT_EQ(e.entries()[2].marks->section->label, "A") << "the section stays on its entry";

  // Duplicate puts a copy after the selection and selects it.
  Editor d = numbered(6);
  marksOf(d, 2).repeatStart = true;
  d.anchor = 2;
  d.cursor = 4;
  EXPECT_EQ(press(d, "Mod+D"), Notices{});
  ASSERT_EQ(d.entryCount(), 8);
  EXPECT_EQ(d.entries()[4].notes, d.entries()[2].notes);
  EXPECT_EQ(d.entries()[5].notes, d.entries()[3].notes);
  EXPECT_FALSE(d.entries()[4].marks.has_value());
  // The range 2 to 4 is copied to 4 and 5, and the copy becomes the selection. Pressing again
  // therefore continues from the copy, giving 6 to 8 and ten entries.
  EXPECT_EQ(d.selection(), Sel(std::make_pair(4, 6)));
  press(d, "Mod+D");
  EXPECT_EQ(d.entryCount(), 10);
  EXPECT_EQ(d.selection(), Sel(std::make_pair(6, 8)));
}

TEST(Editing, PasteLeavesOutStringsTheTuningLacks) {
  // Copied on a five-string bass, pasted into a four-string one.
  Editor five = editorWith({single(0, 2), single(4, 3)}, "bass-eadgc");
  Entry chord = single(1, 1);
  chord.notes.push_back(note(4, 5));
  // Added straight to the entries, past the key handling, so the caret has to be set by hand to
  // take in the third entry.
  five.entries().push_back(chord);
  five.anchor = 0;
  five.cursor = 3;
  press(five, "Mod+C");

  Editor four = editorWith({});
  // The clipboard belongs to an editor, so it is carried over by assignment.
  four.clipboard = five.clipboard;
  // The two notes are the lone one in the second entry and the upper one of the chord. The entry
  // count stays three, so later entries keep their place in time.
  EXPECT_EQ(press(four, "Mod+V"), Notices{"Left out 2 notes on strings this tuning lacks"});
  ASSERT_EQ(four.entryCount(), 3);
  EXPECT_EQ(four.entries()[0].notes, std::vector<Note>{note(0, 2)});
  EXPECT_TRUE(four.entries()[1].notes.empty()) << "the lone note becomes a rest of its length";
  EXPECT_EQ(four.entries()[1].duration, 4);
  EXPECT_EQ(four.entries()[2].notes, std::vector<Note>{note(1, 1)});
  for (const Entry& entry : four.entries())
    for (const Note& n : entry.notes) EXPECT_LT(n.string, 4);

  // A single dropped note checks the singular wording of the notice.
  four.clipboard = std::vector<Entry>{single(5, 0)};
  four.cursor = 0;
  EXPECT_EQ(press(four, "Mod+V"), Notices{"Left out 1 note on a string this tuning lacks"});
}

TEST(Editing, DeletionHandsMarksOn) {
  // Deleting the entry with a repeat end moves it to the entry after.
  Editor e = numbered(4);
  marksOf(e, 1).repeatEnd = 3;
  e.cursor = 2;
  EXPECT_EQ(press(e, "Backspace"), Notices{});
  EXPECT_EQ(e.cursor, 1);
  EXPECT_EQ(e.entryCount(), 3);
  // Entry 1 is gone and the former entry 2 has moved to index 1, carrying the repeat end.
  EXPECT_EQ(e.entries()[1].marks->repeatEnd, 3);

  // Delete takes the entry after the cursor, which stays; its marks go on as Backspace's do.
  Editor forward = numbered(4);
  marksOf(forward, 2).repeatEnd = 3;
  forward.cursor = 2;
  EXPECT_EQ(press(forward, "Delete"), Notices{});
  EXPECT_EQ(forward.cursor, 2);
  EXPECT_EQ(forward.entryCount(), 3);
  EXPECT_EQ(forward.entries()[2].marks->repeatEnd, 3);
  press(forward, "Mod+Z");
  EXPECT_EQ(forward.entryCount(), 4);

  // The last entry's marks move back, except a section.
  Editor last = numbered(3);
  marksOf(last, 2).repeatEnd = 2;
  marksOf(last, 2).section = SectionMark{"A", true, std::nullopt, std::nullopt, std::nullopt};
  marksOf(last, 2).change = ChangeMark{std::nullopt, std::nullopt, 90};
  marksOf(last, 1).change = ChangeMark{std::nullopt, 2, 100};
  // The caret is behind entry 2, so that entry goes. Nothing follows it, which makes entry 1 the
  // receiver.
  press(last, "Backspace");
  ASSERT_TRUE(last.entries()[1].marks);
  EXPECT_EQ(last.entries()[1].marks->repeatEnd, 2);
  EXPECT_FALSE(last.entries()[1].marks->section.has_value());
  EXPECT_EQ(last.entries()[1].marks->change, (ChangeMark{std::nullopt, 2, 100})) << "the receiver's own values win";

  // A selection: counts merge to the largest, the earliest entry's keys win.
  Editor sel = numbered(5);
  marksOf(sel, 1).repeatEnd = 2;
  marksOf(sel, 1).ending = "first";
  marksOf(sel, 2).repeatEnd = 4;
  marksOf(sel, 2).ending = "last";
  sel.anchor = 1;
  sel.cursor = 3;
  press(sel, "Backspace");
  EXPECT_EQ(sel.entryCount(), 3);
  EXPECT_EQ(sel.cursor, 1);
  EXPECT_EQ(sel.selection(), Sel{});
  EXPECT_EQ(sel.entries()[1].marks->repeatEnd, 4);
  EXPECT_EQ(sel.entries()[1].marks->ending, "first");

  // Deleting everything drops the marks with the entries.
  Editor all = numbered(2);
  marksOf(all, 0).repeatStart = true;
  // The caret already stands at 2, so setting the anchor alone selects both entries.
  all.anchor = 0;
  press(all, "Backspace");
  EXPECT_EQ(all.entryCount(), 0);
  EXPECT_EQ(all.cursor, 0);
}

TEST(Editing, TechniquesSpellingAndStrings) {
  Entry chord = single(0, 3);
  // Only the middle note starts with the slide. A technique key takes the technique away only when
  // the whole chord has it; otherwise it adds it where it is missing, without doubling it.
  chord.notes.push_back(note(1, 5, {"slide"}));
  chord.notes.push_back(note(2, 7));
  Editor e = editorWith({chord});
  press(e, "s");
  for (const Note& n : e.entries()[0].notes) EXPECT_EQ(n.tech, std::vector<std::string>{"slide"});
  press(e, "a");
  // The accent was added second but is listed first, so the order of the list does not follow the
  // order of key presses.
  EXPECT_EQ(e.entries()[0].notes[0].tech, (std::vector<std::string>{"accent", "slide"}));
  press(e, "s");
  press(e, "a");
  for (const Note& n : e.entries()[0].notes) EXPECT_TRUE(n.tech.empty());
  // Four key presses, four undo steps, even though the chord had three notes to change.
  EXPECT_EQ(e.undoStack.size(), 4u);

  // A stored bend amount outlives taking the bend away.
  Entry bent = single(1, 7);
  bent.notes[0].tech = {"bend"};
  bent.notes[0].bend = 2;
  Editor b = editorWith({bent});
  press(b, "b");
  EXPECT_TRUE(b.entries()[0].notes[0].tech.empty());
  // The amount stays on the note while the technique is off, so the next press brings back the
  // same bend of 2.
  EXPECT_EQ(b.entries()[0].notes[0].bend, 2);
  press(b, "b");
  EXPECT_EQ(b.entries()[0].notes[0].tech, std::vector<std::string>{"bend"});
  EXPECT_EQ(b.entries()[0].notes[0].bend, 2);

  // Spelling: only the black-key notes of a chord flip, each for itself.
  Entry fb = single(0, 2);         // F#1
  fb.notes.push_back(note(1, 2));  // B1
  Editor s = editorWith({fb});
  press(s, "e");
  EXPECT_TRUE(s.entries()[0].notes[0].respell);
  EXPECT_FALSE(s.entries()[0].notes[1].respell);
  press(s, "e");
  EXPECT_FALSE(s.entries()[0].notes[0].respell);
  // The capo counts: E-string fret 1 with capo 1 sounds F#.
  Editor capo = editorWith({single(0, 1)});
  // The same note without a capo is refused by this key in RefusalsChangeNothing, so acceptance
  // here depends on the capo alone.
  capo.track().capo = 1;
  EXPECT_EQ(press(capo, "e"), Notices{});
  EXPECT_TRUE(capo.entries()[0].notes[0].respell);

  // String moves keep the pitch and everything else on the note.
  struct Row {
    int string;
    int fret;
    const char* key;
    int toString;
    int toFret;
  };
  // Going down a string adds five frets and going up takes five away: string 1 fret 5 becomes
  // string 0 fret 10, and string 2 fret 24 becomes string 3 fret 19. Frets 0 and 24 try both ends
  // of the range.
  for (const Row& r :
       {Row{1, 5, "Down", 0, 10}, Row{3, 0, "Down", 2, 5}, Row{0, 10, "Up", 1, 5}, Row{2, 24, "Up", 3, 19}}) {
    Entry n = single(r.string, r.fret);
    // These values have no part in the move; they are set to show that the note is carried over
    // whole.
    n.notes[0].lf = 2;
    n.notes[0].tech = {"vibrato"};
    Editor m = editorWith({n});
    EXPECT_EQ(press(m, r.key), Notices{});
    const Note& moved = m.entries()[0].notes[0];
    EXPECT_EQ(moved.string, r.toString);
    EXPECT_EQ(moved.fret, r.toFret);
    EXPECT_EQ(moved.lf, 2);
    EXPECT_EQ(moved.tech, std::vector<std::string>{"vibrato"});
  }
}

TEST(Editing, UndoRestoresCaretAfterEdits) {
  Editor e = numbered(6);
  e.anchor = 1;
  e.cursor = 3;
  press(e, "Mod+D");
  press(e, "Mod+Z");
  EXPECT_EQ(e.entryCount(), 6);
  // The caret returns to where it stood before the duplicate, but the selection that was copied
  // does not come back.
  EXPECT_EQ(e.cursor, 3);
  EXPECT_EQ(e.selection(), Sel{});
  press(e, "Mod+Shift+Z");
  EXPECT_EQ(e.entryCount(), 8);
}

// Random presses of the editing, field and mark keys, with hostile command
// texts in between: the document stays well formed, and only an undo step
// ever changes it.
TEST(Editing, RandomSessionsKeepTheDocumentSound) {
  const char* keys[] = {"1",
                        "3",
                        "Shift+5",
                        "Ctrl+7",
                        "Alt+=",
                        "`",
                        "Space",
                        "Return",
                        "Shift+Return",
                        ".",
                        "'",
                        "Tab",
                        "Shift+Tab",
                        ";",
                        "/",
                        "f",
                        "x",
                        "h",
                        "b",
                        "e",
                        "a",
                        "i",
                        "p",
                        "Left",
                        "Right",
                        "Shift+Left",
                        "Shift+Right",
                        "Mod+Shift+Left",
                        "Mod+Shift+Right",
                        "Up",
                        "Down",
                        "Backspace",
                        "Mod+C",
                        "Mod+V",
                        "Mod+D",
                        "Mod+R",
                        "Mod+E",
                        "Mod+Shift+D",
                        "Mod+Z",
                        "Mod+Shift+Z",
                        "Esc",
                        "Mod+I",
                        "0",
                        "9",
                        "Shift+Ctrl+2"};
  // Mixes usable values with awkward ones: blanks, negative and non-finite numbers, 1e309, which
  // is too large for a double, 300 digits in a row, and bytes that are not valid UTF-8.
  const std::string texts[] = {
      "",         " ",   "3/4",   "7/8", "G",      "bb", "90",    "1.5", "0",     "none",
      "-0",       "NaN", "1e309", "-3",  "\u266f", "A",  "low b", "yes", "maybe", std::string(300, '9'),
      "\xff\xfe", "2"};
  // A fixed seed makes the session repeatable. The state runs on through all runs, so reordering
  // or adding a draw changes each step after it.
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined. The low bits of such a
    // generator repeat quickly, so the lowest eight are dropped before the remainder is taken; n
    // must not be zero.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int run = 0; run < 30; ++run) {
    Editor e = editorWith({}, run % 3 == 0 ? "guitar-standard" : "bass-eadg");
    for (int step = 0; step < 400; ++step) {
      const Document before = e.doc;
      const std::size_t undo = e.undoStack.size();
      std::string what;
      // Commands come up about one step in eight, and only while no field is open. The draw stands
      // first in the condition, so it is used up either way.
      if (next(8) == 0 && !e.field) {
        const std::string& a = texts[next(std::size(texts))];
        const std::string& b = texts[next(std::size(texts))];
        switch (next(6)) {
          case 0:
            e.addSection({{"label", a}, {"time", b}, {"tempo", a}, {"newLine", b}});
            break;
          case 1:
            // The draw is 0 to 379, so this value lies between 20 and 399.
            e.barChange(ChangeMark{std::nullopt, std::nullopt, 20 + static_cast<int>(next(380))}, "Tempo");
            break;
          case 2:
            e.setPickup(a);
            break;
          case 3:
            e.removeSection();
            break;
          case 4:
            e.openStringModifierField(a);
            break;
          default:
            e.barChange(ChangeMark{TimeSignature{1 + static_cast<int>(next(7)), 4}, std::nullopt, std::nullopt},
                        "Time");
            break;
        }
        what = "command";
      } else {
        what = keys[next(std::size(keys))];
        press(e, what, next(5) == 0);
      }
      // Run, step and key locate a failure; with the fixed seed the same step can be reached
      // again.
      const std::string where = "run " + std::to_string(run) + " step " + std::to_string(step) + " " + what;
      // The check returns a text that is empty when all is well. ASSERT ends the test at the first
      // break, since later steps would only build on a broken document.
      ASSERT_EQ(invariantBroken(e), "") << where;
      // Undo and redo are left out because they change the document by moving through the history.
      // A refused key passes as the document stays equal.
      if (what != "Mod+Z" && what != "Mod+Shift+Z" && e.doc != before) {
        // The depth must grow, so a cap on the history that a 400-step run can reach would make
        // this fail.
        ASSERT_GT(e.undoStack.size(), undo) << where << ": a change of the document is an undo step";
      }
    }
  }
}
