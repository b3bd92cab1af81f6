#pragma once
// Typing what the song plays: where a heard pitch goes on the tuning, and the
// note values that heard lengths come to at a tempo.
#include <optional>
#include <vector>

#include "core/pitch/pitch_tracker.h"
#include "core/score/layout.h"
#include "core/score/model.h"

namespace qb {

struct StringFret {
  int string = 0;
  int fret = 0;
  bool operator==(const StringFret&) const = default;
};

// The string `preferred` when it reaches the pitch within frets 0 to 24 (above
// the capo); else the string that gives the lowest fret; none when no string
// reaches it.
std::optional<StringFret> placePitch(const Tuning& tuning, int capo, int pitch, std::optional<int> preferred);

// The plain or dotted note value closest to `seconds` at `tempo` (quarter notes
// a minute), by ratio; never longer than a dotted whole nor shorter than a 32nd.
PlainValue nearestValue(double seconds, int tempo);

// How long a heard note lasts as written: until the next note starts when it
// rings up to it (a gap under a 16th at the tempo), else its own length.
double writtenLength(const HeardNote& note, const HeardNote* next, int tempo);

// A stretch of the song its analysis has heard, in seconds: [from, to].
struct HeardSpan {
  double from = 0;
  double to = 0;
  bool operator==(const HeardSpan&) const = default;
};

// The spans sorted, with overlapping and touching ones merged and empty ones gone.
std::vector<HeardSpan> mergeSpans(std::vector<HeardSpan> spans);

// The first time in [from, to] that no span covers, or none when all of it is heard.
std::optional<double> firstUnheard(const std::vector<HeardSpan>& spans, double from, double to);

// One piece of a transcribed passage: a note (`pitch`) or a rest (none) of
// `ticks`, starting `ticks` after the previous piece ends.
struct HeardPiece {
  std::optional<int> pitch;
  int ticks = 0;
  bool operator==(const HeardPiece&) const = default;
};

// The notes between `from` and `to` seconds as notes and rests: onsets are put on
// the grid of 16th notes at `tempo`, counted from `from`; a note lasts to the next
// onset, or less with a rest after it when it stops more than a 16th early.
std::vector<HeardPiece> transcribe(const std::vector<HeardNote>& notes, double from, double to, int tempo);

}  // namespace qb
