/*
 * Reworks the first track for a new tuning, a moved capo or a transposition, and reads the typed
 * texts that ask for these. retune, setCapo and transposeRange each pass remapFrets a rule from
 * old fret to new; it works out the whole range before it writes, and the caller changes strings,
 * tuning, capo or spelling after that has succeeded. parseTuning turns text into a Tuning fit for
 * retune, while tuneOneString finds the string, reads the note and calls retune itself. Those
 * edits use doc.tracks[0] directly, so the Document must hold a track.
 */
#include "core/score/retune.h"

#include <algorithm>
#include <cmath>

#include "core/score/layout.h"
#include "core/score/marks.h"
#include "core/score/typed_text.h"

namespace qb {

namespace {

RetuneResult fail(std::string notice) { return RetuneResult{false, std::move(notice)}; }

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string customName(const std::vector<StringDef>& strings) {
  std::string name = "Custom";
  for (const StringDef& s : strings) name += " " + pitchClassName(s.pitch);
  return name;
}

bool rising(const std::vector<StringDef>& strings) {
  for (std::size_t i = 1; i < strings.size(); ++i)
    if (strings[i].pitch <= strings[i - 1].pitch) return false;
  return true;
}

// The first preset of `family` tuned to exactly these pitches.
std::optional<Tuning> presetWithPitches(const std::string& family, const std::vector<StringDef>& strings) {
  for (Tuning& preset : tuningPresets())
    if (preset.family == family && samePitches(preset.strings, strings)) return std::move(preset);
  return std::nullopt;
}

std::string noteNameRefusal(const std::string& piece) {
  return "\"" + piece + "\" isn't a note name like E, F# or Bb1";
}

}  // namespace

bool samePitches(const std::vector<StringDef>& a, const std::vector<StringDef>& b) {
  // The size test must come first: std::equal reads as many elements of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const StringDef& x, const StringDef& y) { return x.pitch == y.pitch; });
}

std::optional<int> findString(const Tuning& tuning, const std::string& typed) {
  const std::string text = trimText(typed);
  for (std::size_t i = 0; i < tuning.strings.size(); ++i)
    if (tuning.strings[i].slot == text) return static_cast<int>(i);
  // Reduces a name to its sorted lower-case words, so "B (low)" and "low b" both become "b low".
  auto words = [](const std::string& s) {
    std::vector<std::string> out;
    std::string word;
    for (char c : lowerAscii(s) + " ") {
      if (isBlank(c) || c == '(' || c == ')') {
        if (!word.empty()) out.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    std::sort(out.begin(), out.end());
    return joined(out, " ");
  };
  const std::string wanted = words(text);
  std::optional<int> found;
  for (std::size_t i = 0; i < tuning.strings.size(); ++i) {
    if (words(tuning.strings[i].slot) != wanted) continue;
    // A second match makes the name ambiguous, and none is returned instead of the first: with
    // slots "E" and "e", typing "(e)" fits both.
    if (found) return std::nullopt;
    found = static_cast<int>(i);
  }
  return found;
}

DocChange docChange(Document& doc, const std::function<RetuneResult(Document&)>& op) {
  DocChange change;
  change.before = doc;  // cheap: entry chunks are shared until written
  RetuneResult result = op(doc);
  change.ok = result.ok;
  change.notice = std::move(result.notice);
  // op may have written part of its change before it refused, so the copy is put back. It is
  // copied and not moved, so `before` stays filled after a failure too.
  if (!change.ok) doc = change.before;
  return change;
}

// Works in two passes: the first collects one new fret per note in `frets` and can still refuse,
// the second just writes. An empty range, or a Document without tracks, counts as success.
std::optional<std::string> remapFrets(Document& doc, std::size_t from, std::size_t to, const FretRule& rule) {
  if (doc.tracks.empty()) return std::nullopt;
  Track& track = doc.tracks[0];
  to = std::min(to, track.entries.size());
  // The bar layout is worked out just for a refusal. Bars count from 0 there and from 1 in the
  // message; an entry the layout doesn't cover is reported as bar 1.
  auto failure = [&](std::size_t entry, const std::string& text) {
    BarLayout layout = layoutBars(doc);
    int bar = entry < layout.entryBar.size() ? layout.entryBar[entry] : 0;
    return "Bar " + std::to_string(bar + 1) + ": " + text;
  };
  std::vector<int> frets;
  std::string why;
  for (std::size_t i = from; i < to; ++i) {
    for (const Note& note : track.entries[i].notes) {
      int fret = note.fret;
      if (!rule(note.string, note.fret, fret, why)) return failure(i, why);
      // A dead note is held within range instead of blocking the whole change: -3 becomes 0 and 27
      // becomes 24.
      if (hasTech(note, "dead")) {
        fret = std::clamp(fret, 0, kMaxFret);
      } else if (fret < 0 || fret > kMaxFret) {
        return failure(i, "a note on the " + track.tuning.strings[static_cast<std::size_t>(note.string)].slot +
                              " string would need fret " + std::to_string(fret));
      }
      frets.push_back(fret);
    }
  }
  // k is the place in `frets` of the current entry's first note. It must move past unchanged
  // entries as well, or later notes would get the wrong frets.
  std::size_t k = 0;
  for (std::size_t i = from; i < to; ++i) {
    const Entry& entry = track.entries[i];
    bool changed = false;
    for (std::size_t n = 0; n < entry.notes.size(); ++n) changed = changed || entry.notes[n].fret != frets[k + n];
    // mut() is called just for entries that differ, so chunks shared with an earlier copy of the
    // Document stay shared where nothing changed.
    if (changed) {
      Entry& written = track.entries.mut(i);
      for (std::size_t n = 0; n < written.notes.size(); ++n) written.notes[n].fret = frets[k + n];
    }
    k += entry.notes.size();
  }
  return std::nullopt;
}

RetuneResult retune(Document& doc, const Tuning& target) {
  const Tuning next = target;
  Track& track = doc.tracks[0];
  const Tuning& current = track.tuning;
  if (next.strings.size() == current.strings.size() &&
      std::equal(next.strings.begin(), next.strings.end(), current.strings.begin(),
                 [](const StringDef& a, const StringDef& b) { return a.pitch == b.pitch && a.slot == b.slot; }))
    return fail("Already in " + current.name);

  // Strings keep their notes by role: each old string goes to the first new one with its slot.
  std::vector<int> moveTo(current.strings.size(), -1);
  // Stays true when each old string keeps its index. A low B added below EADG moves E from 0 to 1,
  // and a slot without a match leaves -1; both make it false.
  bool sameIndices = true;
  for (std::size_t i = 0; i < current.strings.size(); ++i) {
    for (std::size_t j = 0; j < next.strings.size(); ++j)
      if (next.strings[j].slot == current.strings[i].slot) {
        moveTo[i] = static_cast<int>(j);
        break;
      }
    sameIndices = sameIndices && moveTo[i] == static_cast<int>(i);
  }
  auto failure = remapFrets(doc, 0, track.entries.size(), [&](int string, int fret, int& newFret, std::string& why) {
    const auto s = static_cast<std::size_t>(string);
    // This refuses only when a note sits on the missing string; an unused string may disappear.
    if (moveTo[s] < 0) {
      why = "the " + current.strings[s].slot + " string isn't in " + next.name;
      return false;
    }
    // Keeps the sounding pitch: fret 3 on a string at 28 becomes 28 + 3 - 26 = 5 once the string
    // is at 26. The capo doesn't change here, so it plays no part in the sum.
    newFret = current.strings[s].pitch + fret - next.strings[static_cast<std::size_t>(moveTo[s])].pitch;
    return true;
  });
  if (failure) return fail(*failure);

  if (!sameIndices) {
    for (std::size_t i = 0; i < track.entries.size(); ++i) {
      if (track.entries[i].notes.empty()) continue;
      Entry& entry = track.entries.mut(i);
      for (Note& note : entry.notes) note.string = moveTo[static_cast<std::size_t>(note.string)];
      // Slots may come in another order in the new tuning, and an entry's notes must stay sorted
      // by string.
      std::sort(entry.notes.begin(), entry.notes.end(),
                [](const Note& a, const Note& b) { return a.string < b.string; });
    }
  }
  if (next.instrument != current.instrument) track.name = next.instrument == "bass" ? "Bass" : "Guitar";
  // Assigned last because `current` refers to track.tuning and is read up to here.
  track.tuning = next;
  return RetuneResult{true, "Tuning: " + next.name};
}

// Keeps ASCII letters, digits and '#' and drops the rest, so "Drop-D" and "drop d" both become
// "dropd" while F# stays apart from F.
std::string normalizeTuningText(const std::string& text) {
  std::string out;
  for (char c : lowerAscii(text))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#') out += c;
  return out;
}

// The full name comes first and the id is always added, so there are at least two entries;
// parseTuning relies on that when it shows entry 1, the short name if there is one, else the id.
std::vector<std::string> tuningAliases(const Tuning& preset) {
  std::vector<std::string> names{preset.name};
  for (const char* word : {"Bass", "Guitar"}) {
    const std::string w = word;
    if (preset.name.compare(0, w.size(), w) == 0 && preset.name.size() > w.size() && isBlank(preset.name[w.size()])) {
      std::size_t rest = w.size();
      while (rest < preset.name.size() && isBlank(preset.name[rest])) ++rest;
      names.push_back(preset.name.substr(rest));
    }
  }
  names.push_back(preset.id);
  // Both presets answer to "standard"; parseTuning settles it by the current instrument.
  if (preset.id == "bass-eadg" || preset.id == "guitar-standard") {
    names.push_back("standard");
    names.push_back(preset.instrument + " standard");
  }
  if (preset.id == "guitar-standard") names.push_back("EADGBE");
  if (preset.id == "guitar-7-b") {
    names.push_back("7-string");
    names.push_back("7 string");
    names.push_back("BEADGBE");
  }
  return names;
}

std::optional<int> parseNote(const std::string& raw, int reference) {
  std::string text = trimText(raw);
  for (const auto& [sign, ascii] : {std::pair<std::string, std::string>{"\u266F", "#"}, {"\u266D", "b"}}) {
    auto at = text.find(sign);
    if (at != std::string::npos) text.replace(at, sign.size(), ascii);
  }
  std::size_t i = 0;
  if (text.empty()) return std::nullopt;
  static const int letterValues[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  const char letter = lowerAscii(text.substr(0, 1))[0];
  if (letter < 'a' || letter > 'g') return std::nullopt;
  int pitchClass = letterValues[letter - 'a'];
  ++i;
  // A capital B after the letter is a flat too, so "BB" is B flat: 11 - 1 = 10.
  if (i < text.size() && (text[i] == '#' || text[i] == 'b' || text[i] == 'B')) pitchClass += text[i++] == '#' ? 1 : -1;
  int pitch;
  // With "D" and reference 28 the candidates 2, 14, 26 and 38 lie 26, 14, 2 and 10 away, so 26
  // wins. The search starts an octave below the class because B# has class 12 and its lowest pitch
  // is 0.
  if (i == text.size()) {
    // The octave nearest the reference; the lower one on a tie.
    pitch = pitchClass - 12;
    for (int candidate = pitchClass; candidate <= 127; candidate += 12)
      if (std::abs(candidate - reference) < std::abs(pitch - reference)) pitch = candidate;
  } else {
    bool negative = text[i] == '-';
    if (negative) ++i;
    if (i + 1 != text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int octave = (text[i] - '0') * (negative ? -1 : 1);
    // Octave -1 starts at 0: C4 gives 12 * 5 + 0 = 60 and Bb1 gives 12 * 2 + 10 = 34.
    pitch = 12 * (octave + 1) + pitchClass;
  }
  // Cb-1 and B9 and their like are no MIDI pitch.
  if (pitch < 0 || pitch > 127) return std::nullopt;
  return pitch;
}

TuningRead parseTuning(const std::string& text, const Tuning& current) {
  TuningRead out;
  auto refuse = [&](std::string notice) {
    out.ok = false;
    out.notice = std::move(notice);
    return out;
  };
  const std::string key = normalizeTuningText(text);
  if (key.empty()) return refuse("Type a tuning, like Drop D, BEADG, or the pitches lowest first: D A D G");

  std::vector<Tuning> presets = tuningPresets();
  std::vector<const Tuning*> named;
  for (const Tuning& preset : presets)
    for (const std::string& alias : tuningAliases(preset))
      if (normalizeTuningText(alias) == key) {
        named.push_back(&preset);
        break;
      }
  // A preset of the current instrument wins. Otherwise a name that fits one preset is taken even
  // for the other instrument; a name shared by several falls through to the reading as pitches.
  for (const Tuning* preset : named)
    if (preset->instrument == current.instrument) {
      out.tuning = *preset;
      return out;
    }
  if (named.size() == 1) {
    out.tuning = *named[0];
    return out;
  }

  const std::string trimmed = trimText(text);
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : trimmed + " ") {
    if (isBlank(c) || c == ',') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }

  // Which strings the pitches are for: the current ones when the count matches,
  // else the first family of the instrument with that many strings.
  std::vector<StringDef> strings;
  std::string instrument, family;
  if (pieces.size() == current.strings.size()) {
    strings = current.strings;
    instrument = current.instrument;
    family = current.family;
  } else {
    for (TuningFamily& row : tuningFamilies())
      if (row.instrument == current.instrument && row.strings.size() == pieces.size()) {
        strings = std::move(row.strings);
        instrument = row.instrument;
        family = row.name;
        break;
      }
  }
  if (strings.empty() || pieces.size() < 2) {
    std::vector<std::string> names;
    for (const Tuning& preset : presets)
      if (preset.instrument == current.instrument) names.push_back(tuningAliases(preset)[1]);
    return refuse("\"" + trimmed + "\" isn't a tuning. Try " + joined(names, ", ") + ", or pitches lowest first");
  }
  // With strings at 28, 33, 38 and 43, "D A D G" reads as 26, 33, 38 and 43, each the octave
  // nearest that string.
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::optional<int> pitch = parseNote(pieces[k], strings[k].pitch);
    if (!pitch) return refuse(noteNameRefusal(pieces[k]));
    strings[k].pitch = *pitch;
  }
  if (!rising(strings)) return refuse("List the strings lowest first, each higher than the one before");

  if (std::optional<Tuning> preset = presetWithPitches(family, strings)) {
    out.tuning = std::move(*preset);
    return out;
  }
  // Strings copied from the current tuning may carry held members of its stored record; a custom
  // tuning starts without them.
  for (StringDef& s : strings) s.extra = nullptr;
  out.tuning = Tuning{"custom", customName(strings), instrument, family, std::move(strings), nullptr};
  return out;
}

RetuneResult tuneOneString(Document& doc, const std::string& stringText, const std::string& pitchText) {
  const Tuning& current = doc.tracks[0].tuning;
  std::optional<int> index = findString(current, stringText);
  if (!index) {
    std::vector<std::string> slots;
    for (const StringDef& s : current.strings) slots.push_back(s.slot);
    return fail("No \"" + trimText(stringText) + "\" string. Strings: " + joined(slots, ", "));
  }
  const auto s = static_cast<std::size_t>(*index);
  std::optional<int> pitch = parseNote(pitchText, current.strings[s].pitch);
  if (!pitch) return fail(noteNameRefusal(trimText(pitchText)));

  Tuning next = current;
  next.strings[s].pitch = *pitch;
  if (!rising(next.strings)) return fail("Each string must stay higher than the one below it");
  if (std::optional<Tuning> preset = presetWithPitches(current.family, next.strings)) {
    next.id = preset->id;
    next.name = preset->name;
  } else {
    next.id = "custom";
    next.name = customName(next.strings);
  }
  // retune can still refuse, for instance when the string already has that pitch or a note would
  // fall below fret 0.
  return retune(doc, next);
}

RetuneResult setCapo(Document& doc, std::optional<double> fret) {
  // The whole-number and range tests come before the cast, and NaN fails the first because it is
  // unequal to itself.
  if (!fret || *fret != std::floor(*fret) || *fret < 0 || *fret > kMaxCapo)
    return fail("Capo goes from 0 (none) to 23");
  const int capo = static_cast<int>(*fret);
  Track& track = doc.tracks[0];
  if (capo == track.capo)
    return fail(capo > 0 ? "The capo is already at fret " + std::to_string(capo) : "There is no capo");
  // Frets count from the capo, so moving it from 0 to 2 turns fret 5 into 3 at the same pitch; a
  // note at fret 1 would need -1, and unless it is dead the move is refused.
  const int shift = track.capo - capo;
  auto failure = remapFrets(doc, 0, track.entries.size(), [shift](int, int f, int& newFret, std::string&) {
    newFret = f + shift;
    return true;
  });
  if (failure) return fail(*failure);
  track.capo = capo;
  return RetuneResult{true, capo > 0 ? "Capo at fret " + std::to_string(capo) : "Capo removed"};
}

std::optional<double> readCapoText(const std::string& text) {
  const std::string word = lowerAscii(trimText(text));
  if (word == "none" || word == "off") return 0.0;
  if (word.empty()) return std::nullopt;
  return readNumber(word);
}

RetuneResult transposeRange(Document& doc, std::size_t from, std::size_t to, std::optional<double> semitones) {
  if (!semitones || *semitones != std::floor(*semitones) || *semitones == 0 || std::fabs(*semitones) > 24)
    return fail("Transpose by a whole number of semitones, from -24 to 24, like 2 or -3");
  const int n = static_cast<int>(*semitones);
  Track& track = doc.tracks[0];
  to = std::min(to, track.entries.size());
  // An empty range or one of rests would pass remapFrets and report success, so it is refused
  // here.
  bool anyNotes = false;
  for (std::size_t i = from; i < to && !anyNotes; ++i) anyNotes = !track.entries[i].notes.empty();
  if (!anyNotes) return fail("No notes to transpose");
  auto failure = remapFrets(doc, from, to, [n](int, int f, int& newFret, std::string&) {
    newFret = f + n;
    return true;
  });
  if (failure) return fail(*failure);
  // The new pitches are written with their usual names.
  for (std::size_t i = from; i < to; ++i) {
    const Entry& entry = track.entries[i];
    if (std::none_of(entry.notes.begin(), entry.notes.end(), [](const Note& note) { return note.respell; })) continue;
    for (Note& note : track.entries.mut(i).notes) note.respell = false;
  }
  const int size = std::abs(n);
  return RetuneResult{true, std::string("Transposed ") + (n > 0 ? "up " : "down ") + std::to_string(size) +
                                (size == 1 ? " semitone" : " semitones")};
}

std::optional<double> readSemitonesText(const std::string& text) {
  std::string number = trimText(text);
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  if (number.empty()) return 0.0;
  return readNumber(number);
}

}  // namespace qb
