#include <gtest/gtest.h>

#include "core/score/layout.h"
#include "editor_test_support.h"

using namespace qb;

namespace {

using test::barRepeat;

// An entry of one note of this value.
Entry note(int duration, bool dotted = false) { return test::entry({Note{}}, duration, dotted); }
Entry triplet(int duration) {
  Entry e = note(duration);
  e.triplet = true;
  return e;
}
Entry withSection(Entry e, SectionMark s) {
  test::marksOf(e).section = std::move(s);
  return e;
}

Document doc(TimeSignature ts, std::vector<Entry> entries, int pickup = 0) {
  Document d = newDocument();
  d.timeSignature = ts;
  d.pickupTicks = pickup;
  return test::withEntries(std::move(d), std::move(entries));
}

// Pieces written compactly: "bar:duration[.][~]" where . is a dot and ~ carried.
std::string pieces(const BarLayout& l) {
  std::string s;
  for (const Piece& p : l.pieces) {
    if (!s.empty()) s += ' ';
    s += std::to_string(p.entry) + "@" + std::to_string(p.bar) + ":" + std::to_string(p.duration) +
         (p.dotted ? "." : "") + (p.carried ? "~" : "");
  }
  return s;
}

}  // namespace

TEST(Layout, SplitPlain) {
  struct Row {
    int ticks;
    std::vector<PlainValue> values;
  };
  for (const Row& r :
       {Row{11760, {{2, true}, {8, false}}}, Row{4200, {{4, false}, {16, false}}}, Row{20160, {{1, true}}},
        Row{630, {{32, true}}}, Row{2310, {{8, false}, {32, true}}}, Row{0, {}}}) {
    PlainSplit s = splitPlain(r.ticks);
    EXPECT_TRUE(s.ok) << r.ticks;
    EXPECT_EQ(s.values, r.values) << r.ticks;
  }
  for (int bad : {1050, 12810, 2240}) {
    PlainSplit s = splitPlain(bad);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, "cannot write " + std::to_string(bad) + " ticks with plain note values");
  }
  for (int t = 0; t <= 3 * 13440; t += 420) EXPECT_TRUE(splitPlain(t).ok) << t;
}

TEST(Layout, BarTicks) {
  EXPECT_EQ(barTicks({4, 4}), 13440);
  EXPECT_EQ(barTicks({6, 8}), 10080);
  EXPECT_EQ(barTicks({7, 8}), 11760);
  EXPECT_EQ(barTicks({5, 4}), 16800);
  EXPECT_EQ(barTicks({12, 8}), 20160);
}

TEST(Layout, SplitsAcrossBarlines) {
  struct Row {
    const char* name;
    Document d;
    std::string pieces;
    std::vector<int> firstEntries;
  };
  std::vector<Row> rows = {
      {"quarter, dotted half in 3/4", doc({3, 4}, {note(4), note(2, true)}), "0@0:4 1@0:2 1@1:4~", {0, -1}},
      {"8th, whole in 4/4", doc({4, 4}, {note(8), note(1)}), "0@0:8 1@0:2. 1@0:8~ 1@1:8~", {0, -1}},
      {"dotted whole in 2/4", doc({2, 4}, {note(1, true)}), "0@0:2 0@1:2~ 0@2:2~", {0, -1, -1}},
      {"dotted whole in 6/4", doc({6, 4}, {note(1, true)}), "0@0:1.", {0}},
      {"half over a quarter pickup", doc({4, 4}, {note(2), note(4)}, 3360), "0@0:4 0@1:4~ 1@1:4", {0, 1}},
      {"triplet kept whole",
       doc({4, 4}, {note(2, true), note(8), triplet(4), note(4)}),
       "0@0:2. 1@0:8 2@0:4 3@1:4",
       {0, 3}},
      {"empty track", doc({4, 4}, {}), "", {-1}},
  };
  for (const Row& r : rows) {
    BarLayout l = layoutBars(r.d);
    EXPECT_EQ(pieces(l), r.pieces) << r.name;
    std::vector<int> first;
    for (const Bar& b : l.bars) first.push_back(b.firstEntry);
    EXPECT_EQ(first, r.firstEntries) << r.name;
  }
  BarLayout pickup = layoutBars(doc({4, 4}, {note(2), note(4)}, 3360));
  EXPECT_TRUE(pickup.bars[0].isPickup);
  EXPECT_EQ(pickup.bars[0].capacity, 3360);
  EXPECT_FALSE(pickup.bars[1].isPickup);
  EXPECT_EQ(pickup.entryBar, (std::vector<int>{0, 1}));

  Document tup = doc({4, 4}, {note(2, true), note(8), triplet(4), note(4)});
  BarLayout tl = layoutBars(tup);
  EXPECT_EQ(barFill(tup, tl, 0), 14000);
  EXPECT_EQ(barFill(tup, tl, 1), 3360);

  Document empty = doc({4, 4}, {}, 1680);
  BarLayout el = layoutBars(empty);
  ASSERT_EQ(el.bars.size(), 1u);
  EXPECT_EQ(el.bars[0].capacity, 1680);
  EXPECT_EQ(barStarts(empty), (std::vector<int>{0}));
}

