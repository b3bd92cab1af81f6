/*
 * Walks the first track's entries, either to list the notes with lf or rf set beside their beat,
 * or to find the most such marks in one entry.
 */
#include "core/notation/fingers.h"

#include <algorithm>

namespace qb {

std::vector<FingerMark> fingers(const Document& doc, const std::vector<BeatRef>& beats) {
  std::vector<FingerMark> out;
  if (doc.tracks.empty()) return out;
  std::size_t i = 0;
  for (const Entry& e : doc.tracks[0].entries) {
    // Beats pair with entries by position, so i advances on unmarked entries too; entries past the
    // end of beats get a default BeatRef.
    BeatRef ref = i < beats.size() ? beats[i] : BeatRef{};
    for (const Note& n : e.notes)
      if (n.lf > 0 || !n.rf.empty()) out.push_back(FingerMark{ref, n.string, n.lf, n.rf});
    ++i;
  }
  return out;
}

FingerStack fingerStack(const Document& doc) {
  FingerStack s;
  if (doc.tracks.empty()) return s;
  for (const Entry& e : doc.tracks[0].entries) {
    int lf = 0, rf = 0;
    for (const Note& n : e.notes) {
      lf += n.lf > 0;
      rf += !n.rf.empty();
    }
    s.above = std::max(s.above, lf);
    s.below = std::max(s.below, rf);
  }
  return s;
}

}  // namespace qb
