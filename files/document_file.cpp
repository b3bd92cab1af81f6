/*
 * Writes a Document and its optional saved audio as indented JSON and reads them back. Writer
 * keeps nesting and commas while one write function per record fills it; parse checks the envelope
 * and calls readDocument, whose readers return false to refuse the file. The key lists serve both
 * directions: a member's position is its switch case and its bit in the masks, so list, mask and
 * cases must change together. Unknown members are kept in `extra` through heldMembers and put back
 * in place by members, both using memberOrder.
 */
#include "files/document_file.h"

#include "files/json_tree.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qb {

namespace {

using Json = nlohmann::ordered_json;
using J = JsonTree::Ref;

// ---------------------------------------------------------------------------
// Known members of each record, in the order a new record is written.

constexpr std::array<std::string_view, 6> kDocKeys{"version", "timeSignature", "keySignature",
                                                   "tempo",   "pickupTicks",   "tracks"};
constexpr std::array<std::string_view, 4> kTrackKeys{"name", "tuning", "capo", "entries"};
constexpr std::array<std::string_view, 5> kTuningKeys{"id", "name", "instrument", "family", "strings"};
constexpr std::array<std::string_view, 2> kStringKeys{"slot", "pitch"};
constexpr std::array<std::string_view, 7> kEntryKeys{"notes",  "duration",  "dotted", "triplet",
                                                     "tuplet", "barRepeat", "marks"};
// The first three are written for each note, the rest when set; readNote skips a null from index 3
// on for that reason.
constexpr std::array<std::string_view, 8> kNoteKeys{"string", "fret", "tech", "tied", "bend", "respell", "lf", "rf"};
constexpr std::array<std::string_view, 5> kMarksKeys{"section", "change", "repeatStart", "repeatEnd", "ending"};
constexpr std::array<std::string_view, 5> kSectionKeys{"label", "newLine", "timeSignature", "keySignature", "tempo"};
// The last three of kSectionKeys in the same order: readSignatures serves both lists and depends
// on it.
constexpr std::array<std::string_view, 3> kChangeKeys{"timeSignature", "keySignature", "tempo"};

template <std::size_t N>
int keyIndex(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i] == key) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Writing. Every member and element on its own line, two spaces per level.

class Writer {
 public:
  std::string out;

  // Starts a level that has no element yet; each open needs its own close.
  void open(char c) {
    out += c;
    empty_.push_back(true);
  }
  // The level is popped before the line break, so the bracket is indented like the line that
  // opened its container; an empty one stays on one line as [] or {}.
  void close(char c) {
    bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty) newline();
    out += c;
  }
  // Must be called before each value in a container: it adds the comma after the previous one and
  // starts the line.
  void element() {
    if (!empty_.back()) out += ',';
    empty_.back() = false;
    newline();
  }
  void key(std::string_view k) {
    element();
    string(k);
    out += ": ";
  }
  void integer(long long v) {
    // The longest 64-bit number takes 20 characters, so to_chars cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void number(double d) {
    if (!std::isfinite(d)) {
      out += "null";  // JSON has no infinities
    } else if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
      // Whole values below 2^53 are written without a fraction, so a speed of 100.0 becomes 100.
      integer(static_cast<long long>(d));
    } else {
      out += Json(d).dump();  // shortest text that reads back to d
    }
  }
  void string(std::string_view s);
  void value(const Json& j);
  void timeSignature(const TimeSignature& t) {
    open('[');
    element();
    integer(t.beats);
    element();
    integer(t.unit);
    close(']');
  }

 private:
  void newline() {
    out += '\n';
    out.append(2 * empty_.size(), ' ');
  }
  // One flag per open container, true until it gets its first element; the length is also the
  // indent level.
  std::vector<bool> empty_;
};

// Copies plain ASCII in runs and stops at a control character, quote, backslash or byte from 0x80
// up, each of which gets its own handling.
void Writer::string(std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Texts typed into the editor may not be valid UTF-8; the file always is.
      std::size_t len = utf8Length(s, i);
      // A byte that starts no valid sequence becomes U+FFFD, and just that byte is skipped so the
      // text after it is kept.
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        static const char* hex = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    ++i;
  }
  out += '"';
}

// Calls itself for nested arrays and objects, so its depth is that of the value; kMaxDepth bounds
// it for values read from a file.
void Writer::value(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean: boolean(j.get<bool>()); break;
    case Json::value_t::number_integer: integer(j.get<std::int64_t>()); break;
    // Kept apart from the signed case, since a value above the signed 64-bit maximum would turn
    // negative there.
    case Json::value_t::number_unsigned: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, j.get<std::uint64_t>());
      out.append(buf, r.ptr);
      break;
    }
    case Json::value_t::number_float: number(j.get<double>()); break;
    case Json::value_t::string: string(j.get_ref<const std::string&>()); break;
    case Json::value_t::array:
      open('[');
      for (const Json& item : j) {
        element();
        value(item);
      }
      close(']');
      break;
    case Json::value_t::object:
      open('{');
      for (auto it = j.begin(); it != j.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      close('}');
      break;
    default: out += "null";
  }
}

