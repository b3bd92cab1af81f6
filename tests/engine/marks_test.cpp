/*
 * Tests the readers that turn typed text into mark values or refusals, then the functions that
 * place those marks on a Document. The writers work from a BarLayout made by layoutBars, which is
 * a snapshot: after an edit that moves barlines or alters marks it has to be built again before
 * the next call. Bars and entries count from 0 in the arguments, while the notices count bars from
 * 1. Refused edits are compared with a copy taken beforehand to show that nothing was half
 * written.
 */
#include <gtest/gtest.h>

#include "core/score/layout.h"
#include "core/score/marks.h"
#include "editor_test_support.h"

using namespace qb;

namespace {

using test::marksOf;

// An entry of one note of this value.
Entry note(int duration, bool dotted = false) { return test::entry({Note{}}, duration, dotted); }

Document quarters(int count, TimeSignature ts = {4, 4}) {
  Document doc = newDocument();
  doc.timeSignature = ts;
  for (int i = 0; i < count; ++i) doc.tracks[0].entries.push_back(note(4));
  return doc;
}

// Returns a reference into the document, so it must not be held across an edit that adds entries.
const std::optional<Marks>& marksAt(const Document& doc, int entry) {
  return doc.tracks[0].entries[static_cast<std::size_t>(entry)].marks;
}

}  // namespace

TEST(MarkReaders, TimeSignatureKeyYesNoTempo) {
  struct TS {
    const char* text;
    std::optional<TimeSignature> want;
  };
  // Spaces are allowed around either number. The beats stop at 32, with 33 and 0 refused, and a
  // unit of 3 is refused because it is no note value.
  for (const TS& r :
       {TS{"3/4", TimeSignature{3, 4}}, TS{" 6 / 8 ", TimeSignature{6, 8}}, TS{"32/32", TimeSignature{32, 32}},
        TS{"12/8", TimeSignature{12, 8}}, TS{"33/4", std::nullopt}, TS{"0/4", std::nullopt}, TS{"3/3", std::nullopt},
        TS{"123/4", std::nullopt}, TS{"3/", std::nullopt}, TS{"3//4", std::nullopt}, TS{"3/4x", std::nullopt},
        TS{"", std::nullopt}, TS{"-3/4", std::nullopt}})
    EXPECT_EQ(parseTimeSignature(r.text), r.want) << r.text;

  struct K {
    const char* text;
    std::optional<int> want;
  };
  // The result counts sharps as positive and flats as negative, so Bb is -2 and F# is 6. The
  // letter may be in either case but the flat sign must be a small b: "bb" is B flat, "BB" is
  // nothing. G# would need eight sharps, one beyond C#.
  for (const K& r :
       {K{"G", 1}, K{"bb", -2}, K{"B\u266d", -2}, K{"f\u266f", 6}, K{" Cb ", -7}, K{"C#", 7}, K{"c", 0},
        K{"H", std::nullopt}, K{"Am", std::nullopt}, K{"", std::nullopt}, K{"G#", std::nullopt}, K{"BB", std::nullopt}})
    EXPECT_EQ(parseKey(r.text), r.want) << r.text;

  struct Y {
    const char* text;
    bool fallback;
    std::optional<bool> want;
  };
  // Only blank text takes the fallback. An unknown word gives no value even when the fallback is
  // true, so the caller can refuse it.
  for (const Y& r : {Y{"", true, true}, Y{"  ", false, false}, Y{" YES", false, true}, Y{"on", false, true},
                     Y{"n", true, false}, Y{"Off", true, false}, Y{"maybe", true, std::nullopt}})
    EXPECT_EQ(parseYesNo(r.text, r.fallback), r.want) << r.text;

  struct T {
    const char* text;
    std::optional<int> want;
  };
  // The value must be whole, not the spelling: "90.0" and "1e2" pass. Hex, NaN and Infinity are
  // forms that C's strtod accepts, so they need refusing on their own; 0x20 is 32 and would
  // otherwise be in range. Both limits, 20 and 400, are included.
  for (const T& r : {T{"90", 90}, T{" 90.0 ", 90}, T{"1e2", 100}, T{"20", 20}, T{"400", 400}, T{"19", std::nullopt},
                     T{"401", std::nullopt}, T{"90.5", std::nullopt}, T{"NaN", std::nullopt}, T{"1e309", std::nullopt},
                     T{"-0", std::nullopt}, T{"", std::nullopt}, T{"0x20", std::nullopt}, T{"Infinity", std::nullopt}})
    EXPECT_EQ(parseTempo(r.text), r.want) << r.text;

  // Trailing zeros and a bare point are dropped, so 2 prints as "2" and not "2.0".
  EXPECT_EQ(shortNumber(1.5), "1.5");
  EXPECT_EQ(shortNumber(0.25), "0.25");
  EXPECT_EQ(shortNumber(2), "2");
  EXPECT_EQ(shortNumber(1.1), "1.1");
}

