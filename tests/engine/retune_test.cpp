/*
 * Checks how typed notes, tunings, capos and intervals are read and how they rewrite the frets of
 * a document. The helpers follow the path of a command: text is parsed first, then the operation
 * runs inside docChange, which reports a notice and restores the document on refusal. A refusal is
 * marked with a leading "!", so one string comparison covers both outcome and wording. Tests that
 * reuse a document depend on the order of their steps, as each step starts from the frets the last
 * one left.
 */
#include <gtest/gtest.h>

#include "core/score/retune.h"
#include "editor_test_support.h"

using namespace qb;

namespace {

// Builds a quarter-note chord from pairs of string and fret, where string 0 is the lowest. All its
// notes get the same techniques.
Entry noteEntry(std::vector<std::pair<int, int>> stringFrets, std::vector<std::string> tech = {}) {
  Entry e;
  e.duration = 4;
  for (auto [s, f] : stringFrets) e.notes.push_back(Note{s, f, tech, 0, false, 0, "", false, nullptr});
  return e;
}

using test::docWith;
using test::rest;

// Flattens the frets in entry order and, within a chord, in note order. Rests add nothing, so a
// position in the result is not an entry index.
std::vector<int> fretsOf(const Document& doc) {
  std::vector<int> out;
  for (const Entry& e : doc.tracks[0].entries)
    for (const Note& n : e.notes) out.push_back(n.fret);
  return out;
}

// Runs a command-style change and answers its notice, prefixed by "!" when refused.
std::string run(Document& doc, const std::function<RetuneResult(Document&)>& op) {
  // The document is passed by reference and changed in place, so a later call on it sees the
  // result of this one.
  DocChange c = docChange(doc, op);
  return (c.ok ? "" : "!") + c.notice;
}

// The current tuning goes into the parser because short texts depend on it. A text that can't be
// read returns here, before the document is touched.
std::string tune(Document& doc, const std::string& text) {
  TuningRead read = parseTuning(text, doc.tracks[0].tuning);
  if (!read.ok) return "!" + read.notice;
  return run(doc, [&](Document& d) { return retune(d, read.tuning); });
}

}  // namespace

