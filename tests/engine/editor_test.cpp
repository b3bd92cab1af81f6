/*
 * Drives the Editor with key tokens and direct calls, and compares its entries, caret, modes,
 * notices, undo and redo stacks and effects with exact expected values. The press helper sends one
 * key and answers its notices, while type sends a row of keys and answers only those of the last.
 * Steps within a test build on the state the earlier ones left, so their order matters and a key
 * added early shifts later indexes and undo counts. The last two tests run tables of actions to
 * pin down when the revision moves and when a save leaves the document marked as changed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/editor/editor.h"
#include "editor_test_support.h"

using namespace qb;
using namespace qb::test;

TEST(Editor, FirstNoteAndUndoSnapshot) {
  Editor e;
  EXPECT_EQ(press(e, "3"), Notices{});
  ASSERT_EQ(e.entryCount(), 1);
  EXPECT_EQ(e.entries()[0], entry({note(0, 3)}));
  EXPECT_EQ(e.cursor, 1);
  // An undo step holds the state before the edit, caret included. After the first note it
  // therefore has no entries and caret 0, not the note just typed.
  ASSERT_EQ(e.undoStack.size(), 1u);
  EXPECT_EQ(e.undoStack[0].doc.tracks[0].entries.size(), 0u);
  EXPECT_EQ(e.undoStack[0].cursor, 0);
  EXPECT_TRUE(e.dirty);
}

// Keys that edit and keys that only set a mode are mixed here, to show which of them change the
// document and which entry they act on.
TEST(Editor, WorkedSequence) {
  Editor e;
  type(e, "3 Return Shift+5 Tab . Shift+Return");
  ASSERT_EQ(e.entryCount(), 2);
  Entry first = entry({note(0, 3), note(1, 5)});
  // The dot lands on the entry before the caret, although Tab has already set the next value to an
  // eighth. The first entry thus stays a quarter and becomes dotted.
  first.dotted = true;
  EXPECT_EQ(e.entries()[0], first);
  // A repeat copies the notes but takes its length from the current mode, so it is an eighth (8)
  // and does not inherit the dot.
  EXPECT_EQ(e.entries()[1], entry({note(0, 3), note(1, 5)}, 8));
  EXPECT_EQ(e.cursor, 2);
  // The four steps are the first note, the stacked note, the dot and the repeat. Return and Tab
  // change only modes and add no step.
  EXPECT_EQ(e.undoStack.size(), 4u);
  EXPECT_TRUE(e.redoStack.empty());
}

TEST(Editor, StringsOctavesAndRefusals) {
  Editor e;
  // Caps Lock raises the fret by 12, so key 5 gives fret 17. The notice comes from the same key
  // press that first carries the new Caps Lock state.
  EXPECT_EQ(press(e, "5", true), Notices{"Upper octave on"});
  // The open string is not raised: with the upper octave still on, this key gives fret 0 and not
  // 12.
  EXPECT_EQ(press(e, "`", true), Notices{});
  EXPECT_EQ(press(e, "Alt+7"), Notices{"Upper octave off"});
  // A modifier combination with no string in this tuning is refused with a notice. The two
  // refusals add neither an entry nor an undo step, which is why both counts below are 3.
  EXPECT_EQ(press(e, "Shift+Ctrl+1"), Notices{"No string on Shift+Ctrl in Bass EADG"});
  EXPECT_EQ(press(e, "Shift+Ctrl+Alt+1"), Notices{"No string on Shift+Ctrl+Alt in Bass EADG"});
  ASSERT_EQ(e.entryCount(), 3);
  EXPECT_EQ(e.entries()[0].notes, std::vector<Note>{note(0, 17)});
  EXPECT_EQ(e.entries()[1].notes, std::vector<Note>{note(0, 0)});
  EXPECT_EQ(e.entries()[2].notes, std::vector<Note>{note(3, 7)});
  EXPECT_EQ(e.undoStack.size(), 3u);
  // Caps Lock follows the window on focus too.
  EXPECT_EQ(e.syncCapsLock(true), Notices{"Upper octave on"});
  // A second call with the same state changes nothing, so it gives no notice.
  EXPECT_EQ(e.syncCapsLock(true), Notices{});

  // With seven strings the unmodified keys play string index 1 and not the lowest one. Index 0 is
  // reached with Ctrl+Alt and index 6 with Shift+Alt.
  Editor guitar(Editor::Options{defaultKeymap(), "linux", {}, {}, newDocument(tuningPreset("guitar-7-b"))});
  type(guitar, "Shift+Alt+5 Ctrl+Alt+2 3");
  EXPECT_EQ(guitar.entries()[0].notes, std::vector<Note>{note(6, 5)});
  EXPECT_EQ(guitar.entries()[1].notes, std::vector<Note>{note(0, 2)});
  EXPECT_EQ(guitar.entries()[2].notes, std::vector<Note>{note(1, 3)});
}

// Return arms stacking for one following note, so it is pressed again before each further note.
// The test follows the pending flag through the ways it ends: a note, a rest, Esc and a refused
// key.
TEST(Editor, Stacking) {
  Editor e;
  type(e, "3 Return");
  EXPECT_TRUE(e.modes.stackPending);
  EXPECT_EQ(press(e, "Alt+2"), Notices{});
  EXPECT_EQ(e.entries()[0].notes, (std::vector<Note>{note(0, 3), note(3, 2)}));
  press(e, "Return");
  EXPECT_EQ(press(e, "Shift+5"), Notices{});
  // Notes are kept in string order, not in the order typed: string 1 arrives after string 3 but
  // goes between 0 and 3. scoreBroken in the support header checks the same order.
  EXPECT_EQ(e.entries()[0].notes, (std::vector<Note>{note(0, 3), note(1, 5), note(3, 2)}));
  press(e, "Return");
  // An entry holds one note per string, so stacking onto a string in use replaces its note and
  // says so. The entry count stays 1.
  EXPECT_EQ(press(e, "7"), Notices{"Replaced the note on the E string"});
  EXPECT_EQ(e.entries()[0].notes[0], note(0, 7));
  EXPECT_EQ(e.entryCount(), 1);

  // Space cancels the pending stack and still enters its rest, so the count goes from 1 to 2.
  EXPECT_EQ(type(e, "Return Space"), (Notices{"Stack cancelled"}));
  EXPECT_EQ(e.entryCount(), 2);
  EXPECT_TRUE(e.entries()[1].notes.empty());
  // The entry before the caret is now a rest, which cannot take a stacked note, so Return is
  // refused and leaves nothing pending.
  EXPECT_EQ(press(e, "Return"), Notices{"Nothing to stack onto"});
  EXPECT_FALSE(e.modes.stackPending);

  type(e, "4 Return");
  EXPECT_EQ(press(e, "Esc"), Notices{"Stack cancelled"});
  EXPECT_EQ(e.entryCount(), 3);
  // Caps Lock keeps the stack; a fret key with no string drops it silently.
  press(e, "Return");
  EXPECT_EQ(press(e, "CapsLock", true), Notices{"Upper octave on"});
  EXPECT_TRUE(e.modes.stackPending);
  EXPECT_EQ(press(e, "Shift+Ctrl+1", true), Notices{"No string on Shift+Ctrl in Bass EADG"});
  EXPECT_FALSE(e.modes.stackPending);
}

TEST(Editor, HeldKeysActOnceExceptMoves) {
  Editor e;
  press(e, "3");
  // The last argument marks the press as an automatic repeat. Five repeats of a note key leave the
  // single entry of the first press.
  for (int i = 0; i < 5; ++i) press(e, "3", false, true);
  EXPECT_EQ(e.entryCount(), 1);
  press(e, "4");
  press(e, "Left");
  // A repeated arrow does act: the caret goes from 2 to 1 with the first press and to 0 with the
  // repeat.
  press(e, "Left", false, true);
  EXPECT_EQ(e.cursor, 0);
  // Repeats still follow Caps Lock.
  EXPECT_EQ(press(e, "3", true, true), Notices{"Upper octave on"});
  // The repeat switched the octave but entered no note, so there are still two entries.
  EXPECT_EQ(e.entryCount(), 2);
  // The key that shortens the note value also acts on a repeat, taking the duration from a quarter
  // (4) to an eighth (8).
  press(e, "Tab", true, true);
  EXPECT_EQ(e.modes.duration, 8);
}

TEST(Editor, OverwriteKeepsMarksAndPendingSections) {
  Editor e;
  type(e, "1 2 3");
  Marks marks;
  marks.repeatStart = true;
  // The marks are written straight into the document, past the undo stack, to set up an entry
  // whose marks the next note must not lose.
  e.entries().mut(1).marks = marks;
  // Two moves bring the caret from 3 to 1, in front of the marked entry, so the 5 overwrites its
  // note in place.
  type(e, "Left Left 5");
  EXPECT_EQ(e.entries()[1].notes, std::vector<Note>{note(0, 5)});
  ASSERT_TRUE(e.entries()[1].marks);
  EXPECT_TRUE(e.entries()[1].marks->repeatStart);

  e.pendingSection = SectionMark{"Verse", true, {}, {}, {}};
  press(e, "Ctrl+I");  // insert mode inside the list: the section stays pending
  press(e, "7");
  EXPECT_TRUE(e.pendingSection);
  // The inserted 7 sits at index 2 and must not pick up the pending section, since it was not
  // added at the end of the list.
  EXPECT_FALSE(e.entries()[2].marks);
  e.pendingChange = ChangeMark{{}, {}, 90};
  type(e, "Right Right 8");
  // The last note was appended, so the caret is behind it and the entry before the caret is the
  // last one. Both pending marks must land there and then be cleared, or the next appended note
  // would get them again.
  ASSERT_EQ(e.cursor, e.entryCount());
  const Entry& tail = e.entries()[static_cast<std::size_t>(e.cursor - 1)];
  ASSERT_TRUE(tail.marks);
  EXPECT_EQ(tail.marks->section->label, "Verse");
  EXPECT_EQ(tail.marks->change->tempo, 90);
  EXPECT_FALSE(e.pendingSection);
  EXPECT_FALSE(e.pendingChange);
}

// The two arguments are not equal in rank. Where both set a section or the same field of a change,
// the first wins, and the second fills what the first leaves out.
TEST(Editor, MergeMarks) {
  Marks a, b;
  a.repeatEnd = 2;
  a.change = ChangeMark{TimeSignature{3, 4}, {}, {}};
  a.section = SectionMark{"A", false, {}, {}, {}};
  b.repeatEnd = 4;
  b.repeatStart = true;
  b.change = ChangeMark{TimeSignature{6, 8}, 2, {}};
  b.ending = "first";
  b.section = SectionMark{"B", true, {}, {}, {}};
  Marks m = *mergeMarks(a, b);
  // Repeat counts do not follow the first argument: 2 and 4 give 4.
  EXPECT_EQ(m.repeatEnd, 4);
  EXPECT_TRUE(m.repeatStart);
  // A change is merged field by field: 3/4 comes from the first and the 2 from the second, while
  // the 6/8 of the second is dropped.
  EXPECT_EQ(m.change, (ChangeMark{TimeSignature{3, 4}, 2, {}}));
  EXPECT_EQ(m.section->label, "A");
  EXPECT_EQ(m.ending, "first");
  // With no marks on either side the result is no marks at all, not an empty record, which
  // scoreBroken would report.
  EXPECT_FALSE(mergeMarks(std::nullopt, std::nullopt));
  EXPECT_EQ(mergeMarks(std::nullopt, b), b);
}

TEST(Editor, RepeatsDotsTiesAndValues) {
  Editor e;
  EXPECT_EQ(press(e, "Shift+Return"), Notices{"Nothing to repeat"});
  EXPECT_EQ(press(e, "."), Notices{"Nothing to dot"});
  EXPECT_EQ(press(e, "'"), Notices{"Nothing to tie"});
  type(e, "Shift+Tab 3 .");  // dotted half
  // These fields are set by hand so that the repeat and the tie below can show which of them each
  // one copies.
  e.entries().mut(0).notes[0].tech = {"bend"};
  e.entries().mut(0).notes[0].respell = true;
  e.entries().mut(0).notes[0].lf = 2;
  press(e, "Tab");
  EXPECT_EQ(press(e, "Shift+Return"), Notices{});
  // A repeat keeps the technique and respell but not lf, which stays at its default in the
  // expected note. The length is the quarter now set, without the dot.
  Note repeated = note(0, 3, {"bend"});
  repeated.respell = true;
  EXPECT_EQ(e.entries()[1], entry({repeated}, 4));
  EXPECT_EQ(press(e, "'"), Notices{});
  // A tie keeps string, fret and respell but drops the bend, since only the pitch sounds on.
  Note tied = note(0, 3);
  tied.tied = true;
  tied.respell = true;
  EXPECT_EQ(e.entries()[2], entry({tied}, 4));
  // Dot twice: no dotted field, two undo steps.
  const std::size_t steps = e.undoStack.size();
  type(e, ". .");
  EXPECT_FALSE(e.entries()[2].dotted);
  // The second dot removes the first, yet each press is an edit of its own, so undo can stop
  // between them.
  EXPECT_EQ(e.undoStack.size(), steps + 2);

  e.modes.palmMute = true;
  press(e, "Space");
  EXPECT_EQ(press(e, "Shift+Return"), Notices{});
  // A rest can be repeated: entry 3 is the rest from Space and entry 4 its copy. It cannot be
  // tied, because it has no note to hold.
  EXPECT_TRUE(e.entries()[4].notes.empty());
  EXPECT_EQ(press(e, "'"), Notices{"Nothing to tie"});

  Editor v;
  // From a quarter, three presses go through 8 and 16 to 32, and the fourth is refused. The five
  // presses back go through 16, 8, 4 and 2 to 1.
  for (int i = 0; i < 3; ++i) press(v, "Tab");
  EXPECT_EQ(press(v, "Tab"), Notices{"Already at a 32nd note"});
  for (int i = 0; i < 5; ++i) press(v, "Shift+Tab");
  EXPECT_EQ(press(v, "Shift+Tab"), Notices{"Already at a whole note"});
  EXPECT_EQ(v.modes.duration, 1);
  // Note values are a mode and not part of the document, so neither the changes nor the refusals
  // leave an undo step or set dirty.
  EXPECT_TRUE(v.undoStack.empty());
  EXPECT_FALSE(v.dirty);
}

TEST(Editor, ModesAddTechniques) {
  Editor e;
  EXPECT_EQ(press(e, "m"), Notices{"Palm mute on"});
  EXPECT_EQ(press(e, "l"), Notices{"Let ring on"});
  press(e, "3");
  // Techniques are stored sorted, so letRing comes first although palm mute was turned on first.
  EXPECT_EQ(e.entries()[0].notes[0].tech, (std::vector<std::string>{"letRing", "palmMute"}));
  press(e, "'");
  EXPECT_EQ(e.entries()[1].notes[0].tech, (std::vector<std::string>{"letRing", "palmMute"}));
  EXPECT_EQ(press(e, "m"), Notices{"Palm mute off"});
  EXPECT_EQ(press(e, "Ctrl+I"), Notices{"Insert mode on"});
  EXPECT_EQ(press(e, "Ctrl+I"), Notices{"Insert mode off"});
}

TEST(Editor, TripletAndTupletGroups) {
  Editor e;
  press(e, "Tab");
  EXPECT_EQ(press(e, ";"), Notices{"Triplet mode on"});
  type(e, "3 5");
  EXPECT_EQ(press(e, ";"), Notices{"Triplet mode off; a rest completes the group"});
  ASSERT_EQ(e.entryCount(), 3);
  int ticks = 0;
  for (const Entry& x : e.entries()) {
    EXPECT_TRUE(x.triplet);
    ticks += entryTicks(x);
  }
  // Each triplet eighth lasts 1120 ticks, two thirds of 1680, so the two notes and the rest fill
  // exactly one quarter of 3360.
  EXPECT_EQ(ticks, 3360);
  EXPECT_TRUE(e.entries()[2].notes.empty());
  // The completing rest is an undo step of its own, after one for each note.
  EXPECT_EQ(e.undoStack.size(), 3u);
  EXPECT_EQ(e.cursor, 3);

  Editor empty;
  // The quarter before the mode began is not part of a group, so turning the mode off at once has
  // nothing to complete and adds no rest.
  type(empty, "3 ;");
  EXPECT_EQ(press(empty, ";"), Notices{"Triplet mode off"});
  EXPECT_EQ(empty.entryCount(), 1);

  // Starting a quintuplet ends the triplet group first.
  Editor q;
  type(q, "Tab ; 3");
  q.startTuplet(5);
  EXPECT_EQ(q.notices, (Notices{"Triplet mode off; a rest completes the group", "Quintuplet mode on"}));
  // Notices of direct calls are cleared by hand here, so that the next comparison sees only those
  // of the second startTuplet.
  q.notices.clear();
  q.startTuplet(5);
  EXPECT_EQ(q.notices, Notices{"Quintuplet mode is already on; ; turns it off"});
  type(q, "Tab 1 2");  // two quintuplet 16ths of five
  EXPECT_EQ(press(q, ";"), Notices{"Quintuplet mode off; 2 rests complete the group"});
  std::vector<int> values;
  // Indexes 0 to 3 are the triplet note, its single completing rest and the two quintuplet notes.
  // The rests that close the quintuplet start at 4.
  for (std::size_t i = 4; i < q.entries().size(); ++i) values.push_back(q.entries()[i].duration);
  // Two of five 16ths are filled, so three are missing, and they are written as an eighth and a
  // 16th, the larger first.
  EXPECT_EQ(values, (std::vector<int>{8, 16}));
  EXPECT_EQ(q.entries()[5].tuplet, 5);
}

TEST(Editor, TupletGapNoRestCanFill) {
  // A dotted 32nd sextuplet sets a group length that plain sextuplet
  // values miss by less than their 32nd.
  Editor e;
  e.startTuplet(6);
  // Three presses reach the 32nd and the last two are refused, so the value is 32 whatever the
  // extra presses.
  for (int i = 0; i < 5; ++i) press(e, "Tab");
  // With six in the time of four, a 32nd lasts 280 ticks and a 16th 560. The entries add up to 420
  // + 3 x 560 + 280 = 2380.
  type(e, "1 . Shift+Tab 2 3 4 Tab 5");
  const int missing = groupRemainder(e.entries(), static_cast<std::size_t>(e.cursor), 6);
  // Checks that the setup really gives the case wanted: something is missing, and no row of rests
  // can fill it. Without this the notice below could be right for another reason.
  ASSERT_GT(missing, 0);
  ASSERT_TRUE(tupletRests(missing, 6).empty());
  EXPECT_EQ(press(e, ";"), Notices{"Sextuplet mode off; no rest fits the rest of the group"});
  // Five notes and one dot make six steps. Leaving the mode wrote no rest, so it added none.
  EXPECT_EQ(e.undoStack.size(), 6u);
  EXPECT_EQ(e.groupMode(), 0);
}

TEST(Editor, UndoRedoExactness) {
  Editor e;
  EXPECT_EQ(press(e, "Ctrl+Z"), Notices{"Nothing to undo"});
  EXPECT_EQ(press(e, "Ctrl+Shift+Z"), Notices{"Nothing to redo"});
  type(e, "3 Return Shift+5 Space");
  const Document after = e.doc;
  type(e, "Tab ; m");
  EXPECT_EQ(press(e, "Ctrl+Z"), Notices{});
  EXPECT_EQ(e.entryCount(), 1);
  EXPECT_EQ(e.cursor, 1);
  // Undo takes back the rest typed before these mode keys, but leaves the modes alone. Undo steps
  // restore the document and the caret, not the settings for the next note.
  EXPECT_EQ(e.modes.duration, 8);
  EXPECT_TRUE(e.modes.triplet);
  EXPECT_TRUE(e.modes.palmMute);
  type(e, "Ctrl+Z Ctrl+Z");
  // Three steps back must give a document equal to a new one in every compared field, not just one
  // without entries.
  EXPECT_EQ(e.doc, newDocument());
  EXPECT_EQ(e.cursor, 0);
  EXPECT_EQ(press(e, "Ctrl+Z"), Notices{"Nothing to undo"});
  type(e, "Ctrl+Shift+Z Ctrl+Shift+Z Ctrl+Shift+Z");
  EXPECT_EQ(e.doc, after);
  EXPECT_EQ(e.cursor, 2);
  press(e, "Ctrl+Z");
  EXPECT_EQ(e.redoStack.size(), 1u);
  press(e, "7");
  // A new edit after an undo discards the undone step, as it no longer follows from the current
  // document.
  EXPECT_TRUE(e.redoStack.empty());

  e.markSaved();
  // Undoing past the saved state is a change like any other, so the document becomes dirty again.
  press(e, "Ctrl+Z");
  EXPECT_TRUE(e.dirty);
  e.load(after);
  EXPECT_FALSE(e.dirty);
  // Loading puts the caret after the last of the two entries and empties the history, so undo
  // cannot reach back into the document before.
  EXPECT_EQ(e.cursor, 2);
  EXPECT_TRUE(e.undoStack.empty());
  EXPECT_EQ(press(e, "Ctrl+Z"), Notices{"Nothing to undo"});
  EXPECT_TRUE(e.modes.triplet);  // modes survive load
}

TEST(Editor, EffectsAndStatus) {
  Editor mac(Editor::Options{defaultKeymap(), "mac", {}, {}, {}});
  type(mac, "Cmd+K Cmd+S Cmd+Shift+S Cmd+O Cmd+N Cmd+W Cmd+Q");
  // Effects wait in the order their keys were pressed until they are taken. Taking them empties
  // the list, as the second call shows.
  std::vector<Effect> effects = mac.takeEffects();
  ASSERT_EQ(effects.size(), 7u);
  EXPECT_EQ(effects[5].type, "close");
  EXPECT_EQ(effects[6].type, "quit");
  EXPECT_EQ(effects[0].type, "palette");
  EXPECT_EQ(effects[1].as, false);
  EXPECT_EQ(effects[2].as, true);
  EXPECT_EQ(effects[3].type, "open");
  EXPECT_EQ(effects[4].type, "new");
  EXPECT_TRUE(mac.takeEffects().empty());

  type(mac, "3 4 5 Shift+Left Shift+Left");
  // A selection is a pair of caret positions, the smaller first. Moving from 3 back to 1 gives (1,
  // 3), which covers entries 1 and 2.
  EXPECT_EQ(mac.selection(), std::make_pair(1, 3));
  EXPECT_EQ(mac.status().selection, std::make_pair(1, 3));
  press(mac, "Esc");
  EXPECT_FALSE(mac.selection());
  mac.pendingSection = SectionMark{"Intro", true, {}, {}, {}};
  EditorStatus s = mac.status();
  EXPECT_EQ(s.pendingSection, "Intro");
  EXPECT_TRUE(s.dirty);
}

TEST(Editor, CommandsOfTheirOwn) {
  Editor e;
  EXPECT_EQ(e.runCommand("nope", {}), Notices{"Unknown command \"nope\""});
  EXPECT_EQ(e.runCommand("save", {}), Notices{});
  EXPECT_EQ(e.takeEffects(), (std::vector<Effect>{Effect{"save", {}, false, {}, {}}}));
  EXPECT_EQ(e.runCommand("help", {}), Notices{});
  EXPECT_EQ(e.takeEffects().at(0).type, "help");
  EXPECT_EQ(e.runCommand("metronome", {}), Notices{"Metronome on"});
  EXPECT_EQ(e.runCommand("metronome", {}), Notices{"Metronome off"});
  EXPECT_FALSE(e.dirty);
  // 4 is a number but no allowed size, and the others are not whole numbers. Each must give the
  // same notice and leave the mode off.
  for (const char* bad : {"4", "x", "", "3.5"})
    EXPECT_EQ(e.runCommand("tuplet", {{"size", bad}}), Notices{"A tuplet has 3, 5, 6 or 7 notes"}) << bad;
  // Spaces around the number are accepted.
  EXPECT_EQ(e.runCommand("tuplet", {{"size", " 5 "}}), Notices{"Quintuplet mode on"});
  EXPECT_EQ(e.modes.tuplet, 5);

  Editor b;
  EXPECT_EQ(b.runCommand("bendAmount", {{"amount", "3"}}), Notices{"Bend by 1/4, 1/2, 1, 1 1/2 or 2 steps"});
  type(b, "3 Return Shift+5");
  b.entries().mut(0).notes[0].tech = {"bend"};
  EXPECT_EQ(b.runCommand("bendAmount", {{"amount", "1/2"}}), Notices{"Bend: half step"});
  EXPECT_EQ(b.entries()[0].notes[0].bend, 2);
  // Only the note with the bend technique takes the amount; the other note of the same entry keeps
  // 0.
  EXPECT_EQ(b.entries()[0].notes[1].bend, 0);
  EXPECT_EQ(b.runCommand("bendAmount", {{"amount", "full"}}), Notices{"Bend: full step"});
  // A full step is stored as 0, the default, so it clears the 2 left by the half step.
  EXPECT_EQ(b.entries()[0].notes[0].bend, 0);

  Editor p;
  EXPECT_EQ(p.runCommand("pluckPattern", {{"pattern", "pix"}}), Notices{"A pattern uses only p, i, m, a and c"});
  EXPECT_EQ(p.runCommand("pluckPattern", {{"pattern", "im"}}), Notices{"Select the notes first"});
  type(p, "1 2 Return Shift+3 Space 4 5 6");
  // The anchor is set by hand and the caret is at 6, so the selection covers the six entries.
  p.anchor = 0;
  EXPECT_EQ(p.runCommand("pluckPattern", {{"pattern", "p i, m a"}}), Notices{"Plucking pattern pima on 4 notes"});
  std::string fingers;
  for (const Entry& x : p.entries()) fingers += x.notes.size() == 1 ? x.notes[0].rf : "-";
  // The chord and the rest are passed over without using up a letter. The four single notes
  // therefore get p, i, m and a in turn.
  EXPECT_EQ(fingers, "p--ima");
}

TEST(Editor, RevisionMovesWithEveryDocumentChange) {
  // Each step from the state the one before left: does the revision move on?
  struct Step {
    std::function<void(Editor&)> act;
    bool moves;
    const char* what;
  };
  const std::vector<Step> steps = {
      {[](Editor& e) { press(e, "3"); }, true, "a note"},
      {[](Editor& e) { press(e, "Left"); }, false, "a caret move"},
      {[](Editor& e) { press(e, "Tab"); }, false, "a mode key"},
      {[](Editor& e) { press(e, "Shift+Left"); }, false, "a selection"},
      {[](Editor& e) { press(e, "Ctrl+Z"); }, true, "undo"},
      {[](Editor& e) { press(e, "Ctrl+Shift+Z"); }, true, "redo"},
      {[](Editor& e) { press(e, "Ctrl+Shift+Z"); }, false, "redo refused"},
      {[](Editor& e) {
         e.runCommand("tempo", {{"bpm", "90"}});
       },
       true, "a palette command that edits"},
      {[](Editor& e) { e.markSaved(); }, false, "marking saved"},
      {[](Editor& e) { e.syncCapsLock(true); }, false, "caps lock"},
      {[](Editor& e) { e.load(e.doc); }, true, "loading the same document"},
      {[](Editor& e) { e.load(newDocument()); }, true, "a new document"},
      {[](Editor& e) { press(e, "Ctrl+Z"); }, false, "undo refused"},
  };
  // One Editor runs through the whole table, so moving a row changes what later rows do: the
  // refused undo at the end relies on the loads having emptied the history.
  Editor e;
  for (const Step& step : steps) {
    const long long before = e.revision;
    step.act(e);
    // Only a difference is checked, not its size, so a step may move the revision by more than
    // one.
    EXPECT_EQ(e.revision != before, step.moves) << step.what;
  }
}

TEST(Editor, MarkSavedKeepsChangesMadeWhileTheWriteWasPending) {
  // A save takes its save point with the text, then marks saved when the write is done.
  // Whatever happened in between decides whether the document is still changed.
  struct Case {
    std::function<void(Editor&)> meanwhile;
    bool dirtyAfter;
    const char* what;
  };
  const std::vector<Case> cases = {
      {[](Editor&) {}, false, "nothing"},
      {[](Editor& e) { press(e, "Left"); }, false, "a caret move"},
      {[](Editor& e) { press(e, "5"); }, true, "a note typed"},
      {[](Editor& e) { press(e, "Ctrl+Z"); }, true, "an undo"},
      {[](Editor& e) {
         press(e, "5");
         press(e, "Ctrl+Z");
       },
       true, "a note typed and undone"},
      {[](Editor& e) { e.runCommand("closeAudio", {}); }, true, "closing the song"},
      {[](Editor& e) { e.load(e.doc); }, false, "a load, which is clean by itself"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh Editor with a song and one note, so that closing the song and undoing
    // both have something to act on.
    Editor e;
    e.audioLoaded("/music/song.mp3", 60, std::nullopt);
    press(e, "3");
    const Editor::SavePoint written = e.savePoint();
    c.meanwhile(e);
    // If the save point no longer matches, dirty is left as it was. A note typed and undone
    // restores the same content but still counts as changed, while a load has already cleared the
    // flag itself.
    e.markSaved(written);
    EXPECT_EQ(e.dirty, c.dirtyAfter) << c.what;
  }
}