// Parts at a barline that plain values cannot write: the entry stays whole.
TEST(Layout, UnwritablePartsKeepTheEntryWhole) {
  struct Row {
    const char* name;
    Document d;
    std::string pieces;
  };
  std::vector<Row> rows = {
      {"dotted 32nd then whole", doc({4, 4}, {note(32, true), note(1), note(4)}), "0@0:32. 1@0:1 2@1:4"},
      {"two triplet 8ths then whole", doc({4, 4}, {triplet(8), triplet(8), note(1), note(4)}),
       "0@0:8 1@0:8 2@0:1 3@1:4"},
      {"dotted 32nd meeting 420 ticks of room",
       doc({4, 4}, {note(2, true), note(8, true), note(32), note(32, true), note(4)}),
       "0@0:2. 1@0:8. 2@0:32 3@0:32. 4@1:4"},
  };
  for (const Row& r : rows) {
    Document d = r.d;
    BarLayout l = layoutBars(d);
    EXPECT_EQ(pieces(l), r.pieces) << r.name;
    // Every entry keeps at least one piece.
    std::vector<int> count(d.tracks[0].entries.size());
    for (const Piece& p : l.pieces) ++count[static_cast<std::size_t>(p.entry)];
    for (int c : count) EXPECT_GE(c, 1) << r.name;
  }
}

TEST(Layout, BarRepeatBars) {
  Document d = doc({4, 4}, {note(4), note(4), note(4), note(4), barRepeat(2), note(4)});
  BarLayout l = layoutBars(d);
  ASSERT_EQ(l.bars.size(), 4u);
  EXPECT_EQ(l.bars[1].simile, "firstOfDouble");
  EXPECT_EQ(l.bars[1].firstEntry, 4);
  EXPECT_EQ(l.bars[2].simile, "secondOfDouble");
  EXPECT_EQ(l.bars[2].firstEntry, -1);
  EXPECT_EQ(l.entryBar, (std::vector<int>{0, 0, 0, 0, 1, 3}));
  EXPECT_EQ(pieces(l), "0@0:4 1@0:4 2@0:4 3@0:4 5@3:4");
  EXPECT_EQ(barFill(d, l, 1), 0);
  EXPECT_EQ(barStarts(d), (std::vector<int>{0, 4, 5, 6}));

  // A one-bar sign on the first entry takes bar 0; a short bar before a sign stays short.
  BarLayout first = layoutBars(doc({4, 4}, {barRepeat(1), note(4)}));
  EXPECT_EQ(first.entryBar, (std::vector<int>{0, 1}));
  EXPECT_EQ(first.bars[0].simile, "simple");
  BarLayout shortBar = layoutBars(doc({4, 4}, {note(4), barRepeat(1), note(4)}));
  EXPECT_EQ(shortBar.entryBar, (std::vector<int>{0, 1, 2}));
}

