/*
 * Drives an Editor by key presses, direct calls and named commands, and compares the notices,
 * cursor, selection, undo stack and entry marks that follow. A repeat goes through a count field
 * that writes nothing until Return, while endings, bar-repeat signs, sections and changes act at
 * once. A section or change made after a complete last bar waits in the editor until the next note
 * carries it. Refused actions are expected to leave no undo step. Bar numbers in notices count
 * from 1, those in Repeat values from 0.
 */
#include <gtest/gtest.h>

#include "core/editor/editor.h"
#include "core/score/layout.h"
#include "editor_test_support.h"

using namespace qb;
using namespace qb::test;

namespace {

// n quarter notes in 4/4: bar b holds entries 4b..4b+3.
Editor quarters(int n) {
  std::vector<Entry> entries;
  for (int i = 0; i < n; ++i) entries.push_back(entry({note(0, i % 12)}));
  return editorWith(entries);
}

// Lays the document out afresh on each call, so it reads the signs as they stand now. Values are
// {first bar, last bar, count}.
std::vector<Repeat> repeats(const Editor& e) { return repeatList(layoutBars(e.doc).bars); }

// An empty optional means that value is left alone, which is what lets separate changes be merged
// later.
ChangeMark tempo(int bpm) { return ChangeMark{std::nullopt, std::nullopt, bpm}; }
ChangeMark time(int beats, int unit) { return ChangeMark{TimeSignature{beats, unit}, std::nullopt, std::nullopt}; }

}  // namespace

TEST(MarkActions, NothingToMarkOnAnEmptyTrack) {
  for (auto [key, refusal] : {std::pair{"Mod+R", "Nothing to repeat"}, std::pair{"Mod+E", "Nothing to mark"},
                              std::pair{"Mod+Shift+D", "Nothing to repeat"}}) {
    Editor e = quarters(0);
    EXPECT_EQ(press(e, key), Notices{refusal});
    EXPECT_FALSE(e.field);
    EXPECT_TRUE(e.undoStack.empty());
  }
}

TEST(MarkActions, RepeatCountField) {
  Editor e = quarters(16);
  // The bar comes from the entry before the cursor: entry 9 lies in 0-based bar 2, which starts at
  // entry 8. A one-bar repeat therefore puts both signs on entry 8.
  e.cursor = 10;  // after an entry of bar 3
  EXPECT_EQ(press(e, "Mod+R"), Notices{"Repeat count: type a number and Return"});
  EXPECT_EQ(e.status().field->text, "2");
  EXPECT_EQ(press(e, "Return"), Notices{"Repeat \u00d72"});
  EXPECT_TRUE(e.entries()[8].marks->repeatStart);
  EXPECT_EQ(e.entries()[8].marks->repeatEnd, 2);
  EXPECT_EQ(e.cursor, 10);
  EXPECT_EQ(e.undoStack.size(), 1u);

  // Again inside the bar: edit it; Return with nothing typed still commits.
  EXPECT_EQ(press(e, "Mod+R"), Notices{"Repeat count: type a number and Return; 1 removes the repeat"});
  EXPECT_TRUE(e.field->editing);
  press(e, "Return");
  // Confirming the same count of 2 is still a commit and adds a second undo step.
  EXPECT_EQ(e.undoStack.size(), 2u);
  EXPECT_EQ(repeats(e), (std::vector<Repeat>{{2, 2, 2}}));

  // The first digit replaces the 2 the field opened with, giving 12. A further 3 would make 123,
  // so it is refused and the text stays 12.
  type(e, "Mod+R 1 2");
  EXPECT_EQ(press(e, "3"), Notices{"Up to 99 times"});
  EXPECT_EQ(press(e, "Shift+3"), Notices{"Repeat count: type a number, Return to confirm, Esc to cancel"});
  EXPECT_EQ(press(e, "Return"), Notices{"Repeat \u00d712"});
  EXPECT_EQ(repeats(e), (std::vector<Repeat>{{2, 2, 12}}));

  // Each pass works on a copy that still has the ×12 repeat, so both spellings of removal start
  // from the same state.
  for (const char* removal : {"1", "0"}) {
    Editor r = e;
    press(r, "Mod+R");
    press(r, removal);
    EXPECT_EQ(press(r, "Return"), Notices{"Repeat removed"}) << removal;
    EXPECT_TRUE(repeats(r).empty());
    // Once both signs are gone the whole marks record goes too, not just its values.
    EXPECT_FALSE(r.entries()[8].marks.has_value());
  }

  // A new repeat must play at least twice; the field stays open.
  Editor n = quarters(8);
  // The first Backspace empties the prefilled 2; the second finds nothing to delete and must not
  // close the field.
  type(n, "Mod+R Backspace Backspace 1");
  EXPECT_EQ(press(n, "Return"), Notices{"A repeat plays at least twice"});
  ASSERT_TRUE(n.field);
  EXPECT_EQ(n.field->text, "1");
  EXPECT_TRUE(n.undoStack.empty());
}