// Covers both ways to read a note: with an octave the pitch is fixed and the reference is ignored;
// without one the octave nearest to the reference is taken.
TEST(Retune, ParseNote) {
  struct Row {
    const char* text;
    int reference;
    std::optional<int> pitch;
  };
  // From 28, "D" gives 26, two below, rather than 38, ten above. In "bb3" the first letter is the
  // note and the second the flat: 59 - 1 = 58. Results must lie within 0 to 127: "Cb-1" would be
  // -1 and "B9" 131, so both fail, and "C" near 127 gives 120 although 132 is closer.
  const Row rows[] = {
      {"E", 28, 28},
      {"D", 28, 26},
      {"d", 40, 38},
      {"F#1", 0, 30},
      {"bb3", 0, 58},
      {" G\u266F ", 55, 56},
      {"D\u266D2", 0, 37},
      {"C-1", 60, 0},
      {"Cb-1", 60, std::nullopt},
      {"B9", 60, std::nullopt},
      {"H", 28, std::nullopt},
      {"E11", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"F#", 36, 30},  // 6 below beats 6 above: the lower one on a tie
      {"C", 127, 120},
      {"Ebb", 0, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parseNote(r.text, r.reference), r.pitch) << r.text;
}

TEST(Retune, ParseTuningNamesAndPitches) {
  struct Row {
    const char* current;
    const char* text;
    const char* result;  // preset id, "custom: NAME", or "!refusal"
  };
  // The same words can mean different tunings: "Drop D" stays with the instrument in use, while a
  // text that names the guitar switches to it. Pitches that match a preset give that preset, so "D
  // A D G" is not custom, and other rising pitches become a custom tuning.
  const Row rows[] = {
      {"bass-eadg", "Drop D", "bass-drop-d"},
      {"guitar-standard", "drop-d", "guitar-drop-d"},
      {"bass-eadg", "DROPD", "bass-drop-d"},
      {"bass-eadg", "standard", "bass-eadg"},
      {"guitar-standard", "standard", "guitar-standard"},
      {"bass-eadg", "guitar standard", "guitar-standard"},
      {"bass-eadg", "7 string", "guitar-7-b"},
      {"bass-eadg", "Guitar 7-string (B)", "guitar-7-b"},
      {"bass-eadg", "DADGAD", "guitar-dadgad"},
      {"bass-eadg", "D A D G", "bass-drop-d"},
      {"bass-eadg", "C, G, C, F", "custom: Custom C G C F"},
      {"bass-eadg", "B E A D G", "bass-beadg"},
      {"bass-eadgc", "D A D G C", "custom: Custom D A D G C"},
      {"bass-eadg", "  ", "!Type a tuning, like Drop D, BEADG, or the pitches lowest first: D A D G"},
      {"bass-eadg", "G D A E", "!List the strings lowest first, each higher than the one before"},
      {"bass-eadg", "E A D",
       "!\"E A D\" isn't a tuning. Try EADG, Drop D, half-step down, BEADG, EADGC, BEADGC, or pitches lowest first"},
      {"bass-eadg", "E A X G", "!\"X\" isn't a note name like E, F# or Bb1"},
  };
  for (const Row& r : rows) {
    TuningRead read = parseTuning(r.text, tuningPreset(r.current));
    // Folds three outcomes into one string: a refusal, a custom tuning by its name, or a preset by
    // its id.
    std::string got = !read.ok                     ? "!" + read.notice
                      : read.tuning.id == "custom" ? "custom: " + read.tuning.name
                                                   : read.tuning.id;
    EXPECT_EQ(got, r.result) << r.current << " / " << r.text;
  }
  // A custom tuning keeps the family and slots of the tuning it came from. The lowest C lands on
  // 24, four below the open E at 28, and the F on 41, two below G at 43, yet that string's slot is
  // still "G".
  TuningRead custom = parseTuning("C G C F", tuningPreset("bass-eadg"));
  EXPECT_EQ(custom.tuning.family, "Bass EADG");
  EXPECT_EQ(custom.tuning.strings[0].pitch, 24);
  EXPECT_EQ(custom.tuning.strings[3].pitch, 41);
  EXPECT_EQ(custom.tuning.strings[3].slot, "G");
  TuningRead eadgc = parseTuning("D A D G C", tuningPreset("bass-eadgc"));
  EXPECT_EQ(eadgc.tuning.family, "Bass EADGC");
  EXPECT_EQ(eadgc.tuning.strings[4].slot, "C");
}

TEST(Retune, RetuningKeepsPitchesAndStringsBySlot) {
  // The lowest string drops from 28 to 26, so fret 3 becomes 5 to hold its pitch. The other
  // strings don't move and keep their frets.
  Document doc = docWith("bass-eadg", {noteEntry({{0, 3}, {2, 5}}), rest(), noteEntry({{1, 0}})});
  EXPECT_EQ(tune(doc, "Drop D"), "Tuning: Bass Drop D");
  EXPECT_EQ(fretsOf(doc), (std::vector<int>{5, 5, 0}));
  EXPECT_EQ(tune(doc, "D A D G"), "!Already in Bass Drop D");

  // Five pitches take the BEADG slots; the notes keep their strings by slot.
  EXPECT_EQ(tune(doc, "B E A D G"), "Tuning: Bass BEADG");
  // The low B takes index 0, so the E string moves from 0 to 1 and the D string from 2 to 3. With
  // E back at 28, fret 5 returns to 3.
  EXPECT_EQ(doc.tracks[0].entries[0].notes[0].string, 1);
  EXPECT_EQ(doc.tracks[0].entries[0].notes[1].string, 3);
  EXPECT_EQ(fretsOf(doc), (std::vector<int>{3, 5, 0}));

  Document five = docWith("bass-eadgc", {});
  EXPECT_EQ(tune(five, "E A D G C"), "!Already in Bass EADGC");

  doc.tracks[0].entries.push_back(noteEntry({{0, 2}}));  // on the low B string
  // A note on a string the new tuning lacks has nowhere to go, so the change is refused and the
  // tuning stays. Going from five strings to four is refused for this note, not for the count.
  EXPECT_EQ(tune(doc, "EADG"), "!Bar 1: the B (low) string isn't in Bass EADG");
  EXPECT_EQ(doc.tracks[0].tuning.id, "bass-beadg");
}

TEST(Retune, RefusalsNameTheBarAndChangeNothing) {
  // Eight quarter rests fill bars 1 and 2, which puts the note in bar 3. A string lowered by 2
  // needs fret 23 + 2 = 25, which is too high.
  std::vector<Entry> entries(8, rest());  // two bars of 4/4
  entries.push_back(noteEntry({{0, 23}}));
  Document doc = docWith("bass-eadg", entries);
  const Document before = doc;
  EXPECT_EQ(tune(doc, "Drop D"), "!Bar 3: a note on the E string would need fret 25");
  EXPECT_EQ(doc, before);

  Document bass = docWith("bass-eadg", {noteEntry({{0, 3}})});
  // Fret 3 on the bass E sounds 31, and the lowest guitar string is then 38: 31 - 38 = -7.
  EXPECT_EQ(tune(bass, "DADGAD"), "!Bar 1: a note on the E string would need fret -7");
  Document empty = docWith("bass-eadg", {});
  // Without notes nothing can fall out of range, so the same change succeeds. It renames the track
  // too, since the instrument is now a guitar.
  EXPECT_EQ(tune(empty, "DADGAD"), "Tuning: Guitar DADGAD");
  EXPECT_EQ(empty.tracks[0].name, "Guitar");
}

TEST(Retune, DeadNotesAreClampedNotRefused) {
  // A dead note has no pitch to keep, so a fret that would go below 0 stops at 0: 1 - 3 and 0 - 3
  // both give 0. Another technique beside "dead" doesn't alter this.
  Document doc = docWith("bass-eadg", {noteEntry({{1, 1}}, {"dead"}), noteEntry({{0, 0}}, {"dead", "ghost"})});
  EXPECT_EQ(run(doc, [](Document& d) { return transposeRange(d, 0, 2, -3); }), "Transposed down 3 semitones");
  EXPECT_EQ(fretsOf(doc), (std::vector<int>{0, 0}));
  EXPECT_EQ(run(doc, [](Document& d) { return setCapo(d, 5.0); }), "Capo at fret 5");
  EXPECT_EQ(fretsOf(doc), (std::vector<int>{0, 0}));
}

TEST(Retune, TuneOneString) {
  struct Row {
    const char* string;
    const char* pitch;
    const char* notice;
  };
  // A new pitch must stay above the string below it. "E" for the A string gives 28, the nearest E
  // to 33, which equals the open E string and is refused. Asking for the pitch a string already
  // has is also refused, so no empty change is made.
  const Row rows[] = {
      {"E", "D", "Tuning: Bass Drop D"},
      {"g", "C", "Tuning: Custom E A D C"},
      {"A", "E", "!Each string must stay higher than the one below it"},
      {"A", "A", "!Already in Bass EADG"},
      {" X ", "D", "!No \"X\" string. Strings: E, A, D, G"},
      {"E", " H2 ", "!\"H2\" isn't a note name like E, F# or Bb1"},
  };
  for (const Row& r : rows) {
    Document doc = docWith("bass-eadg", {});
    EXPECT_EQ(run(doc, [&](Document& d) { return tuneOneString(d, r.string, r.pitch); }), r.notice) << r.string;
  }
  Document doc = docWith("bass-eadg", {});
  run(doc, [](Document& d) { return tuneOneString(d, "G", "C"); });
  EXPECT_EQ(doc.tracks[0].tuning.id, "custom");
  // From G at 43 the nearest C is 48, five up, rather than 36, seven down.
  EXPECT_EQ(doc.tracks[0].tuning.strings[3].pitch, 36 + 12);

  Document seven = docWith("guitar-7-b", {});
  // The low B string is reached by a name that ignores case. The custom name lists the pitches
  // from the lowest string up.
  EXPECT_EQ(run(seven, [](Document& d) { return tuneOneString(d, "low b", "A"); }), "Tuning: Custom A E A D G B E");
  // A guitar has two E strings, and here the lower-case "e" selects the high one at index 5. It
  // drops from 64 to 62, so the open note moves to fret 2.
  Document six = docWith("guitar-standard", {noteEntry({{5, 0}})});
  EXPECT_EQ(run(six, [](Document& d) { return tuneOneString(d, "e", "D"); }), "Tuning: Custom E A D G B D");
  EXPECT_EQ(fretsOf(six), std::vector<int>{2});
}

TEST(Retune, Capo) {
  struct Row {
    const char* text;
    const char* notice;
  };
  // Each row starts from a document without a capo, so "None" and "off" are understood but refused
  // as having nothing to remove. An empty text is no number and gets the range notice instead.
  const Row rows[] = {
      {"2", "Capo at fret 2"},
      {"24", "!Capo goes from 0 (none) to 23"},
      {"2.5", "!Capo goes from 0 (none) to 23"},
      {"-1", "!Capo goes from 0 (none) to 23"},
      {"", "!Capo goes from 0 (none) to 23"},
      {" None ", "!There is no capo"},
      {"off", "!There is no capo"},
  };
  for (const Row& r : rows) {
    Document doc = docWith("bass-eadg", {noteEntry({{0, 5}})});
    EXPECT_EQ(run(doc, [&](Document& d) { return setCapo(d, readCapoText(r.text)); }), r.notice) << r.text;
  }
  Document doc = docWith("bass-eadg", {noteEntry({{0, 5}, {1, 2}})});
  EXPECT_EQ(run(doc, [](Document& d) { return setCapo(d, 2.0); }), "Capo at fret 2");
  // Frets count from the capo, so a capo at 2 turns 5 and 2 into 3 and 0 while the pitches stay
  // the same. Moving it to 3 would put the second note at -1, which is refused. Removing it brings
  // the first frets back.
  EXPECT_EQ(fretsOf(doc), (std::vector<int>{3, 0}));
  EXPECT_EQ(run(doc, [](Document& d) { return setCapo(d, 2.0); }), "!The capo is already at fret 2");
  EXPECT_EQ(run(doc, [](Document& d) { return setCapo(d, 3.0); }), "!Bar 1: a note on the A string would need fret -1");
  EXPECT_EQ(run(doc, [](Document& d) { return setCapo(d, readCapoText("off")); }), "Capo removed");
  EXPECT_EQ(fretsOf(doc), (std::vector<int>{5, 2}));
}

TEST(Retune, Transpose) {
  // Takes the entry by value, so it can mark the notes of a temporary and hand the entry back.
  auto respelled = [](Entry e) {
    for (Note& n : e.notes) n.respell = true;
    return e;
  };
  Document doc = docWith("bass-eadg", {respelled(noteEntry({{0, 1}})), respelled(noteEntry({{1, 2}})), rest(),
                                       respelled(noteEntry({{2, 3}})), noteEntry({{3, 4}})});
  // The range excludes its end: entries 1 to 3 move, entries 0 and 4 stay. A transposed note loses
  // its respelling, as the choice belonged to the old pitch, and an untouched one keeps it.
  EXPECT_EQ(run(doc, [](Document& d) { return transposeRange(d, 1, 4, readSemitonesText("+2")); }),
            "Transposed up 2 semitones");
  EXPECT_EQ(fretsOf(doc), (std::vector<int>{1, 4, 5, 4}));
  EXPECT_TRUE(doc.tracks[0].entries[0].notes[0].respell);
  EXPECT_FALSE(doc.tracks[0].entries[1].notes[0].respell);
  EXPECT_FALSE(doc.tracks[0].entries[3].notes[0].respell);
  EXPECT_EQ(run(doc, [](Document& d) { return transposeRange(d, 0, 5, readSemitonesText("-1")); }),
            "Transposed down 1 semitone");
  const std::string whole = "!Transpose by a whole number of semitones, from -24 to 24, like 2 or -3";
  // Zero, fractions, trailing words and values beyond 24 share one notice, and the document stays
  // as it was for the calls that follow.
  for (const char* text : {"0", "25", "2 up", "", "1.5", "-25"})
    EXPECT_EQ(run(doc, [&](Document& d) { return transposeRange(d, 0, 5, readSemitonesText(text)); }), whole) << text;
  // The range from 2 to 3 holds only the rest.
  EXPECT_EQ(run(doc, [](Document& d) { return transposeRange(d, 2, 3, 1.0); }), "!No notes to transpose");
  // The first note is at fret 0 after the two earlier moves, so 24 down would need -24.
  EXPECT_EQ(run(doc, [](Document& d) { return transposeRange(d, 0, 5, -24.0); }),
            "!Bar 1: a note on the E string would need fret -24");
}

TEST(Retune, DocChangeRestoresOnFailureAndHandsBackTheOldDocument) {
  Document doc = docWith("bass-eadg", {noteEntry({{0, 3}})});
  const Document original = doc;
  // The capo is written before the failure is returned, so the document is equal to the original
  // only if docChange undoes the write.
  DocChange c = docChange(doc, [](Document& d) {
    d.tracks[0].capo = 7;  // an operation that wrote before failing
    return RetuneResult{false, "no"};
  });
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(doc, original);
  c = docChange(doc, [](Document& d) { return setCapo(d, 1.0); });
  EXPECT_TRUE(c.ok);
  // On success the caller receives the earlier document, while the new one stays in place.
  EXPECT_EQ(c.before, original);
  EXPECT_EQ(doc.tracks[0].capo, 1);
}
