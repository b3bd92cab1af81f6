/*
 * Checks the score model piece by piece: default documents, conversion between pitches and names,
 * tuplet arithmetic in ticks, and the list that holds the entries. The first three tests compare
 * with literal values; the last replays its inserts on a plain vector and compares the two. No
 * state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include "core/score/model.h"

using namespace qb;

TEST(Model, NewDocumentDefaults) {
  Document doc = newDocument();
  ASSERT_EQ(doc.tracks.size(), 1u);
  EXPECT_EQ(doc.tracks[0].name, "Bass");
  EXPECT_EQ(doc.tracks[0].tuning.id, "bass-eadg");
  EXPECT_EQ(doc.timeSignature, (TimeSignature{4, 4}));
  EXPECT_EQ(doc.tempo, 120);
  EXPECT_EQ(newDocument(tuningPreset("guitar-standard")).tracks[0].name, "Guitar");
  EXPECT_THROW(tuningPreset("nope"), std::invalid_argument);
}

TEST(Model, PitchesAndNames) {
  Tuning dropD = tuningPreset("bass-drop-d");
  EXPECT_EQ(dropD.strings[0].slot, "E");
  // The sum is open string, capo and fret: low D is 26, so 26 + 0 + 2 = 28. The next line has a
  // capo at 2 on the low E: 40 + 2 + 0 = 42.
  EXPECT_EQ(soundingPitch(dropD, 0, 0, 2), 28);
  EXPECT_EQ(soundingPitch(tuningPreset("guitar-standard"), 2, 0, 0), 42);
  EXPECT_EQ(pitchName(61), "C#4");
  EXPECT_EQ(pitchName(63), "Eb4");
  EXPECT_EQ(pitchName(23), "B0");
  EXPECT_EQ(parseNoteName("F#1"), 30);
  EXPECT_EQ(parseNoteName("Bb3"), 58);
  // Flats are negative, so 7 is added to index the names: one flat reads entry 6.
  EXPECT_EQ(std::string(keyNames[-1 + 7]), "F");
  EXPECT_EQ(std::string(keyNames[6 + 7]), "F#");
  EXPECT_EQ(sortedUnique({"bend", "accent", "bend"}), (std::vector<std::string>{"accent", "bend"}));
  EXPECT_EQ(sortedUnique({"pop", "palmMute"}), (std::vector<std::string>{"palmMute", "pop"}));
}

TEST(Model, TupletTicks) {
  struct Row {
    int size;
    int duration;
    int ticks;
  };
  // A quarter is 3360 ticks. A triplet eighth is 1680 * 2 / 3 = 1120, a quintuplet sixteenth 840 *
  // 4 / 5 = 672.
  for (Row r : {Row{3, 8, 1120}, Row{5, 16, 672}, Row{6, 16, 560}, Row{7, 16, 480}, Row{5, 1, 10752}, Row{7, 32, 240}})
    EXPECT_EQ(entryTicks(r.duration, false, r.size), r.ticks) << r.size << "/" << r.duration;
  EXPECT_EQ(tupletRests(2016, 5), (std::vector<int>{8, 16}));
  auto triplet = [](int duration) {
    Entry e;
    e.duration = duration;
    e.triplet = true;
    return e;
  };
  EntryList two{triplet(8), triplet(8)};
  // The group fills 3360 ticks and two triplet eighths take 2240, so 1120 remain.
  EXPECT_EQ(groupRemainder(two, 2, 3), 1120);
  EntryList done{triplet(8), triplet(4)};
  EXPECT_EQ(groupRemainder(done, 2, 3), 0);
}

TEST(EntryListTest, SharesChunksAndEditsLikeAVector) {
  EntryList list;
  std::vector<int> mirror;
  for (int i = 0; i < 1000; ++i) {
    Entry e;
    e.duration = 1 << (i % 6);
    // The index stays within 0 to i, the size before the insert, so it is valid, scattered and
    // repeatable.
    list.insert(static_cast<std::size_t>(i * 7919 % (i + 1)), e);
    mirror.insert(mirror.begin() + (i * 7919 % (i + 1)), e.duration);
  }
  // The edits go to the copy, so a chunk still shared while being written would show up as a
  // difference between list and mirror. The end of erase is exclusive: 390 entries go, 610 stay.
  EntryList copy = list;
  copy.mut(500).duration = 3;
  copy.erase(10, 400);
  ASSERT_EQ(list.size(), mirror.size());
  for (std::size_t i = 0; i < mirror.size(); ++i) ASSERT_EQ(list[i].duration, mirror[i]);
  EXPECT_EQ(copy.size(), 610u);
  std::size_t n = 0;
  for (const Entry& e : list) n += e.duration > 0;
  EXPECT_EQ(n, 1000u);
}
