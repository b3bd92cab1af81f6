/*
 * Converts pitches and times heard in a song into string positions and note lengths, and keeps
 * track of which stretches have been heard. Times in seconds become ticks through the tempo, and a
 * passage is laid on a grid of 16ths as notes and rests without gaps. The span functions belong
 * together: merging gives the sorted list that the search for an unheard time relies on.
 */
#include "core/editor/song_notes.h"

#include <algorithm>
#include <cmath>

namespace qb {

std::optional<StringFret> placePitch(const Tuning& tuning, int capo, int pitch, std::optional<int> preferred) {
  auto fretOn = [&](int string) -> std::optional<int> {
    // Fret 0 with the capo applied is the base: if it sounds at 40, pitch 45 needs fret 5.
    const int fret = pitch - soundingPitch(tuning, capo, string, 0);
    if (fret < 0 || fret > kMaxFret) return std::nullopt;
    return fret;
  };
  const int count = static_cast<int>(tuning.strings.size());
  if (preferred && *preferred >= 0 && *preferred < count)
    if (auto fret = fretOn(*preferred)) return StringFret{*preferred, *fret};
  std::optional<StringFret> best;
  // The strict comparison keeps the lower string index when two strings need the same fret.
  for (int s = 0; s < count; ++s)
    if (auto fret = fretOn(s); fret && (!best || *fret < best->fret)) best = StringFret{s, *fret};
  return best;
}

namespace {

int sixteenthTicks() { return ticksPerDuration(16); }

// At tempo 120 a quarter note lasts 0.5 seconds. Raising the tempo to at least 1 avoids dividing
// by zero.
double secondsPerTick(int tempo) { return 60.0 / std::max(tempo, 1) / ticksPerDuration(4); }

}  // namespace

PlainValue nearestValue(double seconds, int tempo) {
  const double ticks = std::max(seconds, 1e-6) / secondsPerTick(tempo);
  PlainValue best = plainValues.front();
  double bestDistance = 1e300;
  for (PlainValue v : plainValues) {
    // The logarithm measures ratios, so half and double the length are equally far off. The floor
    // on seconds above keeps it away from zero.
    const double distance = std::abs(std::log(ticks / entryTicks(v.duration, v.dotted, 0)));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = v;
    }
  }
  return best;
}

double writtenLength(const HeardNote& note, const HeardNote* next, int tempo) {
  const double gap = sixteenthTicks() * secondsPerTick(tempo);
  // An overlapping next note makes the difference negative, so this note is cut at the next start
  // too.
  if (next && next->start - note.end < gap) return next->start - note.start;
  return note.end - note.start;
}

std::vector<HeardPiece> transcribe(const std::vector<HeardNote>& notes, double from, double to, int tempo) {
  const double step = sixteenthTicks() * secondsPerTick(tempo);
  auto grid = [&](double t) { return static_cast<int>(std::lround((t - from) / step)); };
  const int last = std::max(0, grid(to));
  struct Onset {
    int at;  // in 16ths from `from`
    int stop;
    int pitch;
  };
  std::vector<Onset> onsets;
  for (const HeardNote& n : notes) {
    // A note up to half a step before the passage still counts and lands on step 0.
    if (n.confidence < kConfidentNote || n.start < from - step / 2 || n.start >= to) continue;
    const int at = std::max(0, grid(n.start));
    // Only the latest onset is compared, so the notes must come in order of start; the first on a
    // step wins.
    if (at >= last || (!onsets.empty() && onsets.back().at == at)) continue;  // one note per grid step
    // Each note gets at least one step and ends no later than the passage.
    onsets.push_back({at, std::min(last, std::max(at + 1, grid(n.end))), n.pitch});
  }
  std::vector<HeardPiece> pieces;
  auto add = [&](std::optional<int> pitch, int steps) {
    if (steps > 0) pieces.push_back({pitch, steps * sixteenthTicks()});
  };
  int now = 0;
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    add(std::nullopt, onsets[i].at - now);
    // With an onset at 2 and a stop at 4, a next onset at 5 stretches the note to 5, while one at
    // 6 leaves it ending at 4 with two steps of rest.
    const int next = i + 1 < onsets.size() ? onsets[i + 1].at : last;
    // Shortened to where it stopped only when it stopped more than a 16th early.
    const int end = onsets[i].stop < next - 1 ? onsets[i].stop : next;
    add(onsets[i].pitch, end - onsets[i].at);
    add(std::nullopt, next - end);
    now = next;
  }
  add(std::nullopt, last - now);
  return pieces;
}

std::vector<HeardSpan> mergeSpans(std::vector<HeardSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const HeardSpan& a, const HeardSpan& b) { return a.from < b.from; });
  std::vector<HeardSpan> merged;
  for (const HeardSpan& s : spans) {
    if (!(s.to > s.from)) continue;
    if (!merged.empty() && s.from <= merged.back().to)
      merged.back().to = std::max(merged.back().to, s.to);
    else
      merged.push_back(s);
  }
  return merged;
}

// Needs spans sorted by start, as mergeSpans returns them. For spans 0 to 4 and 6 to 9, searching
// from 2 to 8 gives 4.
std::optional<double> firstUnheard(const std::vector<HeardSpan>& spans, double from, double to) {
  double at = from;
  for (const HeardSpan& s : spans) {
    if (s.to < at) continue;
    if (s.from > at) break;
    at = s.to;
    if (at >= to) return std::nullopt;
  }
  return at;
}

}  // namespace qb
