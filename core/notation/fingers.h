#pragma once
// Fingering marks the score view draws over the tab itself (the notation
// engine draws none), and how many rows they need above and below it.
#include <string>
#include <vector>

#include "core/score/model.h"
#include "core/notation/score_text.h"

namespace qb {

struct FingerMark {
  BeatRef ref;
  int string = 0;
  int lf = 0;      // 0: none
  std::string rf;  // "": none
  bool operator==(const FingerMark&) const = default;
};

struct FingerStack {
  int above = 0;  // most left-hand fingers in one entry
  int below = 0;  // most right-hand fingers in one entry
  bool operator==(const FingerStack&) const = default;
};

// `beats` is the beats index of the same track (one BeatRef per entry).
std::vector<FingerMark> fingers(const Document& doc, const std::vector<BeatRef>& beats);
FingerStack fingerStack(const Document& doc);

}  // namespace qb
