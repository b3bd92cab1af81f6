/*
 * Builds score records and Editors in one line, sends them keys, and checks whole documents
 * against the rules they must keep. press turns a token into a key event and passes it through
 * claims to key, and type repeats that for a script. The checkers answer the first broken rule as
 * text, or an empty string. invariantBroken runs scoreBroken first and then checks caret, modes,
 * audio, bar layout and open field, which rely on a sound score.
 */
#pragma once
// Helpers for engine tests: score records written briefly, an Editor driven
// with key tokens, and the invariants every score must keep.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/editor/editor.h"
#include "core/editor/key_token.h"
#include "core/score/layout.h"

namespace qb::test {

using Notices = std::vector<std::string>;

// ---- score records ----

inline Note note(int string, int fret, std::vector<std::string> tech = {}) {
  Note n;
  n.string = string;
  n.fret = fret;
  n.tech = std::move(tech);
  return n;
}

// An entry of these notes; none makes a rest.
inline Entry entry(std::vector<Note> notes, int duration = 4, bool dotted = false) {
  Entry x;
  x.notes = std::move(notes);
  x.duration = duration;
  x.dotted = dotted;
  return x;
}

// An entry without notes is a rest, so no flag of its own is needed.
inline Entry rest(int duration = 4) { return entry({}, duration); }

// A bar repeat sign over `count` bars.
inline Entry barRepeat(int count) {
  Entry x;
  // A bar repeat must be a whole note without notes, whatever its count; invariantBroken and
  // scoreBroken report other forms.
  x.duration = 1;
  x.barRepeat = count;
  return x;
}

// The entry's marks, made empty first when it has none.
inline Marks& marksOf(Entry& x) {
  // The caller should put something into marks made here: left empty, they break the rule against
  // empty marks. The reference points into the entry and lasts only as long as the entry stays in
  // place.
  if (!x.marks) x.marks = Marks{};
  return *x.marks;
}
inline Marks& marksOf(Document& doc, int i) { return marksOf(doc.tracks[0].entries.mut(static_cast<std::size_t>(i))); }
inline Marks& marksOf(Editor& e, int i) { return marksOf(e.doc, i); }

inline Document withEntries(Document doc, std::vector<Entry> entries) {
  // Appends to the first track and keeps what the document already holds. Both parameters are
  // taken by value, so the caller's copies are not touched.
  for (Entry& x : entries) doc.tracks[0].entries.push_back(std::move(x));
  return doc;
}
// A new bass (EADG) document holding these entries.
inline Document bass(std::vector<Entry> entries) { return withEntries(newDocument(), std::move(entries)); }
inline Document docWith(const char* tuning, std::vector<Entry> entries) {
  return withEntries(newDocument(tuningPreset(tuning)), std::move(entries));
}

// ---- the Editor ----

// An Editor on a new document of `tuning` holding `entries`, the caret after the last.
inline Editor editorWith(std::vector<Entry> entries, const char* tuning = "bass-eadg") {
  Editor::Options options;
  options.doc = docWith(tuning, std::move(entries));
  Editor e(options);
  // The caret is placed by hand so that the next note is appended rather than written over an
  // entry. No key was pressed, so the entries have no undo steps.
  e.cursor = e.entryCount();
  return e;
}

inline Notices press(Editor& editor, const std::string& token, bool capsLock = false, bool repeat = false) {
  KeyTokenResult parsed = parseKeyToken(token, editor.platform);
  // A token that cannot be read or that the Editor does not claim comes back as a notice. It then
  // shows up as a mismatch in the comparison instead of stopping the test.
  if (!parsed.ok) return {"bad token " + token};
  KeyEvent event = parsed.event;
  // Caps Lock and repeat come from the arguments, so a press without them counts as Caps Lock off.
  // After a press with it on, such a call turns the upper octave off again.
  event.capsLock = capsLock;
  event.repeat = repeat;
  if (!editor.claims(event)) return {"unclaimed " + token};
  return editor.key(event);
}

// Presses every whitespace-separated token; answers the notices of the last one.
inline Notices type(Editor& editor, const std::string& script) {
  // A script without tokens answers no notices.
  Notices last;
  KeyScriptResult r = parseKeyScript(script, editor.platform);
  for (const auto& t : r.tokens) last = press(editor, t.token);
  return last;
}

// The notices of one direct call into the Editor.
template <typename F>
Notices call(Editor& e, F&& f) {
  // Cleared first, so that the answer holds only what this call reports and not what an earlier
  // one left.
  e.notices.clear();
  f();
  return e.notices;
}

// ---- invariants ----

// What the Document breaks of the rules every score the program keeps or
// loads must hold; "" when nothing.
inline std::string scoreBroken(const Document& doc) {
  // Comes first because the checks below read track 0 without asking whether it exists.
  if (doc.tracks.size() != 1) return "track count";
  if (doc.timeSignature.beats < 1 || doc.timeSignature.beats > 32) return "beats";
  if (std::find(durations.begin(), durations.end(), doc.timeSignature.unit) == durations.end()) return "unit";
  if (doc.keySignature < -7 || doc.keySignature > 7) return "key";
  if (doc.tempo < 20 || doc.tempo > 400 || doc.pickupTicks < 0) return "tempo or pickup";
  const Track& t = doc.tracks[0];
  const auto& strings = t.tuning.strings;
  if (strings.size() < 4) return "fewer than four strings";
  // Compares each string with every later one. Pitches must rise strictly and slots must differ,
  // also between strings that are not neighbours.
  for (std::size_t i = 0; i < strings.size(); ++i)
    for (std::size_t j = i + 1; j < strings.size(); ++j)
      if (strings[j].pitch <= strings[i].pitch || strings[j].slot == strings[i].slot)
        return "strings not rising or not distinct";
  if (t.tuning.instrument != "bass" && t.tuning.instrument != "guitar") return "instrument";
  if (t.capo < 0 || t.capo > 23) return "capo out of range";
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const Entry& e = t.entries[i];
    const std::string at = " at entry " + std::to_string(i);
    if (std::find(durations.begin(), durations.end(), e.duration) == durations.end()) return "duration" + at;
    if (e.triplet && e.tuplet) return "both triplet and tuplet" + at;
    // Zero means no tuplet, and 5, 6 and 7 are the only other values. A group of three is the
    // triplet flag, so a 3 here is an error.
    if (e.tuplet != 0 && (e.tuplet < 5 || e.tuplet > 7)) return "tuplet" + at;
    if (e.barRepeat < 0 || e.barRepeat > 2 || (e.barRepeat && !e.notes.empty())) return "bar repeat" + at;
    for (std::size_t k = 0; k < e.notes.size(); ++k) {
      const Note& note = e.notes[k];
      // Strictly rising, so this also catches two notes on the same string.
      if (k > 0 && note.string <= e.notes[k - 1].string) return "notes not sorted by string" + at;
      if (note.string < 0 || note.string >= static_cast<int>(strings.size())) return "invalid string" + at;
      if (note.fret < 0 || note.fret > 24) return "fret out of range" + at;
      if (note.tech != sortedUnique(note.tech)) return "tech not sorted and unique" + at;
      if (note.lf < 0 || note.lf > 4) return "lf" + at;
      if (!note.rf.empty() && std::string("pimac").find(note.rf) == std::string::npos) return "rf" + at;
      // The amounts are in quarter steps: 2 is a half step and 6 is one and a half. A full step is
      // stored as 0, so 4 is not valid.
      if (note.bend != 0 && note.bend != 1 && note.bend != 2 && note.bend != 6 && note.bend != 8) return "bend" + at;
    }
    if (e.marks) {
      const Marks& m = *e.marks;
      // Marks that hold only extra pass here, but invariantBroken applies the stricter rule and
      // refuses them too.
      if (m.empty() && !m.extra) return "empty marks" + at;
      if (m.change && m.change->empty()) return "empty change" + at;
      // Zero means no repeat end. A 1 is refused, since playing once is no repeat.
      if (m.repeatEnd != 0 && (m.repeatEnd < 2 || m.repeatEnd > 99)) return "repeat end" + at;
      if (!m.ending.empty() && m.ending != "first" && m.ending != "last") return "ending" + at;
      if (m.section && m.section->label.find_first_not_of(" \t\r\n") == std::string::npos) return "label" + at;
    }
  }
  return "";
}

