#pragma once
// Document-wide changes that keep the tab consistent: a new tuning, one string
// retuned, the capo moved (all keep every sounding pitch and recompute frets)
// and transposition (keeps the strings, shifts the frets). Each checks every
// note before it writes anything, so a refusal leaves the Document untouched.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/score/model.h"

namespace qb {

// `notice` is the refusal when !ok, else the confirmation.
struct RetuneResult {
  bool ok = true;
  std::string notice;
};

// All or nothing: runs `op` on `doc`; on failure `doc` is put back as it was.
// On success `before` holds the Document as it was, for the undo step.
struct DocChange {
  bool ok = true;
  std::string notice;
  Document before;
};
DocChange docChange(Document& doc, const std::function<RetuneResult(Document&)>& op);

// The new fret for a note on `string` at `fret`, or false with `failure` set.
using FretRule = std::function<bool(int string, int fret, int& newFret, std::string& failure)>;

// Recomputes the frets of the first track's entries [from, to). Returns the
// failure ("Bar {bar}: ...") with nothing written, or none when all were written.
std::optional<std::string> remapFrets(Document& doc, std::size_t from, std::size_t to, const FretRule& rule);

RetuneResult retune(Document& doc, const Tuning& tuning);

// A typed tuning: a preset by any of its names, or the pitches of the strings.
struct TuningRead {
  bool ok = true;
  std::string notice;  // the refusal when !ok
  Tuning tuning;
};
TuningRead parseTuning(const std::string& text, const Tuning& current);
// Tuned to the same pitches, string for string (slots and names aside).
bool samePitches(const std::vector<StringDef>& a, const std::vector<StringDef>& b);

std::string normalizeTuningText(const std::string& text);
std::vector<std::string> tuningAliases(const Tuning& preset);  // as typed, not normalised

// A typed note name ("E", "f#", "Bb1", "D♭") as a MIDI pitch; without an octave
// the one nearest `reference`. None when unreadable or outside 0..127.
std::optional<int> parseNote(const std::string& text, int reference);

// A string of the tuning by its typed name: the exact slot first (on a guitar
// "E" and "e" are different strings), else the one slot with the same words in
// any order and case, ignoring parentheses ("low b" finds "B (low)").
std::optional<int> findString(const Tuning& tuning, const std::string& text);

RetuneResult tuneOneString(Document& doc, const std::string& stringText, const std::string& pitchText);

// `fret` is none when the typed value was not a number.
RetuneResult setCapo(Document& doc, std::optional<double> fret);
// The capo command's text: none and off mean 0, an empty text is not a number.
std::optional<double> readCapoText(const std::string& text);

RetuneResult transposeRange(Document& doc, std::size_t from, std::size_t to, std::optional<double> semitones);
// The transpose command's text: one leading "+" dropped, an empty text is 0.
std::optional<double> readSemitonesText(const std::string& text);

}  // namespace qb
