/*
 * Checks the plain-text tablature made from a Document, mostly by comparing the whole string
 * returned by textTab, so column spacing and trailing newlines are part of what is tested. The
 * fixed examples build entries with the helpers from editor_test_support.h, hang bar marks on them
 * through marksOf and spell out the text expected. The header line and the ending labels are also
 * tested through their own functions. A last test feeds generated tracks through textTab and
 * checks only line widths and the number of string lines.
 */
#include <gtest/gtest.h>

#include "core/file/text_tab.h"
#include "editor_test_support.h"

using namespace qb;
using namespace qb::test;

namespace {

// The string lines and rows of the text, without the header and its empty line.
std::string body(const std::string& text) { return text.substr(text.find("\n\n") + 2); }

}  // namespace

// The signs follow the pitch movement: the legato 5 before 7 prints as 5h, and the slide from 5
// down to 3 as 5\. Fingers for lf go above the strings, while palm mute, let ring and rf go below,
// each starting in the column of its fret.
TEST(TextTab, WorkedExample) {
  Note pm = note(0, 3, {"palmMute"});
  pm.lf = 1;
  pm.rf = "i";
  Entry rest = entry({}, 2);
  // Both repeat marks sit on the first entry of the second bar, yet they apply to the whole bar:
  // one colon opens it, the other closes it after the last note, and x3 ends above the closing
  // colon.
  marksOf(rest).repeatStart = true;
  marksOf(rest).repeatEnd = 3;
  Entry whole = entry({note(0, 0, {"letRing", "vibrato"})}, 1);
  marksOf(whole).section = SectionMark{"Exercise 2", false, std::nullopt, std::nullopt, std::nullopt};
  Document d = bass({entry({pm}, 8), entry({note(0, 5, {"legato"})}, 8), entry({note(0, 7)}, 4),
                     entry({note(1, 5, {"slide"})}, 4), entry({note(1, 3)}, 4), rest, entry({note(2, 0, {"ghost"})}, 4),
                     entry({note(0, 0, {"dead"}), note(3, 2)}, 4), whole});
  d.tempo = 100;
  EXPECT_EQ(textTab(d),
            "Bass EADG (E A D G) \xC2\xB7 4/4 \xC2\xB7 100 bpm\n"
            "\n"
            "                                                 x3  [Exercise 2]\n"
            "   1\n"
            "G|---------------------------|:--------------2----:||-----------|\n"
            "D|---------------------------|:-------(0)---------:||-----------|\n"
            "A|----------------5\\----3----|:-------------------:||-----------|\n"
            "E|-3----5h---7---------------|:--------------x----:||-0~--------|\n"
            "   PM                                                 LR\n"
            "   i\n");
}

TEST(TextTab, EmptyTrackAndHeader) {
  // A document without entries still prints one blank bar.
  EXPECT_EQ(textTab(newDocument()),
            "Bass EADG (E A D G) \xC2\xB7 4/4 \xC2\xB7 120 bpm\n\n"
            "G|---------|\nD|---------|\nA|---------|\nE|---------|\n");
  Document g = newDocument(tuningPreset("guitar-standard"));
  g.timeSignature = {6, 8};
  g.tempo = 90;
  g.keySignature = 1;
  g.tracks[0].capo = 2;
  EXPECT_EQ(tabHeaderLine(g),
            "Guitar standard (E A D G B E) \xC2\xB7 6/8 \xC2\xB7 90 bpm \xC2\xB7 key G \xC2\xB7 capo 2");
  // A standard guitar names its top string in lower case.
  EXPECT_EQ(body(textTab(g)).substr(0, 2), "e|");
  // With the id "custom" the header gives the tuning's name alone, without the string letters in
  // brackets. Key 0 and capo 0 drop out of the header too.
  g.tracks[0].tuning.id = "custom";
  g.tracks[0].tuning.name = "Custom E A D G B E";
  g.keySignature = 0;
  g.tracks[0].capo = 0;
  EXPECT_EQ(tabHeaderLine(g), "Custom E A D G B E \xC2\xB7 6/8 \xC2\xB7 90 bpm");
}