TEST(MarkActions, RepeatsOverSelections) {
  Editor e = quarters(28);
  // The selection excludes its upper end: entries 12..23 are 0-based bars 3..5, and cursor 24 does
  // not pull in bar 6.
  e.anchor = 12;  // bars 4..6 (1-based)
  e.cursor = 24;
  type(e, "Mod+R 3 Return");
  EXPECT_EQ(repeats(e), (std::vector<Repeat>{{3, 5, 3}}));
  EXPECT_EQ(e.selection(), (std::optional<std::pair<int, int>>{{12, 24}}));

  // Entries 4..19 are 0-based bars 1..4, which share bars 3 and 4 with the repeat. The refusal
  // comes on Mod+R, before a field opens.
  e.anchor = 4;  // bars 2..5 overlap it
  e.cursor = 20;
  const Document before = e.doc;
  EXPECT_EQ(press(e, "Mod+R"), Notices{"Repeats can't overlap"});
  EXPECT_FALSE(e.field);
  EXPECT_EQ(e.doc, before);

  // Selecting exactly the repeated bars edits that repeat instead of counting as an overlap.
  e.anchor = 12;
  e.cursor = 24;
  EXPECT_EQ(press(e, "Mod+R"), Notices{"Repeat count: type a number and Return; 1 removes the repeat"});
  EXPECT_EQ(e.field->current, 3);
}

TEST(MarkActions, EndingsAndBarRepeats) {
  Editor e = quarters(24);
  e.anchor = 4;
  e.cursor = 16;  // bars 2..4 (1-based)
  type(e, "Mod+R 3 Return");
  // With the anchor left at 4, the target would run from bar 2 and cover the whole repeat instead
  // of its last bar alone.
  e.anchor.reset();
  e.cursor = 14;
  // Entry 13 is in the last repeated bar. With three passes, the last is kept for the bar after
  // the repeat, so this ending covers 1–2.
  EXPECT_EQ(press(e, "Mod+E"), Notices{"Ending 1\u20132"});
  EXPECT_EQ(e.cursor, 14);
  EXPECT_EQ(e.undoStack.size(), 2u);
  e.cursor = 18;
  EXPECT_EQ(press(e, "Mod+E"), Notices{"Ending 3"});
  // Entry 21 lies one bar beyond the final ending, so it touches neither the repeat nor the place
  // right after it.
  e.cursor = 22;
  const Document before = e.doc;
  EXPECT_EQ(press(e, "Mod+E"), Notices{"An ending goes on the last bars of a repeat, or right after it"});
  EXPECT_EQ(e.doc, before);
  EXPECT_EQ(e.undoStack.size(), 3u);

  // Removing the repeat removes its endings.
  e.cursor = 6;
  type(e, "Mod+R 1 Return");
  for (const Bar& bar : layoutBars(e.doc).bars) EXPECT_EQ(bar.ending, "");

  // A bar-repeat sign after a complete bar 2.
  Editor b = quarters(10);
  // Entry 7 alone is selected, so bar 2 is repeated and the sign goes in at index 8, ahead of the
  // two loose quarters.
  b.cursor = 8;
  b.anchor = 7;
  EXPECT_EQ(press(b, "Mod+Shift+D"), Notices{"Bar repeated"});
  EXPECT_EQ(b.entries()[8].barRepeat, 1);
  EXPECT_EQ(b.cursor, 9);
  EXPECT_EQ(b.selection(), std::nullopt);
  b.anchor.reset();
  // The sign fills bar 3 and pushes the two quarters into bar 4, which is why that bar is now the
  // incomplete one.
  b.cursor = b.entryCount();
  const Document full = b.doc;
  EXPECT_EQ(press(b, "Mod+Shift+D"), Notices{"Bar 4 isn't complete"});
  EXPECT_EQ(b.doc, full);
  EXPECT_EQ(b.cursor, 11);
}

