#include <gtest/gtest.h>

#include "view/fingers.h"

using namespace qb;

namespace {

Note n(int string, int fret) {
  Note x;
  x.string = string;
  x.fret = fret;
  return x;
}
Entry e(std::vector<Note> notes) {
  Entry x;
  x.notes = std::move(notes);
  return x;
}

}  // namespace

TEST(Fingers, RecordsInEntryAndNoteOrder) {
  Note a = n(0, 1), b = n(1, 2), c = n(2, 3), r = n(3, 0);
  a.lf = 1;
  a.rf = "p";
  b.lf = 2;
  c.rf = "m";
  r.rf = "a";
  Document d = newDocument();
  Entry repeat;
  repeat.duration = 1;
  repeat.barRepeat = 1;
  for (Entry x : {e({n(0, 0)}), e({a, b, c}), repeat, e({r})}) d.tracks[0].entries.push_back(x);
  std::vector<BeatRef> beats = barsText(d).beats;
  EXPECT_EQ(fingers(d, beats), (std::vector<FingerMark>{{{0, 1}, 0, 1, "p"}, {{0, 1}, 1, 2, ""},
                                                        {{0, 1}, 2, 0, "m"}, {{2, 0}, 3, 0, "a"}}));
  EXPECT_EQ(fingerStack(d), (FingerStack{2, 2}));
  EXPECT_EQ(fingerStack(newDocument()), (FingerStack{0, 0}));
}