TEST(Layout, SectionsAndChanges) {
  SectionMark s{"Verse", true, TimeSignature{3, 4}, std::nullopt, 90};
  Document d = doc({4, 4}, {note(4), note(4), withSection(note(4), s), note(2), note(2)});
  BarLayout l = layoutBars(d);
  ASSERT_EQ(l.bars.size(), 3u);
  EXPECT_EQ(l.bars[0].capacity, 13440);
  EXPECT_EQ(l.bars[1].capacity, 10080);
  EXPECT_EQ(l.bars[1].timeSignature, (TimeSignature{3, 4}));
  EXPECT_TRUE(l.bars[1].lineBreak);
  ASSERT_TRUE(l.bars[1].section);
  EXPECT_EQ(l.bars[1].section->label, "Verse");
  EXPECT_EQ(l.bars[2].timeSignature, (TimeSignature{3, 4}));  // carried forward
  EXPECT_EQ(l.bars[2].tempo, 90);
  EXPECT_EQ(lineBreakBars(d), (std::vector<int>{1}));

  // On the first entry a section never breaks the line.
  EXPECT_FALSE(layoutBars(doc({4, 4}, {withSection(note(4), s)})).bars[0].lineBreak);

  // A change beats the section for what both name.
  Entry both = withSection(note(4), SectionMark{"B", false, TimeSignature{3, 4}, std::nullopt, 90});
  both.marks->change = ChangeMark{std::nullopt, 2, 100};
  BarLayout bl = layoutBars(doc({4, 4}, {note(1), both, note(2, true)}));
  ASSERT_EQ(bl.bars.size(), 3u);
  EXPECT_EQ(bl.bars[1].tempo, 100);
  EXPECT_EQ(bl.bars[1].keySignature, 2);
  EXPECT_EQ(bl.bars[1].timeSignature, (TimeSignature{3, 4}));
  EXPECT_EQ(bl.bars[2].tempo, 100);

  // A section in a pickup bar keeps the pickup length.
  BarLayout pl = layoutBars(doc({4, 4}, {withSection(note(4), s)}, 3360));
  EXPECT_EQ(pl.bars[0].capacity, 3360);
}

TEST(Layout, RepeatMarksAndRepeatList) {
  std::vector<Bar> bars(5);
  for (int i = 0; i < 5; ++i) bars[static_cast<std::size_t>(i)].index = i;
  bars[1].repeatStart = true;
  bars[2].repeatEnd = 3;
  bars[4].repeatEnd = 2;
  EXPECT_EQ(repeatList(bars), (std::vector<Repeat>{{1, 2, 3}, {0, 4, 2}}));
  bars[3].repeatStart = true;
  bars[3].repeatEnd = 4;
  EXPECT_EQ(repeatList(bars), (std::vector<Repeat>{{1, 2, 3}, {3, 3, 4}, {0, 4, 2}}));

  // Marks on any entry of a bar count; the largest count and the last ending win.
  std::vector<Entry> es = {note(4), note(4), note(4), note(4)};
  es[1].marks = Marks{};
  es[1].marks->repeatEnd = 3;
  es[1].marks->ending = "first";
  es[2].marks = Marks{};
  es[2].marks->repeatEnd = 2;
  es[2].marks->repeatStart = true;
  es[3].marks = Marks{};
  es[3].marks->ending = "last";
  BarLayout l = layoutBars(doc({4, 4}, es));
  ASSERT_EQ(l.bars.size(), 1u);
  EXPECT_TRUE(l.bars[0].repeatStart);
  EXPECT_EQ(l.bars[0].repeatEnd, 3);
  EXPECT_EQ(l.bars[0].ending, "last");
}