// Where each member of a record goes. Without held members (`extra`) the known
// ones come in their usual order. With them (the record as it was read, known
// members as placeholders) every member keeps its place, and a known member that
// was not there goes right after the nearest known member that usually precedes it.
struct MemberItem {
  int known;  // index in the key list, or -1 for a member this version doesn't know
  const std::string* key;
  const Json* value;  // the held value or placeholder; null for a member not held
};

// Example with kChangeKeys: bits 0 and 2 present and `extra` holding x and tempo. The first loop
// gives x, tempo; timeSignature has no known member before it, so it goes in front of tempo: x,
// timeSignature, tempo. The items point into `extra`, which must outlive the list.
template <std::size_t N>
std::vector<MemberItem> memberOrder(const std::array<std::string_view, N>& keys, unsigned present, const Json& extra) {
  std::vector<MemberItem> order;
  unsigned seen = 0;
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    int k = keyIndex(keys, it.key());
    if (k >= 0) {
      // Drops a repeated known member and one that is no longer set, such as a tie removed since
      // the load.
      if ((seen >> k & 1u) || !(present >> k & 1u)) continue;
      seen |= 1u << k;
    }
    order.push_back(MemberItem{k, &it.key(), &it.value()});
  }
  // Going up the key list lets a member just inserted serve as neighbour for the next one.
  for (std::size_t i = 0; i < N; ++i) {
    if (!(present >> i & 1u) || (seen >> i & 1u)) continue;
    std::size_t pos = order.size();
    bool after = false;
    // Scans to the end, so the new member lands after the last lower one, not the first.
    for (std::size_t p = 0; p < order.size(); ++p)
      if (order[p].known >= 0 && order[p].known < static_cast<int>(i)) {
        pos = p + 1;
        after = true;
      }
    if (!after)
      for (std::size_t p = 0; p < order.size(); ++p)
        if (order[p].known > static_cast<int>(i)) {
          pos = p;
          break;
        }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), MemberItem{static_cast<int>(i), nullptr, nullptr});
  }
  return order;
}

// Writes the members of one record; writeKnown(i, placeholder) writes known member i.
template <std::size_t N, class WriteKnown>
void members(Writer& w, const std::array<std::string_view, N>& keys, unsigned present, const Json* extra,
             WriteKnown&& writeKnown) {
  // Without a held object the key list alone gives the order. A null placeholder also lands here,
  // which is how a section or change with nothing held is written.
  if (extra == nullptr || !extra->is_object()) {
    for (std::size_t i = 0; i < N; ++i)
      if (present >> i & 1u) {
        w.key(keys[i]);
        writeKnown(i, nullptr);
      }
    return;
  }
  for (const MemberItem& item : memberOrder(keys, present, *extra)) {
    if (item.known < 0) {
      w.key(*item.key);
      w.value(*item.value);
    } else {
      w.key(keys[static_cast<std::size_t>(item.known)]);
      writeKnown(static_cast<std::size_t>(item.known), item.value);
    }
  }
}

unsigned bit(bool on, int i) { return on ? 1u << i : 0u; }

// The known members a record writes, as bits in the order of its key list.
unsigned presentMembers(const SectionMark& s) {
  // 3u is label and newLine, which are written every time.
  return 3u | bit(s.timeSignature.has_value(), 2) | bit(s.keySignature.has_value(), 3) | bit(s.tempo.has_value(), 4);
}
unsigned presentMembers(const ChangeMark& c) {
  return bit(c.timeSignature.has_value(), 0) | bit(c.keySignature.has_value(), 1) | bit(c.tempo.has_value(), 2);
}
unsigned presentMembers(const Marks& m) {
  return bit(m.section.has_value(), 0) | bit(m.change.has_value(), 1) | bit(m.repeatStart, 2) |
         bit(m.repeatEnd != 0, 3) | bit(!m.ending.empty(), 4);
}
// A tied note with a bend of 6 gives 7 + 8 + 16 = 31: string, fret, tech, tied and bend.
unsigned presentMembers(const Note& n) {
  return 7u | bit(n.tied, 3) | bit(n.bend != 0, 4) | bit(n.respell, 5) | bit(n.lf != 0, 6) | bit(!n.rf.empty(), 7);
}
unsigned presentMembers(const Entry& e) {
  return 3u | bit(e.dotted, 2) | bit(e.triplet, 3) | bit(e.tuplet != 0, 4) | bit(e.barRepeat != 0, 5) |
         bit(e.marks.has_value(), 6);
}

