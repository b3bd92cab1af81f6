// The pitch tracker on short synthesized lines whose notes are known:
// plucked strings (Karplus-Strong) and harmonic tones with a weak fundamental.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/pitch/pitch_tracker.h"
#include "tests/engine/song_fixtures.h"

namespace qb {
namespace {

using test::KnownNote;
using test::renderLine;
using test::Voice;

// One synthesized line: the notes double as the input to the renderer and as the expected answer,
// and the name labels a failure.
struct LineCase {
  std::string name;
  Voice voice;
  std::vector<KnownNote> notes;
};

// Onset within 50 ms and the exact pitch, as a transcriber would count a hit.
int matched(const std::vector<KnownNote>& known, const std::vector<HeardNote>& heard) {
  // Greedy one-to-one matching: a heard note is marked used once it counts, so a single long note
  // cannot pass for several repeats of its pitch. Extra heard notes do not lower the result, so
  // the caller compares the sizes as well.
  int hits = 0;
  std::vector<bool> used(heard.size(), false);
  for (const KnownNote& k : known) {
    for (std::size_t i = 0; i < heard.size(); ++i) {
      if (!used[i] && heard[i].pitch == k.pitch && std::abs(heard[i].start - k.start) <= 0.05) {
        used[i] = true;
        ++hits;
        break;
      }
    }
  }
  return hits;
}

std::string describe(const std::vector<HeardNote>& heard) {
  std::string s;
  for (const HeardNote& n : heard)
    s += std::to_string(n.pitch) + "@" + std::to_string(n.start).substr(0, 5) + "-" +
         std::to_string(n.end).substr(0, 5) + "(" + std::to_string(n.confidence).substr(0, 4) + ") ";
  return s;
}

// Quarter notes at 120 bpm from 0.25 s, each `length` long.
std::vector<KnownNote> line(const std::vector<int>& pitches, double step = 0.5, double length = 0.45) {
  // Starts are computed from the index rather than summed up: with the defaults they fall at 0.25,
  // 0.75, 1.25 s, and 0.05 s lies between one note's end and the next start.
  std::vector<KnownNote> out;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    out.push_back({0.25 + step * static_cast<double>(i), length, pitches[i]});
  return out;
}

TEST(PitchTracker, FindsEveryNoteOfKnownLines) {
  // At 180 bpm a sixteenth lasts 1/12 s, about 83 ms, and there the length equals the step, so no
  // gap marks the new note. The repeated eighths keep a gap of 10 ms and must still be told apart.
  const std::vector<LineCase> cases = {
      {"bass E A D G, plucked", Voice::Plucked, line({28, 33, 38, 43})},
      {"5-string low B and C", Voice::Plucked, line({23, 24, 23})},
      {"weak fundamental, octave leaps", Voice::WeakFundamental, line({36, 48, 31, 43})},
      {"repeated eighths of one pitch", Voice::Plucked, line({33, 33, 33, 33, 35, 35}, 0.25, 0.24)},
      {"guitar up to C6", Voice::Plucked, line({64, 71, 76, 84})},
      {"legato sixteenths at 180 bpm", Voice::WeakFundamental, line({40, 43, 45, 47, 45, 43}, 1.0 / 12, 1.0 / 12)},
      // The semitones a slide passes through are no notes; its goal starts on time.
      {"slides up and down a whole tone",
       Voice::WeakFundamental,
       {{0.25, 0.5, 33, 0, true}, {0.75, 0.5, 35}, {1.5, 0.5, 45, 0, true}, {2.0, 0.5, 43}}},
  };
  for (const LineCase& c : cases) {
    const std::vector<float> audio = renderLine(c.notes, c.voice, 44100);
    const std::vector<HeardNote> heard = trackNotes(audio.data(), audio.size(), 44100);
    // Doubtful notes are dropped before counting, but the failure text lists everything heard, so
    // a note that was found with too little confidence can be recognised.
    std::vector<HeardNote> confident;
    for (const HeardNote& n : heard)
      if (n.confidence >= kConfidentNote) confident.push_back(n);
    const int hits = matched(c.notes, confident);
    // Equal hits mean no known note was missed; the equal size checked next means no confident
    // note was invented.
    EXPECT_EQ(hits, static_cast<int>(c.notes.size())) << c.name << ": " << describe(heard);
    EXPECT_EQ(confident.size(), c.notes.size()) << c.name << ": " << describe(heard);
  }
}

TEST(PitchTracker, ReportsHowFarANoteIsOutOfTune) {
  // A4 played 30 cents sharp, at 48 kHz.
  const std::vector<float> audio = renderLine({{0.1, 0.8, 69, 30}}, Voice::Plucked, 48000);
  // The last argument shifts the reported times: the note starts at 0.1 s in the audio and so at
  // 10.1 in the result. It is rendered until 0.9 s, which leaves the end check 0.2 s of slack for
  // the decay.
  const std::vector<HeardNote> heard = trackNotes(audio.data(), audio.size(), 48000, 10.0);
  ASSERT_EQ(heard.size(), 1u) << describe(heard);
  EXPECT_EQ(heard[0].pitch, 69);
  EXPECT_NEAR(heard[0].cents, 30, 5);
  EXPECT_NEAR(heard[0].start, 10.1, 0.05) << "times count from the offset";
  EXPECT_GT(heard[0].end, 10.7);
}

TEST(PitchTracker, HearsNoNotesInSilenceOrNoise) {
  std::vector<float> silence(44100, 0.0f);
  EXPECT_TRUE(trackNotes(silence.data(), silence.size(), 44100).empty());
  std::vector<float> noise(44100);
  std::uint32_t seed = 7;
  for (float& v : noise) {
    // Unsigned arithmetic wraps at 32 bits, so the noise is the same in each run. The top 24 bits
    // are used because the low bits of such a generator repeat quickly; they are scaled to about
    // -0.3 to 0.3.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f * 0.6f - 0.3f;
  }
  // Noise may yield notes, provided each stays below the confidence limit. Silence and an empty
  // buffer must yield none at all.
  for (const HeardNote& n : trackNotes(noise.data(), noise.size(), 44100))
    EXPECT_LT(n.confidence, kConfidentNote) << describe({n});
  EXPECT_TRUE(trackNotes(nullptr, 0, 44100).empty());
}

}  // namespace
}  // namespace qb
