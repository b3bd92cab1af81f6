#pragma once
// The track the engine benchmarks work on.
#include "core/score/model.h"

namespace qb::bench {

// A varied bass track of `count` entries: notes with a technique each and the
// odd finger, two-note chords, rests, dotted values that cross barlines,
// triplets, repeats and a section every 64 entries.
inline Document variedTrack(int count = 10000) {
  Document doc = newDocument();
  const int durations[] = {8, 8, 4, 2, 16, 16, 4, 1};
  const char* techs[] = {"palmMute", "legato", "slide", "bend", "ghost", "dead", "vibrato", "slap"};
  for (int i = 0; i < count; ++i) {
    Entry e;
    e.duration = durations[i % 8];
    e.dotted = i % 11 == 0;
    if (i % 5 != 4) {
      Note n;
      n.string = i % 4;
      n.fret = i % 13;
      n.tech.push_back(techs[i % 8]);
      if (i % 7 == 0) n.lf = 1 + i % 4;
      if (i % 9 == 0) n.rf.push_back('i');
      e.notes.push_back(n);
      if (i % 6 == 0 && n.string < 2) {
        n.string += 2;
        e.notes.push_back(n);
      }
    }
    if (i % 97 >= 94) {
      e.duration = 8;
      e.dotted = false;
      e.triplet = true;
    }
    if (i % 64 == 0 && i > 0) {
      e.marks = Marks{};
      e.marks->section = SectionMark{"Part", i % 128 == 0, std::nullopt, std::nullopt, std::nullopt};
      e.marks->repeatStart = true;
    } else if (i % 64 == 40) {
      e.marks = Marks{};
      e.marks->repeatEnd = 3;
    }
    doc.tracks[0].entries.push_back(std::move(e));
  }
  return doc;
}

}  // namespace qb::bench