// SectionMark has no `extra` of its own; its held members come from the marks record, as the
// placeholder for "section".
void writeSection(Writer& w, const SectionMark& s, const Json* extra) {
  w.open('{');
  members(w, kSectionKeys, presentMembers(s), extra, [&](std::size_t i, const Json*) {
    switch (i) {
      case 0: w.string(s.label); break;
      case 1: w.boolean(s.newLine); break;
      // The optional may be read because its bit is set just when it has a value; the same holds
      // for the two cases below.
      case 2: w.timeSignature(*s.timeSignature); break;
      case 3: w.integer(*s.keySignature); break;
      default: w.integer(*s.tempo);
    }
  });
  w.close('}');
}

void writeChange(Writer& w, const ChangeMark& c, const Json* extra) {
  w.open('{');
  members(w, kChangeKeys, presentMembers(c), extra, [&](std::size_t i, const Json*) {
    switch (i) {
      case 0: w.timeSignature(*c.timeSignature); break;
      case 1: w.integer(*c.keySignature); break;
      default: w.integer(*c.tempo);
    }
  });
  w.close('}');
}

void writeMarks(Writer& w, const Marks& m) {
  w.open('{');
  // The held item goes on to the section and change writers; the other members have no use for it.
  members(w, kMarksKeys, presentMembers(m), m.extra.get(), [&](std::size_t i, const Json* held) {
    switch (i) {
      case 0: writeSection(w, *m.section, held); break;
      case 1: writeChange(w, *m.change, held); break;
      // Just a set flag is present, so the value is always true; false is expressed by leaving the
      // member out.
      case 2: w.boolean(true); break;
      case 3: w.integer(m.repeatEnd); break;
      default: w.string(m.ending);
    }
  });
  w.close('}');
}

void writeNote(Writer& w, const Note& n) {
  w.open('{');
  members(w, kNoteKeys, presentMembers(n), n.extra.get(), [&](std::size_t i, const Json*) {
    switch (i) {
      case 0: w.integer(n.string); break;
      case 1: w.integer(n.fret); break;
      case 2:
        w.open('[');
        for (const std::string& t : n.tech) {
          w.element();
          w.string(t);
        }
        w.close(']');
        break;
      case 3: w.boolean(true); break;
      // A full step has bend 0 and is left out.
      case 4: w.integer(n.bend); break;
      case 5: w.boolean(true); break;
      case 6: w.integer(n.lf); break;
      default: w.string(n.rf);
    }
  });
  w.close('}');
}

void writeEntry(Writer& w, const Entry& e) {
  w.open('{');
  members(w, kEntryKeys, presentMembers(e), e.extra.get(), [&](std::size_t i, const Json*) {
    switch (i) {
      case 0:
        w.open('[');
        for (const Note& n : e.notes) {
          w.element();
          writeNote(w, n);
        }
        w.close(']');
        break;
      case 1: w.integer(e.duration); break;
      case 2:
      case 3: w.boolean(true); break;
      case 4: w.integer(e.tuplet); break;
      case 5: w.integer(e.barRepeat); break;
      default: writeMarks(w, *e.marks);
    }
  });
  w.close('}');
}

void writeTuning(Writer& w, const Tuning& t) {
  w.open('{');
  // 31u is all five members; a tuning is written complete, and readTuning requires it so.
  members(w, kTuningKeys, 31u, t.extra.get(), [&](std::size_t i, const Json*) {
    switch (i) {
      case 0: w.string(t.id); break;
      case 1: w.string(t.name); break;
      case 2: w.string(t.instrument); break;
      case 3: w.string(t.family); break;
      default:
        w.open('[');
        for (const StringDef& s : t.strings) {
          w.element();
          w.open('{');
          members(w, kStringKeys, 3u, s.extra.get(), [&](std::size_t k, const Json*) {
            if (k == 0)
              w.string(s.slot);
            else
              w.integer(s.pitch);
          });
          w.close('}');
        }
        w.close(']');
    }
  });
  w.close('}');
}

void writeTrack(Writer& w, const Track& t) {
  w.open('{');
  members(w, kTrackKeys, 15u, t.extra.get(), [&](std::size_t i, const Json*) {
    switch (i) {
      case 0: w.string(t.name); break;
      case 1: writeTuning(w, t.tuning); break;
      case 2: w.integer(t.capo); break;
      default:
        w.open('[');
        for (const Entry& e : t.entries) {
          w.element();
          writeEntry(w, e);
        }
        w.close(']');
    }
  });
  w.close('}');
}

