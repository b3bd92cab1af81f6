#include <gtest/gtest.h>

#include "core/editor/editor.h"
#include "core/editor/fields.h"
#include "core/score/retune.h"
#include "editor_test_support.h"

using namespace qb;

namespace {

// "1".."4" fretting, p i m a c plucking, "." skip.
std::vector<FingeringChar> typed(const std::string& keys) {
  std::vector<FingeringChar> out;
  for (char c : keys) {
    if (c == ' ') continue;
    if (c == '.')
      out.push_back({"skip", 0, ""});
    else if (c >= '1' && c <= '4')
      out.push_back({"lf", c - '0', ""});
    else
      out.push_back({"rf", 0, std::string(1, c)});
  }
  return out;
}

}  // namespace

TEST(Fields, ParseFingering) {
  using F = std::vector<NoteFingers>;
  struct Row {
    const char* keys;
    int notes;
    std::optional<F> want;
  };
  const Row rows[] = {
      {"2 i", 1, F{{2, "i"}}},
      {". 2 3", 3, F{{}, {2, ""}, {3, ""}}},
      {"1 . i", 3, F{{1, ""}, {0, "i"}, {}}},
      {"p i m", 3, F{{0, "p"}, {0, "i"}, {0, "m"}}},
      {"1 2 . .", 3, F{{1, ""}, {2, ""}, {}}},
      {"", 2, F{{}, {}}},
      {"1 2 3 4", 3, std::nullopt},
      {". . 1", 2, std::nullopt},
      {"2 3", 1, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parseFingering(typed(r.keys), r.notes), r.want) << r.keys;
}

TEST(Fields, FindString) {
  Tuning guitar = tuningPreset("guitar-standard");
  Tuning five = tuningPreset("bass-beadg");
  Tuning seven = tuningPreset("guitar-7-b");
  struct Row {
    const Tuning* tuning;
    const char* text;
    std::optional<int> want;
  };
  const Row rows[] = {
      {&guitar, "E", 0},     {&guitar, "e", 5},          {&guitar, " B ", 4},       {&guitar, "b", 4},
      {&guitar, "a", 1},     {&five, "low b", 0},        {&five, "b low", 0},       {&five, "(LOW) B", 0},
      {&five, "B (low)", 0}, {&five, "B", std::nullopt}, {&five, "", std::nullopt}, {&five, "low", std::nullopt},
      {&seven, "B", 5},      {&seven, "low B", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(findString(*r.tuning, r.text), r.want) << r.text;
}

TEST(Fields, FieldText) {
  Field chord;
  chord.kind = "chord";
  chord.chord = {{"fret", "Digit3", true}, {"fret", "Backquote", false}, {"mute", "", false},
                 {"skip", "", false},      {"fret", "Minus", false},     {"fret", "Digit0", false}};
  EXPECT_EQ(fieldText(chord), "\u21e73 ` x . - 0");
  Field fingering;
  fingering.kind = "fingering";
  fingering.fingering = typed("2 i .");
  EXPECT_EQ(fieldText(fingering), "2 i .");
  Field count;
  count.kind = "count";
  count.current = 2;
  EXPECT_EQ(fieldText(count), "2");
  count.text = "12";
  EXPECT_EQ(fieldText(count), "12");
  Field modifier;
  modifier.kind = "modifier";
  modifier.slot = "B (low)";
  EXPECT_EQ(fieldText(modifier), "B (low) string: hold modifiers, press a fret key");
}

// ---- the fields in the Editor ----

namespace {

using namespace qb::test;

std::vector<int> frets(const Entry& e) {
  std::vector<int> out;
  for (const Note& n : e.notes) out.push_back(n.fret);
  return out;
}

Entry chordOf(std::vector<int> strings) {
  Entry e;
  for (int s : strings) e.notes.push_back(note(s, 5));
  return e;
}

}  // namespace

TEST(FieldKeys, ChordField) {
  Editor g = editorWith({}, "guitar-standard");
  EXPECT_EQ(press(g, "/"), Notices{"Chord field open"});
  type(g, "3 2 ` ` ` 3");
  EXPECT_EQ(g.status().field->text, "3 2 ` ` ` 3");
  EXPECT_EQ(press(g, "Return"), Notices{"Chord field closed"});
  ASSERT_EQ(g.entryCount(), 1);
  EXPECT_EQ(frets(g.entries()[0]), (std::vector<int>{3, 2, 0, 0, 0, 3}));
  EXPECT_EQ(g.entries()[0].notes[5].string, 5);
  EXPECT_EQ(g.undoStack.size(), 1u);
  EXPECT_FALSE(g.field);

  // Caps Lock at commit sets the octave of the shape; Shift flips one string.
  for (bool caps : {false, true}) {
    Editor b = editorWith({});
    type(b, "/ Shift+3 3 `");
    EXPECT_EQ(b.status().field->text, "\u21e73 3 `");
    press(b, "Return", caps);
    EXPECT_EQ(frets(b.entries()[0]), caps ? (std::vector<int>{3, 15, 0}) : (std::vector<int>{15, 3, 0}));
  }

  // A muted string is a dead note at fret 0; palm mute joins in.
  Editor x = editorWith({});
  type(x, "m / x Return");
  ASSERT_EQ(x.entryCount(), 1);
  EXPECT_EQ(x.entries()[0].notes, std::vector<Note>{note(0, 0, {"dead", "palmMute"})});

  // Tab changes the length inside the field.
  Editor t = editorWith({});
  type(t, "/ 5 Tab Return");
  EXPECT_EQ(t.entries()[0].duration, 8);
}

TEST(FieldKeys, RefusalsKeepTheFieldAsItWas) {
  struct Row {
    const char* tuning;
    const char* setup;
    const char* key;
    const char* refusal;
  };
  const Row rows[] = {
      {"bass-eadg", "/ 1 2 3 4", "5", "Only 4 strings"},
      {"bass-eadg", "/", "Backspace", "Chord field is empty"},
      {"bass-eadg", "/", "Return", "Chord is empty"},
      {"bass-eadg", "/ . .", "Return", "Chord is empty"},
      {"bass-eadg", "/ 1", "h", "Chord field: one character per string, Return to commit, Esc to cancel"},
      {"bass-eadg", "/ 1", "Ctrl+2", "Chord field: one character per string, Return to commit, Esc to cancel"},
      {"bass-eadg", "3 f", "Backspace", "Fingering field is empty"},
      {"bass-eadg", "3 f 2", "3", "Only 1 note"},
      {"bass-eadg", "3 f 2", "h",
       "Fingering: 1\u20134 fretting, p i m a c plucking, . skips a note; Return to commit, Esc to cancel"},
      {"bass-eadg", "3 f", "Shift+p",
       "Fingering: 1\u20134 fretting, p i m a c plucking, . skips a note; Return to commit, Esc to cancel"},
  };
  for (const Row& r : rows) {
    Editor e = editorWith({}, r.tuning);
    type(e, r.setup);
    ASSERT_TRUE(e.field) << r.setup;
    const Field field = *e.field;
    const Document doc = e.doc;
    EXPECT_EQ(press(e, r.key), Notices{r.refusal}) << r.setup << " / " << r.key;
    EXPECT_EQ(*e.field, field) << r.key;
    EXPECT_EQ(e.doc, doc) << r.key;
  }
  Editor e = editorWith({});
  EXPECT_EQ(press(e, "f"), Notices{"No note to finger"});
  EXPECT_FALSE(e.field);
}

TEST(FieldKeys, EscapeClosesEachKind) {
  struct Row {
    const char* setup;
    const char* notice;
  };
  for (const Row& r :
       {Row{"/ 3", "Chord cancelled"}, Row{"3 f 2", "Fingering cancelled"}, Row{"3 Mod+R", "Repeat cancelled"}}) {
    Editor e = editorWith({});
    type(e, r.setup);
    const Document doc = e.doc;
    EXPECT_EQ(press(e, "Esc"), Notices{r.notice});
    EXPECT_FALSE(e.field);
    EXPECT_EQ(e.doc, doc);
  }
  Editor m = editorWith({});
  m.openStringModifierField("D");
  EXPECT_EQ(press(m, "Esc"), Notices{"String modifier unchanged"});
  EXPECT_FALSE(m.field);
}

TEST(FieldKeys, FingeringField) {
  Editor one = editorWith({});
  type(one, "3 f 2 i");
  EXPECT_EQ(one.status().field->text, "2 i");
  EXPECT_EQ(press(one, "Return"), Notices{"Fingering field closed"});
  EXPECT_EQ(one.entries()[0].notes[0].lf, 2);
  EXPECT_EQ(one.entries()[0].notes[0].rf, "i");

  struct Row {
    const char* keys;
    std::vector<int> lf;
    std::vector<std::string> rf;
  };
  const Row rows[] = {
      {". 2 3", {0, 2, 3}, {"", "", ""}},
      {"1 . i", {1, 0, 0}, {"", "i", ""}},
  };
  for (const Row& r : rows) {
    Editor e = editorWith({chordOf({0, 1, 2})});
    press(e, "f");
    type(e, r.keys);
    press(e, "Return");
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(e.entries()[0].notes[static_cast<std::size_t>(k)].lf, r.lf[static_cast<std::size_t>(k)]) << r.keys;
      EXPECT_EQ(e.entries()[0].notes[static_cast<std::size_t>(k)].rf, r.rf[static_cast<std::size_t>(k)]) << r.keys;
    }
  }
  Editor three = editorWith({chordOf({0, 1, 2})});
  type(three, "f 1 2 3");
  EXPECT_EQ(press(three, "4"), Notices{"Only 3 notes"});

  // The field never takes a fingering away.
  Entry fingered = chordOf({0, 1});
  fingered.notes[1].lf = 4;
  Editor keep = editorWith({fingered});
  type(keep, "f 1 Return");
  EXPECT_EQ(keep.entries()[0].notes[1].lf, 4);

  // Nothing typed: closes without an undo step.
  Editor none = editorWith({chordOf({0})});
  press(none, "f");
  EXPECT_EQ(press(none, "Return"), Notices{"Fingering field closed"});
  EXPECT_EQ(none.undoStack.size(), 0u);
}

TEST(FieldKeys, FingeringFieldHandsOnNotesAndRests) {
  Editor fret = editorWith({});
  type(fret, "3 f 2");
  EXPECT_EQ(press(fret, "5"), Notices{"Fingering field closed"});
  ASSERT_EQ(fret.entryCount(), 2);
  EXPECT_EQ(fret.entries()[0].notes[0].lf, 2);
  EXPECT_EQ(fret.entries()[1].notes, std::vector<Note>{note(0, 5)});
  EXPECT_EQ(fret.undoStack.size(), 3u);

  Editor space = editorWith({});
  type(space, "3 f Space");
  ASSERT_EQ(space.entryCount(), 2);
  EXPECT_TRUE(space.entries()[1].notes.empty());

  Editor shifted = editorWith({});
  type(shifted, "3 f Shift+2");
  EXPECT_EQ(shifted.entries()[1].notes, std::vector<Note>{note(1, 2)});
}

TEST(FieldKeys, StringModifiers) {
  Editor e = editorWith({});
  EXPECT_EQ(call(e, [&] { e.openStringModifierField(" D "); }),
            Notices{"Hold the modifiers you want for the D string and press any fret key"});
  EXPECT_EQ(e.status().field->text, "D string: hold modifiers, press a fret key");
  KeyEvent bareShift;
  bareShift.code = "ShiftLeft";
  bareShift.shift = true;
  EXPECT_EQ(e.key(bareShift), Notices{});
  EXPECT_EQ(press(e, "Space"), Notices{"Hold the modifiers for the D string and press any fret key, or Esc"});
  EXPECT_TRUE(e.field);
  EXPECT_EQ(press(e, "Shift+4"), Notices{"D string: Shift; A string moved to Ctrl"});
  EXPECT_FALSE(e.field);
  EXPECT_EQ(e.entryCount(), 0) << "the completing fret key is no note";
  EXPECT_EQ(e.modifiers(), (ModifierMap{{"none", "E"}, {"Shift", "D"}, {"Ctrl", "A"}, {"Alt", "G"}}));
  const std::vector<Effect> effects = e.takeEffects();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].type, "saveSettings");

  e.openStringModifierField("D");
  EXPECT_EQ(press(e, "Shift+1"), Notices{"The D string is already on Shift"});
  EXPECT_TRUE(e.takeEffects().empty());

  EXPECT_EQ(call(e, [&] { e.showStringModifiers(); }),
            Notices{"G: Alt \u00b7 D: Shift \u00b7 A: Ctrl \u00b7 E: no modifier"});
  EXPECT_EQ(call(e, [&] { e.resetStringModifiers(); }),
            Notices{"String modifiers for Bass EADG are back to the defaults"});
  EXPECT_EQ(e.takeEffects().size(), 1u);
  EXPECT_EQ(call(e, [&] { e.resetStringModifiers(); }), Notices{"The string modifiers are already the defaults"});
  EXPECT_TRUE(e.takeEffects().empty());

  // Moving E onto a free combination frees "none".
  e.openStringModifierField("E");
  EXPECT_EQ(press(e, "Shift+Ctrl+1"), Notices{"E string: Shift+Ctrl"});
  EXPECT_EQ(press(e, "3"), Notices{"No string on no modifier in Bass EADG"});

  // A string without a combination takes one and leaves its holder without.
  Editor g = editorWith({});
  g.modifierOverrides["Bass EADG"] = {{"none", "E"}, {"Shift", "A"}, {"Ctrl", "D"}};
  EXPECT_EQ(call(g, [&] { g.showStringModifiers(); }),
            Notices{"G: none set \u00b7 D: Ctrl \u00b7 A: Shift \u00b7 E: no modifier"});
  g.openStringModifierField("g");
  EXPECT_EQ(press(g, "Ctrl+1"), Notices{"G string: Ctrl; the D string has no modifier now"});

  Editor five = editorWith({}, "bass-beadg");
  five.openStringModifierField("low b");
  EXPECT_EQ(five.field->slot, "B (low)");
  five.field.reset();
  EXPECT_EQ(call(five, [&] { five.openStringModifierField(" B "); }),
            Notices{"No \"B\" string. Strings: B (low), E, A, D, G"});
  EXPECT_FALSE(five.field);
}