TEST(TextTab, EndingLabels) {
  std::vector<Bar> bars(5);
  // These bars are built by hand rather than cut from a Document, so the test numbers them itself.
  for (int i = 0; i < 5; ++i) bars[static_cast<std::size_t>(i)].index = i;
  bars[1].ending = "first";
  bars[2].repeatEnd = 3;
  bars[3].ending = "last";
  // A "last" ending with no "first" ending before it has no pass number to show, so its label is
  // empty. With a repeat count of 3, the first ending covers passes 1 to 2 and the last one pass
  // 3.
  bars[0].ending = "last";
  EXPECT_EQ(endingLabel(bars, bars[1]), "1.-2.");
  EXPECT_EQ(endingLabel(bars, bars[3]), "3.");
  EXPECT_EQ(endingLabel(bars, bars[0]), "");
  // No repeat end follows this bar, so its label falls back to the first pass alone.
  bars[4].ending = "first";
  EXPECT_EQ(endingLabel(bars, bars[4]), "1.");
  bars[2].repeatEnd = 2;
  EXPECT_EQ(endingLabel(bars, bars[1]), "1.");
}

TEST(TextTab, RepeatsBarRepeatsAndTies) {
  // Two-bar repeat of count 2: colons only, no count mark.
  Entry a = entry({note(0, 1)}, 1), b = entry({note(0, 2)}, 1);
  marksOf(a).repeatStart = true;
  marksOf(b).repeatEnd = 2;
  EXPECT_EQ(body(textTab(bass({a, b}))),
            "G|:----------|----------:|\nD|:----------|----------:|\nA|:----------|----------:|\n"
            "E|:-1--------|-2--------:|\n");

  // Bar-repeat sign: percent on the second line of a bass, the third of a guitar.
  Entry sign;
  sign.duration = 1;
  sign.barRepeat = 1;
  EXPECT_EQ(body(textTab(bass({entry({note(0, 1)}, 1), sign}))),
            "G|----------|-------|\nD|----------|---%---|\nA|----------|-------|\nE|-1--------|-------|\n");
  std::string guitar = body(textTab(withEntries(newDocument(tuningPreset("guitar-standard")), {sign})));
  // Three lines of 11 characters each, newline included, make the 33 compared here.
  EXPECT_EQ(guitar.substr(0, 33), "e|-------|\nB|-------|\nG|---%---|\n");

  // A note tied over a barline shows its fret once, with its marks and fingers only there.
  Note held = note(1, 5, {"palmMute"});
  held.rf = "m";
  Note tied = note(1, 5);
  tied.tied = true;
  // The dotted half and the half add up to 5 beats in 4/4. The half is kept whole in the first
  // bar, and the tied quarter opens the second.
  EXPECT_EQ(body(textTab(bass({entry({note(0, 0)}, 2, true), entry({held}, 2), entry({tied}, 4)}))),
            "G|--------------|---------|\n"
            "D|--------------|---------|\n"
            "A|--------5-----|---------|\n"
            "E|-0------------|---------|\n"
            "          PM\n"
            "          m\n");
}

TEST(TextTab, LineFillingAndBreaks) {
  // Sixteen whole-note bars of 10 + 1 columns: seven fit after the names (2 + 7 × 11 = 79 ≤ 80), an eighth would not.
  std::vector<Entry> es;
  for (int i = 0; i < 16; ++i) es.push_back(entry({note(0, 1)}, 1));
  std::string text = textTab(bass(es));
  std::string body16 = body(text);
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = body16.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(body16.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 14u);  // three lines of blocks: 7, 7, 2 bars, blank lines between
  EXPECT_EQ(lines[0].size(), 2u + 7 * 11);
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[10].size(), 2u + 2 * 11);
  for (const std::string& l : lines) EXPECT_LE(l.size(), 80u);

  // A section on a new line breaks even with room left; the bar before gets a double barline,
  // and marks after a mid-line double barline stay under their frets.
  Entry verse = entry({note(0, 3, {"palmMute"})}, 1);
  marksOf(verse).section = SectionMark{"V", true, std::nullopt, std::nullopt, std::nullopt};
  Entry mid = entry({note(1, 2, {"accent", "slap"})}, 1);
  marksOf(mid).section = SectionMark{"M", false, TimeSignature{3, 4}, 2, 80};
  // A dotted half fills the 3/4 bar that this section sets, which puts the following quarter in a
  // bar of its own.
  mid.dotted = true;
  mid.duration = 2;
  EXPECT_EQ(body(textTab(bass({entry({note(0, 1)}, 1), verse, mid, entry({note(3, 4, {"legato", "slide"})}, 4)}))),
            "G|----------||\n"
            "D|----------||\n"
            "A|----------||\n"
            "E|-1--------||\n"
            "\n"
            "  [V]          [M] 3/4 key D 80 bpm\n"
            "G|-----------||----------|-4h/----|\n"
            "D|-----------||----------|--------|\n"
            "A|-----------||-2--------|--------|\n"
            "E|-3---------||----------|--------|\n"
            "   PM           S,>\n");
}