// The same for the Editor: its score, and its own state over it.
inline std::string invariantBroken(const Editor& e) {
  // Later checks and the bar layout work from this score, so a broken one is reported before they
  // run.
  if (std::string broken = scoreBroken(e.doc); !broken.empty()) return broken;
  const int n = e.entryCount();
  // The caret stands between entries, so n itself is valid and means after the last one.
  if (e.cursor < 0 || e.cursor > n) return "caret out of range";
  if (e.anchor && (*e.anchor < 0 || *e.anchor > n)) return "anchor out of range";
  for (int i = 0; i < n; ++i) {
    const Entry& x = e.entries()[static_cast<std::size_t>(i)];
    if (x.barRepeat && x.duration != 1) return "bar repeat not a whole note at entry " + std::to_string(i);
    if (x.marks && x.marks->empty()) return "empty marks at entry " + std::to_string(i);
  }
  if (e.modes.triplet && e.modes.tuplet) return "two group modes";
  if (e.audio) {
    const AudioState& a = *e.audio;
    if (a.speed < 50 || a.speed > 100) return "speed " + std::to_string(a.speed);
    // Written as a negated comparison so that NaN fails too: it is not below 0, but it is not at
    // least 0 either.
    if (!(a.duration >= 0) || !std::isfinite(a.duration)) return "duration";
    for (const auto& end : {a.loopStart, a.loopEnd})
      if (end && (!(*end >= 0) || *end > a.duration)) return "loop end outside the song";
    // The small tolerance allows for rounding: 0.3 - 0.2 comes out just under 0.1 in floating
    // point and must still pass.
    if (a.loopStart && a.loopEnd && *a.loopEnd - *a.loopStart < 0.1 - 1e-9) return "loop too short";
  }
  const BarLayout layout = layoutBars(e.doc);
  if (static_cast<int>(layout.entryBar.size()) != n) return "entryBar size";
  std::vector<bool> hasPiece(static_cast<std::size_t>(n), false);
  // Pieces that name no entry of the document are ignored, which also keeps the index in range.
  for (const Piece& p : layout.pieces)
    if (p.entry >= 0 && p.entry < n) hasPiece[static_cast<std::size_t>(p.entry)] = true;
  // Each entry must appear in at least one piece, or it would be missing from the layout. Bar
  // repeats are the exception.
  for (int i = 0; i < n; ++i)
    if (!hasPiece[static_cast<std::size_t>(i)] && !e.entries()[static_cast<std::size_t>(i)].barRepeat)
      return "no piece for entry " + std::to_string(i);
  // The upper end of the range must stay below the number of bars, so with 4 bars it may be at
  // most 3.
  if (e.field && e.field->kind == "count" && e.field->range.second >= static_cast<int>(layout.bars.size()))
    return "count field beyond the last bar";
  return "";
}

}  // namespace qb::test
