#pragma once
// The score records: Document, Track, Tuning, Entry, Note, Marks.
// Optional fields are modelled so that "absent" is the default value:
// false flags, 0 numbers, empty texts and empty optionals mean absent.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/score/entry_list.h"

namespace qb {

// Members of a stored record that this version does not know, kept so that
// a load followed by a save writes them back where they were. Null when none.
using Extra = std::shared_ptr<const nlohmann::ordered_json>;
bool extraEqual(const Extra& a, const Extra& b);

inline constexpr int kTicksPerWhole = 13440;
inline constexpr std::array<int, 6> durations{1, 2, 4, 8, 16, 32};
inline constexpr std::array<int, 4> tupletSizes{3, 5, 6, 7};
bool isDuration(int duration);  // one of `durations`

// Ranges of the score's values.
inline constexpr int kMinTempo = 20, kMaxTempo = 400;  // beats per minute
inline constexpr int kMaxKeySignature = 7;             // sharps; as many flats below zero
inline constexpr int kMaxFret = 24;                    // the highest fret key, with Caps Lock
inline constexpr int kMaxCapo = kMaxFret - 1;
inline constexpr int kMinRepeatCount = 2, kMaxRepeatCount = 99;
inline constexpr int kMaxTimeBeats = 32;                       // beats in a time signature
inline constexpr int kMaxBarRepeat = 2;                        // a bar-repeat sign repeats one or two bars
inline constexpr int kMaxFinger = 4;                           // left-hand fingers 1 to 4
inline constexpr std::string_view kPluckingFingers = "pimac";  // right-hand finger letters
// Every technique a note can carry (`Note::tech`): its name in the document, the note
// effect the notation text writes for it (empty: none, or written by a rule of its own),
// and the playing mark the text tab writes above the bar for it (empty: none, or shown
// in the note's own cell). The text tab gives each technique the bit of its row.
struct Technique {
  std::string_view name;
  std::string_view texEffect;
  std::string_view tabMark;
};
inline constexpr std::array<Technique, 12> kTechniques{{
    {"dead", "", ""},
    {"ghost", "g", ""},
    {"harmonic", "nh", ""},
    {"legato", "h", ""},
    {"slide", "sl", ""},
    {"bend", "", ""},  // "b (0 amount)"
    {"vibrato", "v", ""},
    {"palmMute", "pm", "PM"},
    {"letRing", "lr", "LR"},
    {"slap", "", "S"},
    {"pop", "", "P"},
    {"accent", "ac", ">"},
}};
// The row of a technique name, or null.
const Technique* findTechnique(std::string_view name);
// A size `Entry::tuplet` may hold: a group of 3 is the `triplet` flag instead.
bool isTupletField(int size);

struct TimeSignature {
  int beats = 4;
  int unit = 4;
  bool operator==(const TimeSignature&) const = default;
};

struct SectionMark {
  std::string label;
  bool newLine = false;
  std::optional<TimeSignature> timeSignature;
  std::optional<int> keySignature;
  std::optional<int> tempo;
  bool operator==(const SectionMark&) const = default;
};

struct ChangeMark {
  std::optional<TimeSignature> timeSignature;
  std::optional<int> keySignature;
  std::optional<int> tempo;
  bool empty() const { return !timeSignature && !keySignature && !tempo; }
  bool operator==(const ChangeMark&) const = default;
};

struct Marks {
  std::optional<SectionMark> section;
  std::optional<ChangeMark> change;
  bool repeatStart = false;
  int repeatEnd = 0;   // 0: absent, else 2..99
  std::string ending;  // "", "first" or "last"
  Extra extra;
  bool empty() const { return !section && !change && !repeatStart && repeatEnd == 0 && ending.empty(); }
  bool operator==(const Marks& o) const;
};

struct Note {
  int string = 0;
  int fret = 0;
  std::vector<std::string> tech;  // sorted, unique
  int bend = 0;                   // 0: absent (full step), else 1, 2, 6 or 8
  bool respell = false;
  int lf = 0;      // 0: absent, else 1..4
  std::string rf;  // "": absent, else p i m a c
  bool tied = false;
  Extra extra;
  bool operator==(const Note& o) const;
};

struct Entry {
  std::vector<Note> notes;  // sorted by string, one per string; empty: rest or bar repeat
  int duration = 4;
  bool dotted = false;
  bool triplet = false;
  int tuplet = 0;     // 0: absent, else 5, 6 or 7
  int barRepeat = 0;  // 0: absent, else 1 to kMaxBarRepeat
  std::optional<Marks> marks;
  Extra extra;
  bool operator==(const Entry& o) const;
};

struct StringDef {
  std::string slot;
  int pitch = 0;
  Extra extra;
  bool operator==(const StringDef& o) const;
};

struct Tuning {
  std::string id;
  std::string name;
  std::string instrument;  // "bass" or "guitar"
  std::string family;
  std::vector<StringDef> strings;  // lowest first
  Extra extra;
  bool operator==(const Tuning& o) const;
};

using EntryList = ChunkedList<Entry>;

struct Track {
  std::string name;
  Tuning tuning;
  int capo = 0;
  EntryList entries;
  Extra extra;
  bool operator==(const Track& o) const;
};

struct Document {
  int version = 1;
  TimeSignature timeSignature{4, 4};
  int keySignature = 0;
  int tempo = 120;
  int pickupTicks = 0;
  std::vector<Track> tracks;  // the first is the one edited; see laterTracks
  Extra laterTracks;          // stored tracks after the first, kept as read (a JSON array) or null
  Extra extra;
  bool operator==(const Document& o) const;
};

// Where the document's attached song was and how it was being played (saved beside
// the Document in its file, never inside it).
struct SavedAudio {
  std::string path;                 // never empty
  std::optional<double> loopStart;  // seconds of song time, >= 0; none when not set
  std::optional<double> loopEnd;
  double speed = 100;  // per cent
  bool operator==(const SavedAudio&) const = default;
};

// ---- presets and families ----
struct TuningFamily {
  std::string name;
  std::string instrument;
  std::vector<StringDef> strings;
};
std::vector<Tuning> tuningPresets();         // fresh copies, table order
std::vector<TuningFamily> tuningFamilies();  // fresh copies, table order
bool isTuningFamily(std::string_view name);  // the family of a preset or of the retuning table
// Deep copy of the preset; throws std::invalid_argument("unknown tuning preset \"id\"") for an id not in the table.
Tuning tuningPreset(const std::string& id);

Document newDocument();
Document newDocument(const Tuning& tuning);

// ---- pitch helpers ----
int parseNoteName(const std::string& text);  // strict; -1 when not a note name
std::string pitchName(int pitch);            // "F#1"
std::string pitchClassName(int pitch);       // "F#"
int soundingPitch(const Tuning& tuning, int capo, int string, int fret);
extern const std::array<const char*, 15> keyNames;  // index keySignature + 7
// The major key of a signature of -7 (flats) to 7 (sharps); "C" outside that range.
std::string keyName(int keySignature);

// ---- entries ----
bool hasNotes(const Entry* entry);
inline bool hasNotes(const Entry& entry) { return !entry.notes.empty(); }
std::vector<std::string> sortedUnique(std::vector<std::string> tech);
bool hasTech(const Note& note, std::string_view name);

// ---- ticks ----
int ticksPerDuration(int duration);
struct Fraction {
  int num;
  int den;
};
Fraction tupletFactor(int size);
int groupSize(const Entry& entry);  // 0 when none
int entryTicks(const Entry& entry);
int entryTicks(int duration, bool dotted, int groupSize);
std::vector<int> tupletRests(int ticks, int size);
int groupRemainder(const EntryList& entries, std::size_t caret, int size);

}  // namespace qb