void writeDocument(Writer& w, const Document& d) {
  w.open('{');
  // 63u marks all six members, so pickupTicks is written even at 0.
  members(w, kDocKeys, 63u, d.extra.get(), [&](std::size_t i, const Json*) {
    switch (i) {
      case 0: w.integer(d.version); break;
      case 1: w.timeSignature(d.timeSignature); break;
      case 2: w.integer(d.keySignature); break;
      case 3: w.integer(d.tempo); break;
      case 4: w.integer(d.pickupTicks); break;
      default:
        w.open('[');
        for (const Track& t : d.tracks) {
          w.element();
          writeTrack(w, t);
        }
        // Later tracks go into the same array unchanged, right after those in `tracks`, which
        // keeps their stored order.
        if (d.laterTracks && d.laterTracks->is_array())
          for (const Json& t : *d.laterTracks) {
            w.element();
            w.value(t);
          }
        w.close(']');
    }
  });
  w.close('}');
}

void writeSavedAudio(Writer& w, const SavedAudio& a) {
  w.open('{');
  w.key("path");
  w.string(a.path);
  w.key("loopStart");
  // An unset loop point is written as null, which savedAudioFromJson reads back as not set.
  if (a.loopStart) w.number(*a.loopStart); else w.out += "null";
  w.key("loopEnd");
  if (a.loopEnd) w.number(*a.loopEnd); else w.out += "null";
  w.key("speed");
  w.number(a.speed);
  w.close('}');
}

// ---------------------------------------------------------------------------
// Reading. Each reader answers false when the value would break the program.

// A whole number within lo..hi (1.0 counts as 1).
bool readInt(J j, long long lo, long long hi, int& out) {
  // Sets `out` on success alone. The callers' bounds all fit an int, which the last cast depends
  // on.
  long long v;
  if (j.kind() == JsonTree::Kind::Integer) {
    v = j.integer();
  } else if (j.kind() == JsonTree::Kind::Unsigned) {
    std::uint64_t u = j.unsignedInteger();
    // Compared as unsigned before the cast, which could otherwise turn a huge value negative and
    // let it past the upper bound.
    if (u > static_cast<std::uint64_t>(hi)) return false;
    v = static_cast<long long>(u);
  } else if (j.kind() == JsonTree::Kind::Float) {
    // The range is tested before the cast, because converting a double outside the target range is
    // undefined.
    double d = j.number();
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
      return false;
    v = static_cast<long long>(d);
  } else {
    return false;
  }
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool readBool(J j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.boolean();
  return true;
}

bool readText(J j, std::string& out) {
  if (!j.is_string()) return false;
  out = std::string(j.text());
  return true;
}

bool readTimeSignature(J j, TimeSignature& out) {
  if (!j.is_array() || j.size() != 2) return false;
  auto unit = ++j.begin();
  // Up to 32 beats, and a unit that is one of `durations`: 6/8 passes, 6/12 does not.
  return readInt(*j.begin(), 1, 32, out.beats) && readInt(*unit, 1, 32, out.unit) && isDuration(out.unit);
}

// Within this unnamed namespace these hide the qb constants of the same name, so a new tempo range
// must be set in both places.
constexpr int kMinTempo = 20, kMaxTempo = 400;

// The members of a record as read, in the order the writer will give them:
// unknown ones with their values, known ones that are written as placeholders
// (null, or the held members of a nested record). Known members that are not
// written are left out and written ones that were missing are slotted in, so
// that what is held after a load equals what is held after the next save.
template <std::size_t N>
Extra heldMembers(J record, const std::array<std::string_view, N>& keys, unsigned present, int subKey = -1,
                  const Json* sub = nullptr, int subKey2 = -1, const Json* sub2 = nullptr) {
  // A named copy, because the items from memberOrder point into it during the loop.
  const Json obj = record.toJson();
  // A note read with string, x and fret is held as string: null, x with its value, fret: null,
  // tech: null. The nulls just mark places; the values live in the Note.
  auto held = std::make_shared<Json>(Json::object());
  for (const MemberItem& item : memberOrder(keys, present, obj)) {
    if (item.known < 0)
      (*held)[*item.key] = *item.value;
    else if (item.known == subKey && sub)
      (*held)[std::string(keys[static_cast<std::size_t>(item.known)])] = *sub;
    else if (item.known == subKey2 && sub2)
      (*held)[std::string(keys[static_cast<std::size_t>(item.known)])] = *sub2;
    else
      (*held)[std::string(keys[static_cast<std::size_t>(item.known)])] = nullptr;
  }
  return held;
}

bool readNote(J j, int stringCount, Note& n) {
  if (!j.is_object()) return false;
  bool hasString = false, hasFret = false, unknown = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    J v = it.value();
    int k = keyIndex(kNoteKeys, it.key());
    if (k >= 3 && v.is_null()) continue;  // an optional member written as null is absent
    switch (k) {
      case 0:
        // The tuning's string count bounds the index, so later code may use it on `strings`
        // directly.
        if (!readInt(v, 0, stringCount - 1, n.string)) return false;
        hasString = true;
        break;
      case 1:
        if (!readInt(v, 0, 24, n.fret)) return false;
        hasFret = true;
        break;
      case 2:
        if (v.is_null()) break;
        if (!v.is_array()) return false;
        n.tech.clear();
        for (J t : v) {
          if (!t.is_string()) return false;
          n.tech.emplace_back(t.text());
        }
        // Names this version doesn't know stay on the note and are written back.
        if (!std::is_sorted(n.tech.begin(), n.tech.end()) ||
            std::adjacent_find(n.tech.begin(), n.tech.end()) != n.tech.end())
          n.tech = sortedUnique(std::move(n.tech));
        break;
      case 3:
        if (!readBool(v, n.tied)) return false;
        break;
      case 4:
        // Leaves 1, 2, 4, 6 and 8. The 4 is stored as 0 below, so a note that spells out the full
        // step has the same `bend` as one that omits it.
        if (!readInt(v, 1, 8, n.bend) || n.bend == 3 || n.bend == 5 || n.bend == 7) return false;
        if (n.bend == 4) n.bend = 0;  // a full step is the default
        break;
      case 5:
        if (!readBool(v, n.respell)) return false;
        break;
      case 6:
        if (!readInt(v, 1, 4, n.lf)) return false;
        break;
      case 7:
        if (!readText(v, n.rf) || n.rf.size() != 1 || std::string_view("pimac").find(n.rf[0]) == std::string_view::npos)
          return false;
        break;
      default: unknown = true;
    }
  }
  // tech may be missing and then stays empty; string and fret have to be given.
  if (!hasString || !hasFret) return false;
  // Comes after the loop because presentMembers needs the final fields.
  if (unknown) n.extra = heldMembers(j, kNoteKeys, presentMembers(n));
  return true;
}

