#pragma once
// Notes heard in a recording: a monophonic pitch tracker for bass and guitar
// (fundamentals from about 30 Hz, low B of a 5-string, to 1,300 Hz).
//
// The method is probabilistic YIN, written from
//   M. Mauch and S. Dixon, "pYIN: a fundamental frequency estimator using
//   probabilistic threshold distributions", ICASSP 2014:
// each frame's YIN difference function gives pitch candidates with
// probabilities, summed over a Beta-distributed prior of thresholds. Those
// observations drive a note-level hidden Markov model (one state per semitone
// plus silence) decoded with Viterbi, in the manner of the note tracking built
// on pYIN; a spectral-flux onset detector then splits repeated notes of the
// same pitch and places note starts on the attacks.
#include <cstddef>
#include <vector>

namespace qb {

struct HeardNote {
  double start = 0;  // seconds
  double end = 0;
  int pitch = 0;          // MIDI number
  double cents = 0;       // how far the played pitch lies from `pitch`, -50..50
  double confidence = 0;  // 0..1: the share of the note's frames' evidence for this pitch
  bool operator==(const HeardNote&) const = default;
};

// Fundamentals the tracker looks for, as MIDI numbers (B0 to E6).
inline constexpr int kLowestHeardPitch = 23;
inline constexpr int kHighestHeardPitch = 88;

// The notes of a mono recording at `sampleRate`, in time order, not overlapping.
// `offset` (seconds) is added to every time, for a piece cut from a longer song.
std::vector<HeardNote> trackNotes(const float* samples, std::size_t count, double sampleRate, double offset = 0);

// Notes below this confidence are shown dimmed and are not typed by the song-note commands.
inline constexpr double kConfidentNote = 0.5;

}  // namespace qb
