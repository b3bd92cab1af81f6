/*
 * Checks the text a score is written as for the notation view, and the JSON that carries this text
 * bar by bar. Sample documents go through barsText and scoreText for the whole score, through
 * noteText, pieceText, barHeader and endingNumbers for single parts, and through scoreViewJson for
 * the view. The expected texts are complete, so a change in the order of marks or in spacing
 * fails. The JSON object and its written form are compared by parsing, which leaves the order of
 * keys free. The sample builders are shared, so an edit to one of them changes the expectations of
 * several tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/notation/fingers.h"
#include "core/notation/score_text.h"
#include "core/notation/score_view_input.h"
#include "editor_test_support.h"

using namespace qb;
using namespace qb::test;

namespace {

// The note values are chosen so the bars fill exactly where it matters: the first five entries
// make one 4/4 bar, and the half-note chord after the dotted half rest runs a quarter past the
// second bar line.
Document workedExample() {
  Document d = newDocument();
  d.tempo = 100;
  d.keySignature = -1;
  std::vector<Entry> es;
  es.push_back(entry({note(0, 3)}, 8));
  es.push_back(entry({note(0, 3, {"palmMute"})}, 8));
  Note respelled = note(1, 1);
  respelled.respell = true;
  es.push_back(entry({respelled}, 4));
  Note bend = note(2, 2, {"bend"});
  bend.bend = 2;
  es.push_back(entry({bend}, 4));
  Note fingered = note(1, 3, {"slap"});
  fingered.lf = 1;
  fingered.rf = "i";
  es.push_back(entry({fingered}, 4));
  es.push_back(entry({}, 2, true));
  // Marks go on the entry just added, so each of these calls must follow its own push_back.
  marksOf(es.back()).repeatStart = true;
  es.push_back(entry({note(0, 5), note(2, 7)}, 2));
  Note tied = note(0, 5);
  tied.tied = true;
  es.push_back(entry({tied}, 4));
  marksOf(es.back()).repeatEnd = 3;
  // Three triplet eighths fill one quarter: 3 * 1120 = 3360 ticks.
  for (Note x : {note(3, 0), note(3, 2, {"legato"}), note(3, 0)}) {
    es.push_back(entry({x}, 8));
    es.back().triplet = true;
  }
  es.push_back(entry({note(0, 0, {"dead"})}, 4));
  es.push_back(entry({note(1, 2)}, 2, true));
  // The section starts in 3/4, and its dotted half fills that bar.
  marksOf(es.back()).section = SectionMark{"Exercise 2", false, TimeSignature{3, 4}, std::nullopt, std::nullopt};
  return withEntries(std::move(d), std::move(es));
}

// The tuning is written from the highest string down, while the document counts from the lowest.
// String index 0 on a bass is therefore string 4 in the text, and index 3 is string 1.
const char* const kHeader =
    "\\tempo 120\n\\track \"Bass\"\n\\instrument 33\n\\tuning(g2 d2 a1 e1)\n\\staff{score tabs}\n";

}  // namespace

TEST(ScoreText, WorkedExample) {
  Document d = workedExample();
  // The chord that crosses the bar line is written twice, the second time with "-" for the frets,
  // as a tie. Fingers are numbered from the thumb as 1, so left finger 1 becomes 2 and "i" becomes
  // 2. The double bar stands on the bar before the section, not on the section's own bar.
  EXPECT_EQ(scoreText(d),
            "\\tempo 100\n"
            "\\track \"Bass\"\n"
            "\\instrument 33\n"
            "\\tuning(g2 d2 a1 e1)\n"
            "\\staff{score tabs}\n"
            "\\ts(4 4) \\ks F \\clef F4 3.4.8 3.4{pm}.8 1.3{acc forceSharp}.4 2.2{b (0 2)}.4 3.3{lf 2 rf 2}.4{s} | "
            "\\ro r.2{d} (5.4 7.2).4 | \\db \\rc 3 (-.4 -.2).4 -.4.4 0.1.8{tu 3} 2.1{h}.8{tu 3} 0.1.8{tu 3} x.4.4 | "
            "\\section \"Exercise 2\" \\ts(3 4) 2.3.2{d}\n");
  // One reference for each entry, pointing at its first piece. The tied note is at beat 1 of bar
  // 2, because beat 0 there is the rest of the chord from bar 1.
  std::vector<BeatRef> beats = barsText(d).beats;
  EXPECT_EQ(
      beats,
      (std::vector<BeatRef>{
          {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 0}}));

  // A new line changes only the line breaks beside the text.
  Document broken = d;
  // Entry 12 is the one that carries the section and opens bar 3. Only the copy is changed, so the
  // two texts can be compared.
  broken.tracks[0].entries.mut(12).marks->section->newLine = true;
  EXPECT_EQ(scoreText(broken), scoreText(d));
  nlohmann::json view = scoreViewJson(broken);
  EXPECT_EQ(view["lineBreaks"], nlohmann::json::parse("[3]"));
  EXPECT_EQ(view["beats"][7], nlohmann::json::parse(R"({"bar":2,"beat":1})"));
  // The JSON keeps the document's own values: string index 1 and finger 1, where the text says
  // string 3 and finger 2.
  EXPECT_EQ(view["fingers"], nlohmann::json::parse(R"([{"ref":{"bar":0,"beat":4},"string":1,"lf":1,"rf":"i"}])"));
  EXPECT_EQ(view["fingerStack"], nlohmann::json::parse(R"({"above":1,"below":1})"));
  // The written form must parse back to the same object, so both ways of making the view stay in
  // step.
  EXPECT_EQ(nlohmann::json::parse(scoreViewText(broken)), view);
}

TEST(ScoreText, EmptyDocument) {
  Document d = newDocument();
  // With no entries one bar is still written and filled with a whole rest. That rest belongs to no
  // entry, so the list of beats stays empty.
  EXPECT_EQ(scoreText(d), std::string(kHeader) + "\\ts(4 4) \\ks C \\clef F4 r.1\n");
  EXPECT_TRUE(barsText(d).beats.empty());
  // A pickup of 3360 ticks is one quarter. The bar is only marked as a pickup, and the rest keeps
  // its length.
  d.pickupTicks = 3360;
  EXPECT_EQ(barsText(d).bars, "\\ts(4 4) \\ks C \\clef F4 \\ac r.1");
  nlohmann::json view = scoreViewJson(newDocument());
  EXPECT_EQ(view["beats"], nlohmann::json::array());
  EXPECT_EQ(view["lineBreaks"], nlohmann::json::array());
  EXPECT_EQ(view["fingers"], nlohmann::json::array());
  EXPECT_EQ(view["fingerStack"], nlohmann::json::parse(R"({"above":0,"below":0})"));
  EXPECT_EQ(nlohmann::json::parse(scoreViewText(newDocument())), view);
}

TEST(ScoreText, GuitarHeaderAndQuoting) {
  Document d = newDocument(tuningPreset("guitar-standard"));
  // Quotes and backslashes would end or escape the quoted name, so each becomes a single quote.
  d.tracks[0].name = "My \"best\" \\ track";
  d.tracks[0].capo = 2;
  EXPECT_EQ(scoreText(d),
            "\\tempo 120\n\\track \"My 'best' ' track\"\n\\instrument 27\n\\tuning(e4 b3 g3 d3 a2 e2)\n\\capo 2\n"
            "\\staff{score tabs}\n\\ts(4 4) \\ks C \\clef G2 r.1\n");
  EXPECT_EQ(quoteText("a\"b\\c"), "\"a'b'c\"");
}

TEST(ScoreText, BarRepeats) {
  // A repeat sign takes as many bars as it repeats. The two-bar sign fills bars 3 and 4, so the
  // last note is in bar 5.
  Document d =
      bass({entry({note(0, 1)}, 1), barRepeat(1), entry({note(0, 1)}, 1), barRepeat(2), entry({note(0, 3)}, 4)});
  BarsText t = barsText(d);
  EXPECT_EQ(t.bars,
            "\\ts(4 4) \\ks C \\clef F4 1.4.1 | \\simile simple | 1.4.1 | \\simile firstofdouble | "
            "\\simile secondofdouble | 3.4.4");
  // A beat of -1 says that the entry is a whole-bar sign without beats of its own. The JSON leaves
  // the field out in that case.
  EXPECT_EQ(t.beats, (std::vector<BeatRef>{{0, 0}, {1, -1}, {2, 0}, {3, -1}, {5, 0}}));
  EXPECT_EQ(scoreViewJson(d)["beats"][1], nlohmann::json::parse(R"({"bar":1})"));
  EXPECT_EQ(nlohmann::json::parse(scoreViewText(d)), scoreViewJson(d));
}

TEST(ScoreText, NotesAndPieces) {
  Track t = newDocument().tracks[0];
  auto tn = [](std::vector<std::string> tech) {
    Note x = note(0, 5, std::move(tech));
    return x;
  };
  // A tie is checked on a dead note because both replace the fret number: the tie's "-" wins over
  // the "x".
  Note tiedDead = tn({"dead"});
  tiedDead.tied = true;
  Note full = tn({"accent", "bend", "harmonic", "letRing", "palmMute", "vibrato"});
  full.respell = true;
  full.lf = 4;
  full.rf = "c";
  Note tiedFull = full;
  tiedFull.tied = true;
  struct Row {
    int key;
    Note note;
    bool carried;
    const char* text;
  };
  // A carried piece keeps only let ring and palm mute, since the other effects belong to the
  // attack. A note tied by hand keeps them all and changes only its fret. The respelling goes
  // against the key: a flat is forced in C and D, a sharp in three flats. A bend without a set
  // amount is written as (0 4).
  for (const Row& r : std::vector<Row>{
           {0, tiedDead, false, "-.4"},
           {0, full, false, "5.4{ac b (0 4) nh lr pm v acc forceFlat lf 5 rf 5}"},
           {2, full, false, "5.4{ac b (0 4) nh lr pm v acc forceFlat lf 5 rf 5}"},
           {-3, full, false, "5.4{ac b (0 4) nh lr pm v acc forceSharp lf 5 rf 5}"},
           {0, full, true, "-.4{lr pm}"},
           {0, tiedFull, false, "-.4{ac b (0 4) nh lr pm v acc forceFlat lf 5 rf 5}"},
           {0, tn({"ghost", "slide", "slap", "unknown"}), false, "5.4{g sl}"},
       })
    EXPECT_EQ(noteText(r.key, t, r.note, r.carried), r.text);

  // A carried piece of a chord keeps its dot and pm/lr, and drops slap/pop and fingers.
  Note a = note(2, 7, {"pop", "letRing"});
  // The pop and slap of single notes move to the end of the beat as "s p", because they are
  // written for the beat and not for the note. The chord comes out from the lowest string up
  // although its notes were given the other way round.
  a.lf = 2;
  Entry chord = entry({a, note(0, 5, {"slap"})}, 1, true);
  // The duration and the dot come from the piece, not from the entry: the entry is a dotted whole
  // and is written as a dotted half and, carried on, as a dotted quarter.
  EXPECT_EQ(pieceText(0, t, chord, Piece{0, 0, 2, true, false}), "(5.4 7.2{lr lf 3}).2{d s p}");
  EXPECT_EQ(pieceText(0, t, chord, Piece{0, 1, 4, true, true}), "(-.4 -.2{lr}).4{d}");
  Entry quint = entry({}, 16);
  quint.tuplet = 5;
  EXPECT_EQ(pieceText(0, t, quint, Piece{0, 0, 16, false, false}), "r.16{tu 5}");
  // Pitch 61 is a D flat when the key has flats and a C sharp in C, which is the default a
  // respelling turns around.
  EXPECT_EQ(defaultSpelling(-1, 61), "flat");
  EXPECT_EQ(defaultSpelling(0, 61), "sharp");
}

TEST(ScoreText, HeadersEndingsAndDoubleBars) {
  // Bars: 0 ro | 1 first ending, rc 2 | 2 last ending | 3 section, 3/4 tempo 90 | 4
  std::vector<Entry> es;
  for (int i = 0; i < 5; ++i) es.push_back(entry({note(0, i)}, 1));
  marksOf(es[0]).repeatStart = true;
  marksOf(es[1]).ending = "first";
  marksOf(es[1]).repeatEnd = 2;
  marksOf(es[2]).ending = "last";
  marksOf(es[3]).section = SectionMark{"B", false, TimeSignature{3, 4}, 2, 90};
  marksOf(es[0]).section = SectionMark{"A", false, std::nullopt, std::nullopt, 60};
  Document d = bass(es);
  for (std::size_t i : {3u, 4u}) {
    // Bars 3 and 4 are in 3/4, so their whole notes are shortened to dotted halves; otherwise they
    // would spill over the bar lines and move the bars.
    d.tracks[0].entries.mut(i).duration = 2;
    d.tracks[0].entries.mut(i).dotted = true;
  }
  // The section on the first bar asks for tempo 60, but no tempo is written there, because the
  // document's own tempo already stands in the head of the text. The later section writes its 90.
  // With a repeat count of 2, the first ending takes pass 1 and the last takes pass 2.
  EXPECT_EQ(barsText(d).bars,
            "\\section \"A\" \\ts(4 4) \\ks C \\clef F4 \\ro 0.4.1 | \\rc 2 \\ae (1) 1.4.1 | \\db \\ae (2) 2.4.1 | "
            "\\section \"B\" \\ts(3 4) \\ks D \\tempo 90 3.4.2{d} | 4.4.2{d}");

  BarLayout l = layoutBars(d);
  // The header is asked for one bar at a time, but it needs all the bars: the double bar depends
  // on the next bar and the ending numbers on the repeat.
  EXPECT_EQ(barHeader(l.bars, l.bars[2], "guitar"), (std::vector<std::string>{"\\db", "\\ae (2)"}));
  EXPECT_EQ(barHeader(l.bars, l.bars[0], "guitar")[3], "\\clef G2");

  // Ending numbers: count 4 gives 1 2 3; no enclosing or earlier repeat gives none;
  // a repeat end without a start runs from bar 0.
  std::vector<Bar> bars(4);
  // The bars are built by hand without entries, so their indexes have to be set here for the
  // search through the neighbours.
  for (int i = 0; i < 4; ++i) bars[static_cast<std::size_t>(i)].index = i;
  bars[1].ending = "first";
  bars[2].repeatEnd = 4;
  bars[3].ending = "last";
  EXPECT_EQ(endingNumbers(bars, bars[1]), (std::vector<int>{1, 2, 3}));
  // The last ending takes the pass that the first leaves over, here the fourth.
  EXPECT_EQ(endingNumbers(bars, bars[3]), (std::vector<int>{4}));
  // A count of 0 removes the repeat, and with it the passes that the endings would number.
  bars[2].repeatEnd = 0;
  EXPECT_TRUE(endingNumbers(bars, bars[1]).empty());
  EXPECT_TRUE(endingNumbers(bars, bars[3]).empty());
}

TEST(ScoreText, DoubleBarBeforeEverySection) {
  Entry second = entry({note(0, 2)}, 1), third = entry({note(0, 3)}, 1);
  marksOf(second).section = SectionMark{"B", false, std::nullopt, std::nullopt, std::nullopt};
  // This section also starts a new line, and the bar before it must get its double bar all the
  // same. A section that changes nothing else writes only its name.
  marksOf(third).section = SectionMark{"C", true, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(barsText(bass({entry({note(0, 1)}, 1), second, third})).bars,
            "\\ts(4 4) \\ks C \\clef F4 \\db 1.4.1 | \\section \"B\" \\db 2.4.1 | \\section \"C\" 3.4.1");
}

namespace {

// Tempo, key and time changes, a pickup, a repeat with first and last endings, a section.
Document changesAndEndings() {
  Document d = newDocument(tuningPreset("guitar-standard"));
  // The pickup is 1680 ticks, one eighth, which the first note fills exactly.
  d.pickupTicks = 1680;
  d.keySignature = 3;
  d.tempo = 90;
  std::vector<Entry> es;
  es.push_back(entry({note(0, 5)}, 8));
  es.push_back(entry({note(0, 7)}, 1));
  marksOf(es.back()).repeatStart = true;
  es.push_back(entry({note(1, 7)}, 1));
  marksOf(es.back()).ending = "first";
  marksOf(es.back()).repeatEnd = 3;
  es.push_back(entry({note(1, 9)}, 1));
  marksOf(es.back()).ending = "last";
  es.push_back(entry({note(2, 2)}, 1));
  // A whole note in a 7/8 bar is one eighth too long. It is split into a dotted half and an
  // eighth, and the last eighth is carried into the next bar.
  marksOf(es.back()).change = ChangeMark{TimeSignature{7, 8}, -4, 140};
  es.push_back(entry({note(3, 1)}, 2));
  // The section opens a new bar even though the bar before it holds only that one eighth.
  marksOf(es.back()).section = SectionMark{"Verse", true, TimeSignature{2, 4}, std::nullopt, std::nullopt};
  return withEntries(std::move(d), std::move(es));
}

// Uses the same separator as the whole text and puts none before the first bar, so the result can
// be compared character by character.
std::string joined(const nlohmann::json& bars) {
  std::string out;
  for (std::size_t i = 0; i < bars.size(); ++i) out += (i ? " | " : "") + bars[i].get<std::string>();
  return out;
}

}  // namespace

TEST(ScoreText, HeadAndBarsMakeTheWholeText) {
  Document repeats = bass({entry({note(0, 1)}, 1), barRepeat(1), entry({note(0, 1)}, 1), barRepeat(2)});
  for (const Document& d :
       {workedExample(), changesAndEndings(), repeats, newDocument(), newDocument(tuningPreset("guitar-standard"))}) {
    nlohmann::json view = scoreViewJson(d, 7);
    EXPECT_EQ(view["revision"], 7);
    // The view sends the score in pieces, and these must add up to the full text, including its
    // final line break. The samples add repeat signs and empty documents, where the pieces are the
    // least regular.
    EXPECT_EQ(view["head"].get<std::string>() + joined(view["bars"]) + "\n", scoreText(d));
    // One context for each bar, so a bar's index finds its context too.
    EXPECT_EQ(view["contexts"].size(), view["bars"].size());
    EXPECT_EQ(nlohmann::json::parse(scoreViewText(d, 7)), view);
  }
}

// A context is read without the bar before it, so the ties it begins on carry their frets.
TEST(ScoreText, BarContextsStateWhatIsInForce) {
  struct Row {
    Document doc;
    std::vector<std::string> contexts;
  };
  // Each context repeats the meter, key, clef and tempo in force, then gives the bar's own marks
  // and beats. The carried chord reads (5.4 7.2) here instead of (-.4 -.2), but the tie after it
  // stays "-", as its start is now within the same context. The key and tempo set in the 7/8 bar
  // last until the end, while the meter changes again at the section.
  std::vector<Row> rows = {
      {workedExample(),
       {"\\ts(4 4) \\ks F \\clef F4 \\tempo 100 3.4.8 3.4{pm}.8 1.3{acc forceSharp}.4 2.2{b (0 2)}.4 "
        "3.3{lf 2 rf 2}.4{s}",
        "\\ts(4 4) \\ks F \\clef F4 \\tempo 100 \\ro r.2{d} (5.4 7.2).4",
        "\\ts(4 4) \\ks F \\clef F4 \\tempo 100 \\db \\rc 3 (5.4 7.2).4 -.4.4 0.1.8{tu 3} 2.1{h}.8{tu 3} "
        "0.1.8{tu 3} x.4.4",
        "\\ts(3 4) \\ks F \\clef F4 \\tempo 100 \\section \"Exercise 2\" 2.3.2{d}"}},
      {changesAndEndings(),
       {"\\ts(4 4) \\ks A \\clef G2 \\tempo 90 \\ac 5.6.8", "\\ts(4 4) \\ks A \\clef G2 \\tempo 90 \\ro 7.6.1",
        "\\ts(4 4) \\ks A \\clef G2 \\tempo 90 \\rc 3 \\ae (1 2) 7.5.1",
        "\\ts(4 4) \\ks A \\clef G2 \\tempo 90 \\ae (3) 9.5.1",
        "\\ts(7 8) \\ks Ab \\clef G2 \\tempo 140 2.4.2{d} -.4.8", "\\ts(7 8) \\ks Ab \\clef G2 \\tempo 140 \\db 2.4.8",
        "\\ts(2 4) \\ks Ab \\clef G2 \\tempo 140 \\section \"Verse\" 1.3.2"}},
      {bass({entry({note(0, 1)}, 1), barRepeat(1)}),
       {"\\ts(4 4) \\ks C \\clef F4 \\tempo 120 1.4.1", "\\ts(4 4) \\ks C \\clef F4 \\tempo 120 \\simile simple"}},
  };
  // A section on the first bar naming another tempo: the header's tempo is the one in force.
  Document firstSection = bass({entry({note(0, 1)}, 1), entry({note(0, 2)}, 1)});
  // The section asks for 150 while the document says 120, and both contexts must state 120, the
  // same tempo as the head of the text.
  marksOf(firstSection, 0).section = SectionMark{"A", false, std::nullopt, std::nullopt, 150};
  rows.push_back({firstSection,
                  {"\\ts(4 4) \\ks C \\clef F4 \\tempo 120 \\section \"A\" 1.4.1",
                   "\\ts(4 4) \\ks C \\clef F4 \\tempo 120 2.4.1"}});
  for (const Row& row : rows) {
    nlohmann::json view = scoreViewJson(row.doc);
    // The whole list is compared at once, so a missing or extra bar fails as well.
    EXPECT_EQ(view["contexts"], nlohmann::json(row.contexts)) << view["head"];
  }
}