// Reads the optional time, key and tempo of a section or change; k is the index
// of "timeSignature" in its key list.
template <class Mark>
bool readSignatures(int k, J v, Mark& m) {
  // A null leaves the optional unset, so it counts as absent and is not written back.
  if (v.is_null()) return true;
  switch (k) {
    case 0: {
      TimeSignature t;
      if (!readTimeSignature(v, t)) return false;
      m.timeSignature = t;
      return true;
    }
    case 1: {
      int key;
      if (!readInt(v, -7, 7, key)) return false;
      m.keySignature = key;
      return true;
    }
    default: {
      int tempo;
      if (!readInt(v, kMinTempo, kMaxTempo, tempo)) return false;
      m.tempo = tempo;
      return true;
    }
  }
}

bool readSection(J j, SectionMark& s, Extra& held) {
  if (!j.is_object()) return false;
  bool hasLabel = false, unknown = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    J v = it.value();
    int k = keyIndex(kSectionKeys, it.key());
    switch (k) {
      case 0:
        if (!readText(v, s.label)) return false;
        // A label of blanks alone is refused like a missing one.
        hasLabel = s.label.find_first_not_of(" \t\r\n") != std::string::npos;
        if (!hasLabel) return false;
        break;
      case 1:
        if (!v.is_null() && !readBool(v, s.newLine)) return false;
        break;
      case 2:
      case 3:
      case 4:
        // Subtracting 2 turns positions 2 to 4 of kSectionKeys into the 0 to 2 that readSignatures
        // expects.
        if (!readSignatures(k - 2, v, s)) return false;
        break;
      default: unknown = true;
    }
  }
  if (!hasLabel) return false;
  // Handed out through `held`, as the mark itself has nowhere to keep it.
  if (unknown) held = heldMembers(j, kSectionKeys, presentMembers(s));
  return true;
}

bool readChange(J j, ChangeMark& c, Extra& held) {
  if (!j.is_object()) return false;
  bool unknown = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    int k = keyIndex(kChangeKeys, it.key());
    if (k < 0)
      unknown = true;
    else if (!readSignatures(k, it.value(), c))
      return false;
  }
  if (unknown) held = heldMembers(j, kChangeKeys, presentMembers(c));
  return true;
}

bool readMarks(J j, Marks& m) {
  if (!j.is_object()) return false;
  bool unknown = false;
  Extra sectionHeld, changeHeld;
  for (auto it = j.begin(); it != j.end(); ++it) {
    J v = it.value();
    int k = keyIndex(kMarksKeys, it.key());
    // A known member written as null is treated as absent, while an unknown one with a null still
    // counts as unknown and is kept.
    if (k >= 0 && v.is_null()) continue;
    switch (k) {
      case 0: {
        SectionMark s;
        if (!readSection(v, s, sectionHeld)) return false;
        m.section = std::move(s);
        break;
      }
      case 1: {
        ChangeMark c;
        if (!readChange(v, c, changeHeld)) return false;
        // A change without a value means nothing.
        if (c.empty())
          m.change.reset();
        else
          m.change = c;
        break;
      }
      case 2:
        if (!readBool(v, m.repeatStart)) return false;
        break;
      case 3:
        if (!readInt(v, 2, 99, m.repeatEnd)) return false;
        break;
      case 4:
        if (!readText(v, m.ending) || (m.ending != "first" && m.ending != "last")) return false;
        break;
      default: unknown = true;
    }
  }
  // The marks record needs an `extra` even when just a nested record had unknown members, since
  // that is where they are held. What a change held goes with it when the change was empty and has
  // been reset.
  if (unknown || sectionHeld || (changeHeld && m.change))
    m.extra = heldMembers(j, kMarksKeys, presentMembers(m), 0, sectionHeld.get(), 1,
                          m.change ? changeHeld.get() : nullptr);
  return true;
}