TEST(MarkActions, SectionsPendingAndRemoved) {
  Editor e = quarters(8);
  e.cursor = 5;
  EXPECT_EQ(call(e, [&] { e.addSection({{"label", " Verse "}}); }), Notices{"Section \"Verse\""});
  EXPECT_EQ(e.entries()[4].marks->section->label, "Verse");
  // Leaving out newLine means yes.
  EXPECT_TRUE(e.entries()[4].marks->section->newLine);
  // The arguments are read before anything is written, so a bad time signature leaves the existing
  // section and the undo stack as they were.
  EXPECT_EQ(call(e,
                 [&] {
                   e.addSection({{"label", "x"}, {"time", "3/3"}});
                 }),
            Notices{"\"3/3\" isn't a time signature like 3/4"});
  EXPECT_EQ(e.undoStack.size(), 1u);

  EXPECT_EQ(call(e, [&] { e.removeSection(); }), Notices{"Section marker removed"});
  EXPECT_FALSE(e.entries()[4].marks.has_value());
  EXPECT_EQ(call(e, [&] { e.removeSection(); }), Notices{"No section marker at this bar"});
  Editor empty = quarters(0);
  EXPECT_EQ(call(empty, [&] { empty.removeSection(); }), Notices{"No section marker at this bar"});

  // At the end the section waits, and a change that has to wait joins it.
  e.cursor = 8;
  EXPECT_EQ(call(e,
                 [&] {
                   e.addSection({{"label", "Chorus"}, {"newLine", "no"}});
                 }),
            Notices{"Section \"Chorus\" starts with the next note"});
  EXPECT_EQ(call(e, [&] { e.barChange(tempo(90), "Tempo 90"); }), Notices{"Tempo 90 starts with the next note"});
  EXPECT_EQ(e.status().pendingSection, "Chorus");
  // The two steps are the first section and its removal; waiting marks add none.
  EXPECT_EQ(e.undoStack.size(), 2u);
  press(e, "5");
  const Marks& m = *e.entries()[8].marks;
  EXPECT_EQ(m.section->label, "Chorus");
  // The waiting tempo ends up both in the section and in the change on the new entry.
  EXPECT_EQ(m.section->tempo, 90);
  EXPECT_EQ(m.change, tempo(90));
  EXPECT_FALSE(e.pendingSection || e.pendingChange);
  EXPECT_EQ(layoutBars(e.doc).bars[2].tempo, 90);

  // The section removal at the end looks at the last entry's bar.
  EXPECT_EQ(call(e, [&] { e.removeSection(); }), Notices{"Section marker removed"});
}

TEST(MarkActions, BarChanges) {
  // An unfinished last bar changes at once.
  Editor open = quarters(6);
  // Bar 2 holds entries 4 and 5 only, and the change goes on its first entry.
  EXPECT_EQ(call(open, [&] { open.barChange(tempo(90), "Tempo 90"); }), Notices{"Tempo 90 from bar 2"});
  EXPECT_EQ(open.entries()[4].marks->change, tempo(90));

  // A complete last bar: the next note starts a new bar with the change.
  Editor full = quarters(8);
  EXPECT_EQ(call(full, [&] { full.barChange(tempo(90), "Tempo 90"); }), Notices{"Tempo 90 starts with the next note"});
  EXPECT_EQ(call(full,
                 [&] {
                   full.barChange(ChangeMark{std::nullopt, 2, std::nullopt}, "Key of D");
                 }),
            Notices{"Key of D starts with the next note"});
  // Both changes are still waiting. The next note takes them as one merged mark, key and tempo
  // together.
  EXPECT_TRUE(full.undoStack.empty());
  press(full, "3");
  EXPECT_EQ(full.entries()[8].marks->change, (ChangeMark{std::nullopt, 2, 90}));

  Editor e = quarters(16);
  e.cursor = 0;
  // The first bar's time signature is the document's own, so no mark is needed and the notice
  // names no bar.
  EXPECT_EQ(call(e, [&] { e.barChange(time(3, 4), "Time signature 3/4"); }), Notices{"Time signature 3/4"});
  EXPECT_EQ(e.doc.timeSignature, (TimeSignature{3, 4}));
  e.cursor = 9;  // before the first entry of bar 4 in 3/4
  // Unlike a repeat, a change looks at the entry after the cursor: entry 9 opens 0-based bar 3,
  // since 3 × 3 = 9.
  EXPECT_EQ(call(e, [&] { e.barChange(time(2, 4), "Time signature 2/4"); }), Notices{"Time signature 2/4 from bar 4"});
  EXPECT_EQ(e.entries()[9].marks->change, time(2, 4));
  // Bar 3 is already in 3/4, so asking for it here removes the mark, as an undo step of its own.
  call(e, [&] { e.barChange(time(3, 4), "Time signature 3/4"); });
  EXPECT_FALSE(e.entries()[9].marks.has_value());
  EXPECT_EQ(e.undoStack.size(), 3u);
  EXPECT_EQ(e.cursor, 9);

  Editor empty = quarters(0);
  // With no entries the document takes the value directly instead of holding it for the next note.
  call(empty, [&] { empty.barChange(tempo(60), "Tempo 60"); });
  EXPECT_EQ(empty.doc.tempo, 60);
  EXPECT_FALSE(empty.pendingChange);
}

