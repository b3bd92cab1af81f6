#include <gtest/gtest.h>

#include "core/notation/fingers.h"
#include "editor_test_support.h"

using namespace qb;

using test::entry;
using test::note;

TEST(Fingers, RecordsInEntryAndNoteOrder) {
  Note a = note(0, 1), b = note(1, 2), c = note(2, 3), r = note(3, 0);
  a.lf = 1;
  a.rf = "p";
  b.lf = 2;
  c.rf = "m";
  r.rf = "a";
  Document d = test::bass({entry({note(0, 0)}), entry({a, b, c}), test::barRepeat(1), entry({r})});
  std::vector<BeatRef> beats = barsText(d).beats;
  EXPECT_EQ(fingers(d, beats), (std::vector<FingerMark>{
                                   {{0, 1}, 0, 1, "p"}, {{0, 1}, 1, 2, ""}, {{0, 1}, 2, 0, "m"}, {{2, 0}, 3, 0, "a"}}));
  EXPECT_EQ(fingerStack(d), (FingerStack{2, 2}));
  EXPECT_EQ(fingerStack(newDocument()), (FingerStack{0, 0}));
}