bool readEntry(J j, int stringCount, Entry& e) {
  if (!j.is_object()) return false;
  bool hasNotes = false, hasDuration = false, unknown = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    J v = it.value();
    int k = keyIndex(kEntryKeys, it.key());
    // A null notes or duration is not skipped: both are required, and their cases below refuse it.
    if (k >= 2 && v.is_null()) continue;
    switch (k) {
      case 0:
        if (!v.is_array()) return false;
        e.notes.clear();
        e.notes.reserve(v.size());
        for (J n : v) {
          // Read in place in the vector; on failure the half-read note goes with the refused file.
          e.notes.emplace_back();
          if (!readNote(n, stringCount, e.notes.back())) return false;
        }
        hasNotes = true;
        break;
      case 1:
        if (!readInt(v, 1, 32, e.duration) || !isDuration(e.duration)) return false;
        hasDuration = true;
        break;
      case 2:
        if (!readBool(v, e.dotted)) return false;
        break;
      case 3:
        if (!readBool(v, e.triplet)) return false;
        break;
      case 4:
        if (!readInt(v, 1, 7, e.tuplet) || !isTupletField(e.tuplet)) return false;
        break;
      case 5:
        if (!readInt(v, 1, 2, e.barRepeat)) return false;
        break;
      case 6: {
        Marks m;
        if (!readMarks(v, m)) return false;
        // An empty record means nothing, unless it holds members for a later version.
        if (!m.empty() || m.extra) e.marks = std::move(m);
        break;
      }
      default: unknown = true;
    }
  }
  if (!hasNotes || !hasDuration) return false;
  // A group of 3 and another tuplet size exclude each other. In the same way a bar-repeat sign
  // stands in place of notes, so both together are refused.
  if (e.triplet && e.tuplet != 0) return false;
  if (e.barRepeat != 0 && !e.notes.empty()) return false;
  auto byString = [](const Note& a, const Note& b) { return a.string < b.string; };
  if (!std::is_sorted(e.notes.begin(), e.notes.end(), byString))
    std::stable_sort(e.notes.begin(), e.notes.end(), byString);
  // Sorting has put equal strings side by side, so comparing neighbours finds two notes on one
  // string.
  for (std::size_t i = 1; i < e.notes.size(); ++i)
    if (e.notes[i].string == e.notes[i - 1].string) return false;
  if (unknown) e.extra = heldMembers(j, kEntryKeys, presentMembers(e));
  return true;
}

// An exact, case-sensitive match. A family missing from this list makes readTuning refuse, so a
// new one must be added here before files with it can load.
bool isFamily(const std::string& name) {
  static const char* const names[] = {"Bass EADG", "Bass BEADG",   "Bass EADGC", "Bass BEADGC",
                                      "Guitar 6",  "Guitar 7 (B)", "8-string"};
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

bool readTuning(J j, Tuning& t) {
  if (!j.is_object()) return false;
  // Collects one bit per known member met, and all five are required: 1 + 2 + 4 + 8 + 16 = 31.
  unsigned found = 0;
  bool unknown = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    J v = it.value();
    int k = keyIndex(kTuningKeys, it.key());
    switch (k) {
      case 0:
        if (!readText(v, t.id)) return false;
        break;
      case 1:
        if (!readText(v, t.name)) return false;
        break;
      case 2:
        if (!readText(v, t.instrument) || (t.instrument != "bass" && t.instrument != "guitar")) return false;
        break;
      case 3:
        if (!readText(v, t.family) || !isFamily(t.family)) return false;
        break;
      case 4:
        if (!v.is_array() || v.size() < 4) return false;
        t.strings.clear();
        for (J s : v) {
          if (!s.is_object()) return false;
          StringDef def;
          bool slot = false, pitch = false, other = false;
          for (auto m = s.begin(); m != s.end(); ++m) {
            int sk = keyIndex(kStringKeys, m.key());
            if (sk == 0) {
              if (!readText(m.value(), def.slot)) return false;
              slot = true;
            } else if (sk == 1) {
              if (!readInt(m.value(), 0, 127, def.pitch)) return false;
              pitch = true;
            } else {
              other = true;
            }
          }
          if (!slot || !pitch) return false;
          // Strictly rising, so comparing with the string before is enough.
          if (!t.strings.empty() && def.pitch <= t.strings.back().pitch) return false;
          // Slots must be distinct because strings are found by slot when a tuning changes.
          for (const StringDef& before : t.strings)
            if (before.slot == def.slot) return false;
          if (other) def.extra = heldMembers(s, kStringKeys, 3u);
          t.strings.push_back(std::move(def));
        }
        break;
      default: unknown = true;
    }
    if (k >= 0) found |= 1u << k;
  }
  if (found != 31u) return false;
  if (unknown) t.extra = heldMembers(j, kTuningKeys, 31u);
  return true;
}