// Random tracks: the string lines of each line of blocks are equally long and
// stay within 80 columns unless one block alone is wider.
TEST(TextTab, LinesOnRandomTracks) {
  // The fixed seed makes a failing round repeatable with the same build. Unsigned arithmetic wraps
  // by definition, and the shift drops the low bits, which vary least in such a generator.
  unsigned state = 99;
  auto rand = [&state](unsigned n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const char* techs[] = {"dead", "ghost", "harmonic", "legato", "slide", "bend", "vibrato", "palmMute"};
  for (int round = 0; round < 60; ++round) {
    Document d = newDocument(tuningPreset(rand(2) ? "guitar-standard" : "bass-eadg"));
    int strings = static_cast<int>(d.tracks[0].tuning.strings.size());
    for (unsigned i = 0, count = rand(120); i < count; ++i) {
      Entry x = entry({}, static_cast<int>(durations[rand(6)]), rand(4) == 0);
      for (int s = 0; s < strings; ++s)
        if (rand(3) == 0) {
          Note y = note(s, static_cast<int>(rand(25)), {techs[rand(8)]});
          if (rand(5) == 0) y.lf = 1 + static_cast<int>(rand(4));
          x.notes.push_back(y);
        }
      if (rand(12) == 0) x.triplet = true;
      if (rand(30) == 0) {
        // Starting from a fresh Entry discards the notes, dot and triplet chosen above. The marks
        // are added afterwards, so a bar-repeat sign can still carry repeats and a section.
        x = Entry{};
        x.duration = 1;
        x.barRepeat = 1;
      }
      if (rand(10) == 0) marksOf(x).repeatEnd = 2 + static_cast<int>(rand(9));
      if (rand(10) == 0) marksOf(x).repeatStart = true;
      // Labels run from 0 to 39 letters, so some are wider than the bar they stand over.
      if (rand(15) == 0)
        marksOf(x).section = SectionMark{std::string(rand(40), 'L'), rand(2) == 1, std::nullopt, std::nullopt, 60};
      d.tracks[0].entries.push_back(x);
    }
    std::string text = textTab(d);
    SCOPED_TRACE(text);
    ASSERT_EQ(text.back(), '\n');
    std::size_t at = text.find("\n\n") + 2;
    while (at < text.size()) {
      std::size_t end = text.find("\n\n", at);
      // The last block ends in a single newline, so no blank line is found and its end is the
      // final character. Adding 2 then moves past the text and stops the loop.
      if (end == std::string::npos) end = text.size() - 1;
      std::vector<std::string> stringLines;
      for (std::size_t p = at, nl; p < end; p = nl + 1) {
        nl = text.find('\n', p);
        std::string line = text.substr(p, nl - p);
        // String lines are told from label, finger and mark rows by the bar in their second
        // column, after a one-letter string name.
        if (line.size() > 1 && line[1] == '|') stringLines.push_back(line);
      }
      ASSERT_EQ(stringLines.size(), static_cast<std::size_t>(strings));
      for (const std::string& l : stringLines) {
        EXPECT_EQ(l.size(), stringLines[0].size());
        std::string rest = l.substr(2);
        if (l.size() > 80) {
          // Only a block standing alone may pass 80 columns. Its first barline after the name must
          // then be the closing one: the last character for "|", or the last but one for "||".
          EXPECT_GE(rest.find('|'), rest.size() - 2) << l;
        }
      }
      at = end + 2;
    }
  }
}