TEST(Layout, NeverFailsOnOddInput) {
  // Durations outside the table, bad time signatures and odd pickups still lay out.
  Entry zero = note(4);
  zero.duration = 0;
  Document d = doc({0, 0}, {note(4), zero, note(1, true)}, 630);
  BarLayout l = layoutBars(d);
  EXPECT_EQ(l.entryBar.size(), 3u);
  EXPECT_EQ(pieces(l).empty(), false);
  Document dd = doc({4, 4}, {note(4)}, 630);
  EXPECT_EQ(pieces(layoutBars(dd)), "0@0:4");
}

// Random tracks of every kind of entry: the layout keeps every entry's length,
// ties only what it splits, and starts a bar only when the one before is full
// or a mark asks for it.
TEST(Layout, InvariantsOnRandomTracks) {
  unsigned state = 12345;
  auto rand = [&state](unsigned n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const TimeSignature signatures[] = {{4, 4}, {3, 4}, {6, 8}, {7, 8}, {5, 4}, {2, 2}, {9, 16}};
  for (int round = 0; round < 200; ++round) {
    std::vector<Entry> es;
    for (unsigned i = 0, n = rand(60); i < n; ++i) {
      Entry x = note(static_cast<int>(durations[rand(6)]), rand(4) == 0);
      if (unsigned g = rand(10); g == 0)
        x.triplet = true;
      else if (g == 1)
        x.tuplet = 5 + static_cast<int>(rand(3));
      if (rand(20) == 0) x = barRepeat(1 + static_cast<int>(rand(2)));
      if (rand(15) == 0) {
        SectionMark s{"S", rand(2) == 1, std::nullopt, std::nullopt, std::nullopt};
        if (rand(2)) s.timeSignature = signatures[rand(7)];
        x = withSection(x, s);
      }
      es.push_back(x);
    }
    Document d = doc(signatures[rand(7)], es, rand(3) == 0 ? 420 * static_cast<int>(1 + rand(20)) : 0);
    BarLayout l = layoutBars(d);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(l.entryBar.size(), es.size());
    ASSERT_TRUE(std::is_sorted(l.entryBar.begin(), l.entryBar.end()));
    std::vector<int> ticks(es.size()), count(es.size());
    int lastBar = 0;
    for (const Piece& p : l.pieces) {
      ASSERT_GE(p.bar, lastBar);
      lastBar = p.bar;
      std::size_t i = static_cast<std::size_t>(p.entry);
      EXPECT_EQ(p.carried, count[i] > 0);
      if (count[i]++ == 0) {
        EXPECT_EQ(p.bar, l.entryBar[i]);
      }
      ticks[i] += groupSize(es[i]) ? entryTicks(es[i]) : entryTicks(p.duration, p.dotted, 0);
    }
    for (std::size_t i = 0; i < es.size(); ++i) {
      if (es[i].barRepeat) {
        EXPECT_EQ(count[i], 0);
        continue;
      }
      EXPECT_GE(count[i], 1);
      EXPECT_EQ(ticks[i], entryTicks(es[i]));
      if (groupSize(es[i])) {
        EXPECT_EQ(count[i], 1);
      }
    }
    for (const Bar& b : l.bars) {
      if (!b.simile.empty()) continue;
      int fill = barFill(d, l, b.index);
      EXPECT_TRUE(fill > 0 || (es.empty() && b.index == 0)) << "empty bar " << b.index;
      // Only the last piece may overfill a bar.
      auto last = std::find_if(l.pieces.rbegin(), l.pieces.rend(), [&](const Piece& p) { return p.bar == b.index; });
      if (last != l.pieces.rend()) {
        int lastTicks = groupSize(es[static_cast<std::size_t>(last->entry)])
                            ? entryTicks(es[static_cast<std::size_t>(last->entry)])
                            : entryTicks(last->duration, last->dotted, 0);
        EXPECT_LT(fill - lastTicks, b.capacity) << "bar " << b.index;
      }
    }
  }
}