bool readTrack(J j, Track& t) {
  // The tuning first: notes are checked against its strings.
  auto tuning = j.find("tuning");
  if (tuning == j.end() || !readTuning(tuning.value(), t.tuning)) return false;
  const int stringCount = static_cast<int>(t.tuning.strings.size());
  unsigned found = 0;
  bool unknown = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    J v = it.value();
    int k = keyIndex(kTrackKeys, it.key());
    switch (k) {
      case 0:
        if (!readText(v, t.name)) return false;
        break;
      // Already read above; its bit in `found` is still set after the switch.
      case 1: break;
      case 2:
        if (!readInt(v, 0, 23, t.capo)) return false;
        break;
      case 3: {
        // Relies on structurallySound having checked that entries is an array. The vector has its
        // full size up front, so each entry is read in place and then moved into the chunked list.
        std::vector<Entry> entries(v.size());
        std::size_t i = 0;
        for (J e : v)
          if (!readEntry(e, stringCount, entries[i++])) return false;
        t.entries.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
        break;
      }
      default: unknown = true;
    }
    if (k >= 0) found |= 1u << k;
  }
  if (found != 15u) return false;
  if (unknown) t.extra = heldMembers(j, kTrackKeys, 15u);
  return true;
}

// The structural test every file must pass before anything else is read.
bool structurallySound(J doc) {
  // Looks at all tracks, including later ones that readDocument keeps as JSON without reading.
  // readDocument and readTrack lean on it for a non-empty tracks array and for entries being an
  // array.
  if (!doc.is_object()) return false;
  auto ts = doc.find("timeSignature"), key = doc.find("keySignature"), tempo = doc.find("tempo"),
       tracks = doc.find("tracks");
  if (ts == doc.end() || !ts.value().is_array()) return false;
  if (key == doc.end() || !key.value().is_number()) return false;
  if (tempo == doc.end() || !tempo.value().is_number()) return false;
  if (tracks == doc.end() || !tracks.value().is_array() || tracks.value().empty()) return false;
  for (J track : tracks.value()) {
    if (!track.is_object()) return false;
    auto entries = track.find("entries"), tuning = track.find("tuning");
    if (entries == track.end() || !entries.value().is_array()) return false;
    if (tuning == track.end() || !tuning.value().is_object()) return false;
    auto strings = tuning.value().find("strings");
    if (strings == tuning.value().end() || !strings.value().is_array() || strings.value().size() < 4) return false;
  }
  return true;
}

// The longest bar there can be (32 whole notes): a pickup is always shorter.
constexpr long long kMaxPickupTicks = 32LL * kTicksPerWhole;

bool readDocument(J j, double fileVersion, Document& d) {
  bool unknown = false;
  std::optional<J> tracks;
  for (auto it = j.begin(); it != j.end(); ++it) {
    J v = it.value();
    int k = keyIndex(kDocKeys, it.key());
    switch (k) {
      case 0:
        // Nothing reads the document's own version: an odd one is no reason to refuse the file.
        if (!readInt(v, INT32_MIN, INT32_MAX, d.version)) d.version = 1;
        break;
      case 1:
        if (!readTimeSignature(v, d.timeSignature)) return false;
        break;
      case 2:
        if (!readInt(v, -7, 7, d.keySignature)) return false;
        break;
      case 3:
        if (!readInt(v, kMinTempo, kMaxTempo, d.tempo)) return false;
        break;
      case 4: {
        if (v.is_null()) break;
        int pickup;
        // Version 1 counted the pickup in 1/384 of a whole note.
        long long limit = fileVersion < 2 ? (kMaxPickupTicks - 1) / 35 : kMaxPickupTicks - 1;
        if (!readInt(v, 0, limit, pickup)) return false;
        // 13440 / 384 = 35, so an old 96 becomes 3360. The old limit is 430079 / 35 = 12287, and
        // 12287 * 35 = 430045 stays below 430080.
        d.pickupTicks = fileVersion < 2 ? pickup * 35 : pickup;
        break;
      }
      case 5: tracks = v; break;
      default: unknown = true;
    }
  }
  if (!tracks) return false;
  // The first track alone becomes a Track; the rest stay JSON, so their contents cannot cause a
  // refusal here.
  d.tracks.assign(1, Track{});
  if (!readTrack(*tracks->begin(), d.tracks[0])) return false;
  if (tracks->size() > 1) {
    auto later = std::make_shared<Json>(Json::array());
    for (auto it = ++tracks->begin(); it != tracks->end(); ++it) later->push_back(it.value().toJson());
    d.laterTracks = std::move(later);
  }
  // 63u although pickupTicks may be missing from the file: the next save writes it, so its place
  // is held now.
  if (unknown) d.extra = heldMembers(j, kDocKeys, 63u);
  return true;
}