TEST(MarkReaders, SectionArguments) {
  struct Row {
    std::map<std::string, std::string> args;
    const char* refusal;
  };
  // A refusal quotes the argument as given, spaces included, as " 3/5 " shows. A label of blanks
  // counts as missing.
  const Row rows[] = {
      {{}, "A section needs a label"},
      {{{"label", "   "}}, "A section needs a label"},
      {{{"label", "A"}, {"newLine", "maybe"}}, "\"Start on a new line\" takes yes or no"},
      {{{"label", "A"}, {"time", " 3/5 "}}, "\" 3/5 \" isn't a time signature like 3/4"},
      {{{"label", "A"}, {"keySig", "H "}}, "\"H \" isn't a key like G, Bb or F#"},
      {{{"label", "A"}, {"tempo", "1e309"}}, "Tempo must be a whole number from 20 to 400"},
  };
  for (const Row& r : rows) {
    SectionRead read = readSection(r.args);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.notice, r.refusal);
  }
  // The label is trimmed, and a blank newLine falls back to yes.
  SectionRead read =
      readSection({{"label", " Verse "}, {"time", "3/4"}, {"keySig", "Bb"}, {"tempo", "90"}, {"newLine", ""}});
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.section, (SectionMark{"Verse", true, TimeSignature{3, 4}, -2, 90}));
  // A blank time is the same as leaving it out, so it gives no value rather than a refusal.
  read = readSection({{"label", "Song"}, {"newLine", "no"}, {"time", " "}});
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.section, (SectionMark{"Song", false, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(MarkReaders, Pickup) {
  struct Row {
    const char* text;
    TimeSignature ts;
    int current;
    bool ok;
    int ticks;
    const char* notice;
  };
  // The 4 in this text is the bar's length in beats, so it fits only the rows in 4/4.
  const char* range4 = "A pickup is from 0 (none) to less than 4 beats, like 1 or 1.5";
  // A beat is one unit of the time signature: 3360 ticks in 4/4 and 1680 in 6/8. So 3.75 × 3360 =
  // 12600, while 1.1 gives 3696, which plain notes can't make up. A pickup equal to the current
  // one is not ok either, so that no edit follows; "1.00" against 3360 is such a case.
  const Row rows[] = {
      {"1.5", {4, 4}, 0, true, 5040, "Pickup bar of 1.5 beats"},
      {"1", {6, 8}, 0, true, 1680, "Pickup bar of 1 beat"},
      {"3.75", {4, 4}, 0, true, 12600, "Pickup bar of 3.75 beats"},
      {"None", {4, 4}, 3360, true, 0, "Pickup bar removed"},
      {"0", {4, 4}, 3360, true, 0, "Pickup bar removed"},
      {"4", {4, 4}, 0, false, 0, range4},
      {"-1", {4, 4}, 0, false, 0, range4},
      {"", {4, 4}, 0, false, 0, range4},
      {"abc", {4, 4}, 0, false, 0, range4},
      {"nan", {4, 4}, 0, false, 0, range4},
      {"1e309", {4, 4}, 0, false, 0, range4},
      {"1.1", {4, 4}, 0, false, 0, "1.1 beats can't be written with plain notes"},
      {"1.00", {4, 4}, 3360, false, 3360, "The pickup is already that long"},
      {"off", {4, 4}, 0, false, 0, "There is no pickup bar"},
      {"-0", {4, 4}, 0, false, 0, "There is no pickup bar"},
  };
  for (const Row& r : rows) {
    PickupRead read = readPickup(r.text, r.ts, r.current);
    EXPECT_EQ(read.ok, r.ok) << r.text;
    EXPECT_EQ(read.notice, r.notice) << r.text;
    // ticks has a meaning only for an accepted reading, so it isn't compared in the refused rows.
    if (r.ok) {
      EXPECT_EQ(read.ticks, r.ticks) << r.text;
    }
  }
}

TEST(Marks, TargetBarsAndEntriesOfBar) {
  Document empty = newDocument();
  EXPECT_EQ(targetBars(empty, layoutBars(empty), 0, std::nullopt), std::nullopt);

  Document doc = quarters(12);
  BarLayout layout = layoutBars(doc);
  // Without a selection the bar is that of the entry before the cursor: cursor 4 looks at entry 3
  // in bar 0, cursor 5 at entry 4 in bar 1. Cursor 0 has no entry before it and takes bar 0.
  EXPECT_EQ(targetBars(doc, layout, 0, std::nullopt), (BarRange{0, 0}));
  EXPECT_EQ(targetBars(doc, layout, 4, std::nullopt), (BarRange{0, 0}));
  EXPECT_EQ(targetBars(doc, layout, 5, std::nullopt), (BarRange{1, 1}));
  EXPECT_EQ(targetBars(doc, layout, 12, std::nullopt), (BarRange{2, 2}));
  // The selection's end is exclusive: entries 3..8 reach from bar 0 into bar 2.
  EXPECT_EQ(targetBars(doc, layout, 12, std::make_pair(3, 9)), (BarRange{0, 2}));
  EXPECT_EQ(entriesOfBar(layout, 1), (std::vector<int>{4, 5, 6, 7}));
  // The second argument is an entry, not a bar: entry 6 is in bar 1, which starts at entry 4. An
  // index past the last entry has no bar.
  EXPECT_EQ(firstEntryOfBar(layout, 6), 4);
  EXPECT_EQ(firstEntryOfBar(layout, 12), std::nullopt);
}

TEST(Marks, ClearAndMarkBar) {
  Document doc = quarters(8);
  // Marks may sit on any entry of a bar, not just its first, so clearing has to visit all four
  // entries here.
  marksOf(doc, 5).repeatEnd = 2;
  marksOf(doc, 6).repeatEnd = 4;
  marksOf(doc, 6).ending = "first";
  BarLayout layout = layoutBars(doc);
  clearBarMark(doc, layout, 1, MarkKey::RepeatEnd);
  EXPECT_FALSE(marksAt(doc, 5).has_value()) << "an emptied record is removed";
  EXPECT_EQ(marksAt(doc, 6)->ending, "first");
  // Zero stands for no repeat end; the record stays because it still carries the ending.
  EXPECT_EQ(marksAt(doc, 6)->repeatEnd, 0);

  // A bar holding only the tied rest of a long note has no entry to carry a mark.
  Document tied = quarters(4);
  // Six quarters starting at bar 1 fill it and half of bar 2, so the layout has three bars but no
  // entry begins in the third.
  tied.tracks[0].entries.push_back(note(1, true));
  BarLayout tiedLayout = layoutBars(tied);
  ASSERT_EQ(tiedLayout.bars.size(), 3u);
  Marks end;
  end.repeatEnd = 3;
  EXPECT_FALSE(markBar(tied, tiedLayout, 2, end));
  EXPECT_TRUE(markBar(tied, tiedLayout, 1, end));
  EXPECT_EQ(marksAt(tied, 4)->repeatEnd, 3);
}

// Bars 1..3 (0-based) repeated `count` times in a track of seven full bars.
static Document repeated(int count) {
  Document doc = quarters(28);
  BarLayout layout = layoutBars(doc);
  // The open sign goes on entry 4, the first of bar 1, and the close on entry 12, the first of bar
  // 3.
  setRepeat(doc, layout, {1, 3}, count);
  return doc;
}

TEST(Marks, RepeatsFindSetAndClear) {
  Document doc = repeated(3);
  EXPECT_TRUE(marksAt(doc, 4)->repeatStart);
  EXPECT_EQ(marksAt(doc, 12)->repeatEnd, 3);
  std::vector<Repeat> repeats = repeatList(layoutBars(doc).bars);
  ASSERT_EQ(repeats.size(), 1u);
  // The last argument asks for an exact match. Without it, bar 2 finds the repeat around it; with
  // it, {1, 4} finds nothing because the repeat ends at bar 3.
  EXPECT_EQ(findRepeat(repeats, {2, 2}, false), (Repeat{1, 3, 3}));
  EXPECT_EQ(findRepeat(repeats, {1, 4}, true), std::nullopt);
  EXPECT_EQ(findRepeat(repeats, {1, 3}, true), (Repeat{1, 3, 3}));
  // Sharing bar 1 is enough to overlap, while {4, 5} only adjoins the repeat and is allowed.
  EXPECT_EQ(checkRepeat(repeats, {0, 1}).notice, "Repeats can't overlap");
  EXPECT_TRUE(checkRepeat(repeats, {4, 5}).ok);

  // Changing the count replaces the old signs instead of adding a second end.
  setRepeat(doc, layoutBars(doc), {1, 3}, 5);
  EXPECT_EQ(repeatList(layoutBars(doc).bars), (std::vector<Repeat>{{1, 3, 5}}));

  // A close without an open repeats from bar 0; editing it writes the open sign.
  Document implicit = quarters(8);
  marksOf(implicit, 4).repeatEnd = 2;
  setRepeat(implicit, layoutBars(implicit), {0, 1}, 4);
  EXPECT_TRUE(marksAt(implicit, 0)->repeatStart);
  EXPECT_EQ(marksAt(implicit, 4)->repeatEnd, 4);

  // One-bar repeat: both signs on one entry.
  Document one = quarters(4);
  setRepeat(one, layoutBars(one), {0, 0}, 2);
  EXPECT_TRUE(marksAt(one, 0)->repeatStart);
  EXPECT_EQ(marksAt(one, 0)->repeatEnd, 2);
}

TEST(Marks, EndingsFollowTheRepeat) {
  struct Row {
    int count;
    BarRange bars;
    bool ok;
    const char* notice;
  };
  // The early ending covers the passes before the last: 1–2 for a count of 3, just 1 for a count
  // of 2. It may span several bars as long as it stops at the repeat's last bar. {1, 3} is the
  // entire repeat, which leaves no shared bars before the ending, and {5, 5} skips bar 4.
  const Row rows[] = {
      {3, {3, 3}, true, "Ending 1\u20132"},
      {3, {4, 4}, true, "Ending 3"},
      {3, {2, 3}, true, "Ending 1\u20132"},
      {2, {3, 3}, true, "Ending 1"},
      {3, {1, 3}, false, "An ending goes on the last bars of a repeat, or right after it"},
      {3, {5, 5}, false, "An ending goes on the last bars of a repeat, or right after it"},
  };
  for (const Row& r : rows) {
    Document doc = repeated(r.count);
    const Document before = doc;
    MarkResult result = toggleEnding(doc, layoutBars(doc), r.bars);
    EXPECT_EQ(result.ok, r.ok) << r.bars.first << ".." << r.bars.last;
    EXPECT_EQ(result.notice, r.notice);
    if (!r.ok) {
      EXPECT_EQ(doc, before);
    }
  }
  Document doc = repeated(3);
  // Each bar of a longer ending carries the mark on its own first entry, here entries 8 and 12.
  toggleEnding(doc, layoutBars(doc), {2, 3});
  EXPECT_EQ(marksAt(doc, 8)->ending, "first");
  EXPECT_EQ(marksAt(doc, 12)->ending, "first");
  EXPECT_EQ(toggleEnding(doc, layoutBars(doc), {3, 3}).notice, "Ending removed");
  EXPECT_FALSE(layoutBars(doc).bars[3].ending.size());

  // An ending bar needs an entry of its own.
  Document tied = quarters(4);
  setRepeat(tied, layoutBars(tied), {0, 0}, 2);
  // The long note starts in bar 1 and spills into bar 2, so bar 2 can't hold its part of the
  // ending. The unchanged document below shows that bar 1 isn't marked before bar 2 is found
  // lacking.
  tied.tracks[0].entries.push_back(note(1, true));
  Document before = tied;
  EXPECT_EQ(toggleEnding(tied, layoutBars(tied), {1, 2}).notice, "Every bar of an ending needs a note of its own");
  EXPECT_EQ(tied, before);
}

TEST(Marks, ClearingARepeatTakesItsEndings) {
  Document doc = repeated(3);
  toggleEnding(doc, layoutBars(doc), {3, 3});
  // Bar 3 now holds the early ending and bar 4 the final one, outside the repeat. Clearing must
  // therefore look beyond bar 3.
  toggleEnding(doc, layoutBars(doc), {4, 4});
  marksOf(doc, 24).ending = "last";  // bar 6, after bar 5 which has no ending
  clearRepeat(doc, layoutBars(doc), {1, 3});
  BarLayout layout = layoutBars(doc);
  EXPECT_TRUE(repeatList(layout.bars).empty());
  EXPECT_EQ(layout.bars[3].ending, "");
  EXPECT_EQ(layout.bars[4].ending, "");
  EXPECT_EQ(layout.bars[6].ending, "last") << "the scan stops at the first bar without a last ending";
}

TEST(Marks, BarRepeatSigns) {
  struct Row {
    int entries;
    BarRange bars;
    bool ok;
    const char* notice;
    int index;
  };
  // The index is where the sign is inserted: straight after the last entry of the chosen bars. Bar
  // 1 ends with entry 7, giving 8; bar 2 ends with entry 11, giving 12 at the end of the track.
  const Row rows[] = {
      {12, {1, 1}, true, "Bar repeated", 8},           {12, {2, 2}, true, "Bar repeated", 12},
      {12, {1, 2}, true, "Two bars repeated", 12},     {12, {0, 2}, false, "Select one or two bars to repeat", -1},
      {10, {2, 2}, false, "Bar 3 isn't complete", -1},
  };
  for (const Row& r : rows) {
    Document doc = quarters(r.entries);
    const Document before = doc;
    MarkResult result = addBarRepeat(doc, layoutBars(doc), r.bars);
    EXPECT_EQ(result.ok, r.ok) << r.notice;
    EXPECT_EQ(result.notice, r.notice);
    if (!r.ok) {
      EXPECT_EQ(doc, before);
      continue;
    }
    EXPECT_EQ(result.index, r.index);
    const Entry& sign = doc.tracks[0].entries[static_cast<std::size_t>(r.index)];
    // barRepeat holds how many bars the sign repeats, so {1, 2} gives 2. The sign has no notes of
    // its own, and its duration stays a whole note even for two bars.
    EXPECT_EQ(sign.barRepeat, r.bars.last - r.bars.first + 1);
    EXPECT_EQ(sign.duration, 1);
    EXPECT_TRUE(sign.notes.empty());
  }

  // The last note runs on into the next bar: the bar is full but not complete.
  Document running = quarters(3);
  // The half note starts on the fourth beat and runs one beat past the barline.
  running.tracks[0].entries.push_back(note(2));
  EXPECT_EQ(addBarRepeat(running, layoutBars(running), {0, 0}).notice, "Bar 1 isn't complete");

  // A two-bar sign counts as both its bars.
  Document twice = quarters(8);
  addBarRepeat(twice, layoutBars(twice), {0, 1});
  // The sign sits at entry 8 and fills bars 2 and 3. Asking for bar 2 alone widens to both, since
  // half a sign can't be repeated.
  MarkResult again = addBarRepeat(twice, layoutBars(twice), {2, 2});
  EXPECT_TRUE(again.ok) << again.notice;
  EXPECT_EQ(again.notice, "Two bars repeated");
}

TEST(Marks, SectionsAndBarChanges) {
  Document doc = quarters(16);
  setSection(doc, 4, SectionMark{"B", true, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(marksAt(doc, 4)->section->label, "B");
  setSection(doc, 4, std::nullopt);
  EXPECT_FALSE(marksAt(doc, 4).has_value());

  // Bar 0 writes the document's own values.
  EXPECT_EQ(writeBarChange(doc, layoutBars(doc), 1, ChangeMark{TimeSignature{3, 4}, std::nullopt, std::nullopt}), 0);
  EXPECT_EQ(doc.timeSignature, (TimeSignature{3, 4}));
  // 16 quarters in 3/4: bar 3 starts at entry 9.
  BarLayout layout = layoutBars(doc);
  EXPECT_EQ(writeBarChange(doc, layout, 9, ChangeMark{TimeSignature{2, 4}, std::nullopt, std::nullopt}), 3);
  EXPECT_EQ(marksAt(doc, 9)->change->timeSignature, (TimeSignature{2, 4}));
  // The same value as the bar before takes the change away again.
  layout = layoutBars(doc);
  writeBarChange(doc, layout, 9, ChangeMark{TimeSignature{3, 4}, std::nullopt, std::nullopt});
  EXPECT_FALSE(marksAt(doc, 9).has_value());

  // On a section bar the section takes the values and the change gives them up.
  Marks& m = marksOf(doc, 6);
  m.section = SectionMark{"C", false, std::nullopt, std::nullopt, 90};
  m.change = ChangeMark{std::nullopt, 2, 100};
  layout = layoutBars(doc);
  writeBarChange(doc, layout, 6, ChangeMark{std::nullopt, std::nullopt, 80});
  EXPECT_EQ(marksAt(doc, 6)->section->tempo, 80);
  // Only the tempo leaves the change; the key of 2 wasn't part of this write and stays.
  EXPECT_EQ(marksAt(doc, 6)->change, (ChangeMark{std::nullopt, 2, std::nullopt}));
  EXPECT_EQ(layoutBars(doc).bars[2].tempo, 80);

  // Bar 0 strips the given keys from the first entry's marks.
  Marks& first = marksOf(doc, 0);
  first.change = ChangeMark{std::nullopt, std::nullopt, 100};
  first.section = SectionMark{"A", true, std::nullopt, std::nullopt, 90};
  writeBarChange(doc, layoutBars(doc), 0, ChangeMark{std::nullopt, std::nullopt, 70});
  EXPECT_EQ(doc.tempo, 70);
  EXPECT_FALSE(marksAt(doc, 0)->change.has_value());
  EXPECT_EQ(marksAt(doc, 0)->section->tempo, std::nullopt);

  // An empty track: the document's values.
  Document empty = newDocument();
  // There is no entry to point at, so the index is -1, and bar 0 is still reported.
  EXPECT_EQ(writeBarChange(empty, layoutBars(empty), -1, ChangeMark{std::nullopt, 3, 60}), 0);
  EXPECT_EQ(empty.keySignature, 3);
  EXPECT_EQ(empty.tempo, 60);
}
