/*
 * Holds the score model's value logic: equality, the tuning tables, pitch and key names, and tick
 * arithmetic. The tuning rows are fixed tables whose note names pass through parseNoteName
 * whenever a tuning is built, and newDocument starts from such a tuning. Pitches count semitones
 * with C4 at 60, and parsing and naming share that scale. All lengths come from entryTicks, on
 * which tupletRests and groupRemainder build, so a rounding change there reaches them too.
 */
#include "core/score/model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace qb {

// Two absent extras are equal, and an absent one differs from a present one even if that holds
// nothing. Contents are compared only when both are present.
bool extraEqual(const Extra& a, const Extra& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// This and the operators below list their members by hand so that `extra` goes through extraEqual.
// A member added to one of these types must be added here too, or differences in it go unnoticed.
bool Marks::operator==(const Marks& o) const {
  return section == o.section && change == o.change && repeatStart == o.repeatStart && repeatEnd == o.repeatEnd &&
         ending == o.ending && extraEqual(extra, o.extra);
}
bool Note::operator==(const Note& o) const {
  return string == o.string && fret == o.fret && tech == o.tech && bend == o.bend && respell == o.respell &&
         lf == o.lf && rf == o.rf && tied == o.tied && extraEqual(extra, o.extra);
}
bool Entry::operator==(const Entry& o) const {
  return notes == o.notes && duration == o.duration && dotted == o.dotted && triplet == o.triplet &&
         tuplet == o.tuplet && barRepeat == o.barRepeat && marks == o.marks && extraEqual(extra, o.extra);
}
bool StringDef::operator==(const StringDef& o) const {
  return slot == o.slot && pitch == o.pitch && extraEqual(extra, o.extra);
}
bool Tuning::operator==(const Tuning& o) const {
  return id == o.id && name == o.name && instrument == o.instrument && family == o.family && strings == o.strings &&
         extraEqual(extra, o.extra);
}
bool Track::operator==(const Track& o) const {
  return name == o.name && tuning == o.tuning && capo == o.capo && entries == o.entries && extraEqual(extra, o.extra);
}
bool Document::operator==(const Document& o) const {
  return version == o.version && timeSignature == o.timeSignature && keySignature == o.keySignature &&
         tempo == o.tempo && pickupTicks == o.pickupTicks && tracks == o.tracks &&
         extraEqual(laterTracks, o.laterTracks) && extraEqual(extra, o.extra);
}

namespace {

// Strings run from lowest to highest, and their position is the string index that soundingPitch
// takes. The slot keeps its usual name when the string is retuned: in Drop D, slot "E" sounds D.
struct PresetRow {
  const char* id;
  const char* name;
  const char* instrument;
  const char* family;
  std::vector<std::pair<const char*, const char*>> strings;  // slot, note name
};

const std::vector<PresetRow>& presetRows() {
  static const std::vector<PresetRow> rows = {
      {"bass-eadg", "Bass EADG", "bass", "Bass EADG", {{"E", "E1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}}},
      {"bass-drop-d", "Bass Drop D", "bass", "Bass EADG", {{"E", "D1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}}},
      {"bass-half-down",
       "Bass half-step down",
       "bass",
       "Bass EADG",
       {{"E", "Eb1"}, {"A", "Ab1"}, {"D", "Db2"}, {"G", "Gb2"}}},
      {"bass-beadg",
       "Bass BEADG",
       "bass",
       "Bass BEADG",
       {{"B (low)", "B0"}, {"E", "E1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}}},
      {"bass-eadgc",
       "Bass EADGC",
       "bass",
       "Bass EADGC",
       {{"E", "E1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}, {"C", "C3"}}},
      {"bass-beadgc",
       "Bass BEADGC",
       "bass",
       "Bass BEADGC",
       {{"B (low)", "B0"}, {"E", "E1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}, {"C", "C3"}}},
      {"guitar-standard",
       "Guitar standard",
       "guitar",
       "Guitar 6",
       {{"E", "E2"}, {"A", "A2"}, {"D", "D3"}, {"G", "G3"}, {"B", "B3"}, {"e", "E4"}}},
      {"guitar-drop-d",
       "Guitar Drop D",
       "guitar",
       "Guitar 6",
       {{"E", "D2"}, {"A", "A2"}, {"D", "D3"}, {"G", "G3"}, {"B", "B3"}, {"e", "E4"}}},
      {"guitar-half-down",
       "Guitar half-step down",
       "guitar",
       "Guitar 6",
       {{"E", "Eb2"}, {"A", "Ab2"}, {"D", "Db3"}, {"G", "Gb3"}, {"B", "Bb3"}, {"e", "Eb4"}}},
      {"guitar-dadgad",
       "Guitar DADGAD",
       "guitar",
       "Guitar 6",
       {{"E", "D2"}, {"A", "A2"}, {"D", "D3"}, {"G", "G3"}, {"B", "A3"}, {"e", "D4"}}},
      {"guitar-open-g",
       "Guitar open G",
       "guitar",
       "Guitar 6",
       {{"E", "D2"}, {"A", "G2"}, {"D", "D3"}, {"G", "G3"}, {"B", "B3"}, {"e", "D4"}}},
      {"guitar-7-b",
       "Guitar 7-string (B)",
       "guitar",
       "Guitar 7 (B)",
       {{"B (low)", "B1"}, {"E", "E2"}, {"A", "A2"}, {"D", "D3"}, {"G", "G3"}, {"B", "B3"}, {"e", "E4"}}},
  };
  return rows;
}

// These rows reuse PresetRow with the family's name in `name`; `id` and `family` stay empty, as
// tuningFamilies doesn't read them.
const std::vector<PresetRow>& familyRows() {
  static const std::vector<PresetRow> rows = {
      {"", "Bass EADG", "bass", "", {{"E", "E1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}}},
      {"", "Bass BEADG", "bass", "", {{"B (low)", "B0"}, {"E", "E1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}}},
      {"",
       "Bass BEADGC",
       "bass",
       "",
       {{"B (low)", "B0"}, {"E", "E1"}, {"A", "A1"}, {"D", "D2"}, {"G", "G2"}, {"C", "C3"}}},
      {"", "Guitar 6", "guitar", "", {{"E", "E2"}, {"A", "A2"}, {"D", "D3"}, {"G", "G3"}, {"B", "B3"}, {"e", "E4"}}},
      {"",
       "Guitar 7 (B)",
       "guitar",
       "",
       {{"B (low)", "B1"}, {"E", "E2"}, {"A", "A2"}, {"D", "D3"}, {"G", "G3"}, {"B", "B3"}, {"e", "E4"}}},
      {"",
       "8-string",
       "guitar",
       "",
       {{"low 8th", "F#1"},
        {"low 7th", "B1"},
        {"E", "E2"},
        {"A", "A2"},
        {"D", "D3"},
        {"G", "G3"},
        {"B", "B3"},
        {"e", "E4"}}},
  };
  return rows;
}

std::vector<StringDef> stringsOf(const PresetRow& row) {
  std::vector<StringDef> out;
  // parseNoteName answers -1 for a name it can't read and doesn't throw, so table names must be in
  // its form: letter, optional # or b, octave.
  for (const auto& [slot, note] : row.strings) out.push_back(StringDef{slot, parseNoteName(note), nullptr});
  return out;
}

Tuning tuningOf(const PresetRow& row) {
  return Tuning{row.id, row.name, row.instrument, row.family, stringsOf(row), nullptr};
}

}  // namespace

std::vector<Tuning> tuningPresets() {
  std::vector<Tuning> out;
  for (const auto& row : presetRows()) out.push_back(tuningOf(row));
  return out;
}

std::vector<TuningFamily> tuningFamilies() {
  std::vector<TuningFamily> out;
  for (const auto& row : familyRows()) out.push_back(TuningFamily{row.name, row.instrument, stringsOf(row)});
  return out;
}

bool isTuningFamily(std::string_view name) {
  // Neither table names every family: "Bass EADGC" has no retuning row, "8-string" no preset.
  for (const auto& row : presetRows())
    if (name == row.family) return true;
  for (const auto& row : familyRows())
    if (name == row.name) return true;
  return false;
}

Tuning tuningPreset(const std::string& id) {
  for (const auto& row : presetRows())
    if (id == row.id) return tuningOf(row);
  throw std::invalid_argument("unknown tuning preset \"" + id + "\"");
}

// Relies on this id being in presetRows; without it tuningPreset throws.
Document newDocument() { return newDocument(tuningPreset("bass-eadg")); }

Document newDocument(const Tuning& tuning) {
  Document doc;
  Track track;
  // Any instrument other than "bass" gets the name "Guitar".
  track.name = tuning.instrument == "bass" ? "Bass" : "Guitar";
  track.tuning = tuning;
  doc.tracks.push_back(std::move(track));
  return doc;
}

// Returns -1 for text it can't read. "Eb2" is traced as E = 4, flat 3, octave 2, giving 12 * 3 + 3
// = 39.
int parseNoteName(const std::string& text) {
  static const int letterValues[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  std::size_t i = 0;
  if (text.empty() || text[0] < 'A' || text[0] > 'G') return -1;
  int value = letterValues[text[0] - 'A'];
  ++i;
  if (i < text.size() && (text[i] == '#' || text[i] == 'b')) value += text[i++] == '#' ? 1 : -1;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // Exactly one digit must be left and it must end the text, so "E10" and a bare "E" are refused.
  if (i + 1 != text.size() || text[i] < '0' || text[i] > '9') return -1;
  int octave = (text[i] - '0') * (negative ? -1 : 1);
  // The accidental may push `value` outside 0 to 11, which carries into the next octave by itself:
  // "Cb4" gives 60 - 1 = 59, the same as "B3".
  return 12 * (octave + 1) + value;
}

namespace {
// One spelling for each pitch class, so a name may not survive a round trip: "Db2" comes back as
// "C#2".
const char* const kPitchClasses[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
// Integer division in C++ cuts towards zero, which would put negative pitches an octave too high.
// Here -1 / 12 gives -1 instead of 0.
int floorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

// The second modulo brings negative pitches into 0 to 11: -1 becomes 11, "B".
std::string pitchClassName(int pitch) { return kPitchClasses[((pitch % 12) + 12) % 12]; }

std::string pitchName(int pitch) { return pitchClassName(pitch) + std::to_string(floorDiv(pitch, 12) - 1); }

int soundingPitch(const Tuning& tuning, int capo, int string, int fret) {
  // at() throws for a string the tuning doesn't have. Frets count from the capo: E2 is 40, so capo
  // 2 and fret 3 sound 45.
  return tuning.strings.at(static_cast<std::size_t>(string)).pitch + capo + fret;
}

// The index is the key signature plus 7; keyName and parseKey both depend on this order.
const std::array<const char*, 15> keyNames = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                              "G",  "D",  "A",  "E",  "B",  "F#", "C#"};

// The result points into kTechniques, so the caller must not free it; null means an unknown name.
const Technique* findTechnique(std::string_view name) {
  for (const Technique& t : kTechniques)
    if (t.name == name) return &t;
  return nullptr;
}

std::string keyName(int keySignature) {
  return keySignature < -7 || keySignature > 7 ? "C" : keyNames[static_cast<std::size_t>(keySignature + 7)];
}

bool hasNotes(const Entry* entry) { return entry != nullptr && !entry->notes.empty(); }

std::vector<std::string> sortedUnique(std::vector<std::string> tech) {
  std::sort(tech.begin(), tech.end());
  // std::unique drops only neighbouring duplicates, hence the sort before it.
  tech.erase(std::unique(tech.begin(), tech.end()), tech.end());
  return tech;
}

bool isDuration(int duration) { return std::find(durations.begin(), durations.end(), duration) != durations.end(); }

// Size 3 is left out because triplets have their own flag on the entry; groupSize brings the two
// together.
bool isTupletField(int size) {
  return size != 3 && std::find(tupletSizes.begin(), tupletSizes.end(), size) != tupletSizes.end();
}

bool hasTech(const Note& note, std::string_view name) {
  return std::find(note.tech.begin(), note.tech.end(), name) != note.tech.end();
}

// A duration of zero or less gives 0 ticks, which also keeps the division from failing.
int ticksPerDuration(int duration) { return duration > 0 ? kTicksPerWhole / duration : 0; }

// The share of its plain length that a grouped note lasts: three notes take the time of two, any
// other size the time of four, so 5 gives 4/5.
Fraction tupletFactor(int size) {
  if (size == 3) return {2, 3};
  return {4, size};
}

int groupSize(const Entry& entry) {
  // The triplet flag wins over a tuplet size on the same entry.
  if (entry.triplet) return 3;
  return entry.tuplet;
}

int entryTicks(int duration, bool dotted, int size) {
  long long ticks = ticksPerDuration(duration);
  // The dot is applied before the group factor, so rounding to a whole tick comes last. A plain
  // length of 120 in a group of 7 gives (2 * 120 * 4 + 7) / 14 = 69.
  if (dotted) ticks = ticks * 3 / 2;
  if (size > 0) {
    Fraction f = tupletFactor(size);
    // round half up to the nearest whole tick
    ticks = (2 * ticks * f.num + f.den) / (2 * f.den);
  }
  return static_cast<int>(ticks);
}

int entryTicks(const Entry& entry) { return entryTicks(entry.duration, entry.dotted, groupSize(entry)); }

// Fills `ticks` greedily, trying lengths in the order of `durations` and repeating each while it
// fits. A remainder too short for any of them is left out, so the rests may add up to less than
// asked.
std::vector<int> tupletRests(int ticks, int size) {
  std::vector<int> out;
  for (int d : durations) {
    int len = entryTicks(d, false, size);
    // The test for a positive length keeps a zero length from looping forever.
    while (len > 0 && ticks >= len) {
      out.push_back(d);
      ticks -= len;
    }
  }
  return out;
}

// Tells how many ticks the group before the caret still needs, or 0 when it is full or there is
// none. Neighbouring groups of one size have nothing between them, so the count starts at the
// beginning of the whole run.
int groupRemainder(const EntryList& entries, std::size_t caret, int size) {
  if (size <= 0) return 0;
  std::size_t start = std::min(caret, entries.size());
  while (start > 0 && groupSize(entries[start - 1]) == size) --start;
  int sum = 0, target = 0;
  for (std::size_t i = start; i < std::min(caret, entries.size()); ++i) {
    int t = entryTicks(entries[i]);
    // The first entry of a group sets its full length. With size 3 and entries of 80 ticks the
    // target is 240: two entries leave 80, the third closes the group, and a fourth opens a new
    // one with 160 left.
    if (sum == 0) target = size * t;
    sum += t;
    // An entry that overshoots the target closes the group as well, and the excess isn't carried
    // into the next one.
    if (sum >= target) sum = 0;
  }
  return sum == 0 ? 0 : target - sum;
}

}  // namespace qb