// Far beyond any Quillbar file, and small enough that no hostile file can make
// the reader, the writer or a comparison recurse deeply or run quadratic.
constexpr int kMaxDepth = 64;
constexpr std::uint32_t kMaxObjectMembers = 4096;

DocumentFile refuse(const char* message) {
  DocumentFile result;
  result.message = message;
  return result;
}

DocumentFile parse(std::string_view text) {
  JsonTree tree;
  if (!tree.parse(text, kMaxDepth, kMaxObjectMembers)) return refuse(kNotQuillbarFile);
  J root = tree.root();
  if (!root.is_object()) return refuse(kNotQuillbarFile);
  // The order of these checks picks the message: format tag, then version, then the shape of the
  // document.
  auto format = root.find("format");
  if (format == root.end() || !format.value().is_string() || format.value().text() != documentFileTag)
    return refuse(kNotQuillbarFile);
  // A missing or non-numeric version gets the same message as one that is too high. Lower ones
  // pass, and readDocument converts the pickup of those below 2.
  auto version = root.find("version");
  if (version == root.end() || !version.value().is_number() || !(version.value().number() <= documentFileVersion))
    return refuse(kNewerQuillbarFile);
  auto doc = root.find("doc");
  if (doc == root.end() || !structurallySound(doc.value())) return refuse(kDamagedQuillbarFile);

  DocumentFile result;
  if (!readDocument(doc.value(), version.value().number(), result.doc)) return refuse(kDamagedQuillbarFile);
  auto audio = root.find("audio");
  // Unreadable audio gives none and does not refuse the document.
  if (audio != root.end()) result.audio = savedAudioFromJson(audio.value().toJson());
  result.ok = true;
  return result;
}

}  // namespace

std::string formatDocumentFile(const Document& doc, const std::optional<SavedAudio>& audio) {
  Writer w;
  // A rough size to save regrowing; a longer text still fits.
  w.out.reserve(256 + 160 * (doc.tracks.empty() ? 0 : doc.tracks[0].entries.size()));
  w.open('{');
  w.key("format");
  w.string(documentFileTag);
  w.key("version");
  w.integer(documentFileVersion);
  w.key("doc");
  writeDocument(w, doc);
  if (audio) {
    w.key("audio");
    writeSavedAudio(w, *audio);
  }
  w.close('}');
  w.out += '\n';
  // A member of a local is not moved on return by itself, so the move avoids copying the text.
  return std::move(w.out);
}

// Gives the document record alone, without the format and version around it and without a final
// line break.
std::string formatDocumentJson(const Document& doc) {
  Writer w;
  writeDocument(w, doc);
  return std::move(w.out);
}

nlohmann::ordered_json documentJson(const Document& doc) {
  // Goes through the text, so members, order and omissions match the file. With exceptions off, a
  // failed parse gives a discarded value instead of a throw.
  return Json::parse(formatDocumentJson(doc), nullptr, false);
}

DocumentFile parseDocumentFile(std::string_view text) {
#if defined(__cpp_exceptions)
  // Turns an exception into an ordinary refusal, so callers see one kind of failure.
  try {
    return parse(text);
  } catch (...) {
    // Nothing above throws on any input; running out of memory is the one way left.
    return refuse(kNotQuillbarFile);
  }
#else
  return parse(text);
#endif
}

// All or nothing: a bad path, loop point or speed rejects the whole record, not just that member.
std::optional<SavedAudio> savedAudioFromJson(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  SavedAudio a;
  auto path = value.find("path");
  if (path == value.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) return std::nullopt;
  a.path = path->get<std::string>();
  // Returns false just for a bad value. Missing and null leave `out` unset, and 0 is a valid
  // point.
  auto loopPoint = [&](const char* key, std::optional<double>& out) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return true;  // not set
    if (!it->is_number()) return false;
    double d = it->get<double>();
    if (!std::isfinite(d) || d < 0) return false;
    out = d;
    return true;
  };
  if (!loopPoint("loopStart", a.loopStart) || !loopPoint("loopEnd", a.loopEnd)) return std::nullopt;
  auto speed = value.find("speed");
  if (speed == value.end() || !speed->is_number() || !std::isfinite(speed->get<double>())) return std::nullopt;
  a.speed = speed->get<double>();
  return a;
}

nlohmann::ordered_json savedAudioJson(const SavedAudio& audio) {
  Writer w;
  writeSavedAudio(w, audio);
  return Json::parse(w.out, nullptr, false);
}

}  // namespace qb