TEST(MarkActions, Pickup) {
  Editor e = quarters(4);
  EXPECT_EQ(call(e, [&] { e.setPickup("1.5"); }), Notices{"Pickup bar of 1.5 beats"});
  // A quarter is 3360 ticks, so 1.5 beats make 5040.
  EXPECT_EQ(e.doc.pickupTicks, 5040);
  EXPECT_EQ(e.undoStack.size(), 1u);
  EXPECT_EQ(call(e, [&] { e.setPickup(" 1.5 "); }), Notices{"The pickup is already that long"});
  EXPECT_EQ(call(e, [&] { e.setPickup("4"); }),
            Notices{"A pickup is from 0 (none) to less than 4 beats, like 1 or 1.5"});
  EXPECT_EQ(e.undoStack.size(), 1u);
  EXPECT_EQ(call(e, [&] { e.setPickup("no"); }), Notices{"Pickup bar removed"});
  EXPECT_EQ(e.doc.pickupTicks, 0);
}

TEST(MarkActions, ChangeCommands) {
  struct Row {
    const char* id;
    const char* arg;
    const char* text;
    const char* notice;
  };
  const Row rows[] = {
      {"timeSignature", "time", " 6/8 ", "Time signature 6/8"},
      {"keySignature", "keySig", "bb", "Key of Bb"},
      {"tempo", "bpm", " 90 ", "Tempo 90"},
      {"pickup", "beats", "1", "Pickup bar of 1 beat"},
      {"timeSignature", "time", " 3/3 ", "\"3/3\" isn't a time signature like 3/4"},
      {"keySignature", "keySig", " H ", "\"H\" isn't a key like G, Bb or F#"},
      {"tempo", "bpm", "1e309", "Tempo must be a whole number from 20 to 400"},
      {"tempo", "bpm", "", "Tempo must be a whole number from 20 to 400"},
  };
  for (const Row& r : rows) {
    // A fresh editor for each row keeps one command from changing the answer to the next.
    Editor e = quarters(0);
    EXPECT_EQ(e.runCommand(r.id, {{r.arg, r.text}}), Notices{r.notice}) << r.id << " " << r.text;
  }
  Editor e = quarters(0);
  e.runCommand("timeSignature", {{"time", "6/8"}});
  e.runCommand("keySignature", {{"keySig", "F#"}});
  e.runCommand("tempo", {{"bpm", "200"}});
  EXPECT_EQ(e.doc.timeSignature, (TimeSignature{6, 8}));
  EXPECT_EQ(e.doc.keySignature, 6);
  EXPECT_EQ(e.doc.tempo, 200);
  // A section has no document value to fall back on, so on an empty track it waits. It is not yet
  // at a bar, so removeSection finds nothing.
  EXPECT_EQ(e.runCommand("section", {{"label", "Intro"}}), Notices{"Section \"Intro\" starts with the next note"});
  EXPECT_EQ(e.runCommand("removeSection", {}), Notices{"No section marker at this bar"});
}
