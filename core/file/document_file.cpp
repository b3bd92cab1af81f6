#include "core/file/document_file.h"

#include "core/file/json_tree.h"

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
// Writing. Every member and element on its own line, two spaces per level.

class Writer {
 public:
  std::string out;

  Writer() = default;
  // Writing inside `depth` open lists and objects, none of them empty so far.
  explicit Writer(std::size_t depth) : empty_(depth, false) {}

  void open(char c) {
    out += c;
    empty_.push_back(true);
  }
  void close(char c) {
    bool wasEmpty = empty_.back();
    empty_.pop_back();
    if (!wasEmpty) newline();
    out += c;
  }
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
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void number(double d) {
    if (!std::isfinite(d)) {
      out += "null";  // JSON has no infinities
    } else if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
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
  std::vector<bool> empty_;
};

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
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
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

void Writer::value(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean:
      boolean(j.get<bool>());
      break;
    case Json::value_t::number_integer:
      integer(j.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, j.get<std::uint64_t>());
      out.append(buf, r.ptr);
      break;
    }
    case Json::value_t::number_float:
      number(j.get<double>());
      break;
    case Json::value_t::string:
      string(j.get_ref<const std::string&>());
      break;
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
    default:
      out += "null";
  }
}

// ---------------------------------------------------------------------------
// Records as field lists. Each record declares its members once, in the order
// a new record is written: the name, how to read it (false refuses the file),
// how to write it, and when it is written. The one list serves reader and writer.

struct Reading {
  int stringCount = 0;  // notes are checked against the track's strings
  double fileVersion = documentFileVersion;
  Extra nested;             // set by a nested record's reader: its held members
  std::optional<J> tracks;  // the document's tracks, read after its other members
};

template <class T>
struct Field {
  std::string_view name;
  bool required;  // refused without it; an optional member written as null is absent
  bool (*read)(J value, T& record, Reading& reading);
  void (*write)(Writer& w, const T& record, const Json* held);
  bool (*written)(const T& record) = nullptr;  // null: always written
};

template <class T, std::size_t N>
using Fields = std::array<Field<T>, N>;

template <class T, std::size_t N>
int fieldIndex(const Fields<T, N>& fields, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].name == name) return static_cast<int>(i);
  return -1;
}

// The members a record writes, as bits in the order of its field list.
template <class T, std::size_t N>
unsigned writtenMembers(const Fields<T, N>& fields, const T& record) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < N; ++i)
    if (!fields[i].written || fields[i].written(record)) mask |= 1u << i;
  return mask;
}

// Where each member of a record goes. Without held members (`extra`) the known
// ones come in their usual order. With them (the record as it was read, known
// members as placeholders) every member keeps its place, and a known member that
// was not there goes right after the nearest known member that usually precedes it.
struct MemberItem {
  int known;  // index in the field list, or -1 for a member this version doesn't know
  const std::string* key;
  const Json* value;  // the held value or placeholder; null for a member not held
};

template <class T, std::size_t N>
std::vector<MemberItem> memberOrder(const Fields<T, N>& fields, unsigned present, const Json& extra) {
  std::vector<MemberItem> order;
  unsigned seen = 0;
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    int k = fieldIndex(fields, it.key());
    if (k >= 0) {
      if ((seen >> k & 1u) || !(present >> k & 1u)) continue;
      seen |= 1u << k;
    }
    order.push_back(MemberItem{k, &it.key(), &it.value()});
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!(present >> i & 1u) || (seen >> i & 1u)) continue;
    std::size_t pos = order.size();
    bool after = false;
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

template <class T, std::size_t N>
void writeRecord(Writer& w, const T& record, const Fields<T, N>& fields, const Json* extra) {
  const unsigned present = writtenMembers(fields, record);
  w.open('{');
  if (extra == nullptr || !extra->is_object()) {
    for (std::size_t i = 0; i < N; ++i)
      if (present >> i & 1u) {
        w.key(fields[i].name);
        fields[i].write(w, record, nullptr);
      }
  } else {
    for (const MemberItem& item : memberOrder(fields, present, *extra)) {
      if (item.known < 0) {
        w.key(*item.key);
        w.value(*item.value);
      } else {
        const Field<T>& f = fields[static_cast<std::size_t>(item.known)];
        w.key(f.name);
        f.write(w, record, item.value);
      }
    }
  }
  w.close('}');
}

// A list of records, each with the members it holds for a later version, then
// any values kept as they were read (the tracks after the first).
template <class List, class T, std::size_t N>
void writeList(Writer& w, const List& records, const Fields<T, N>& fields, const Extra& keptAsRead = nullptr) {
  w.open('[');
  for (const T& record : records) {
    w.element();
    writeRecord(w, record, fields, record.extra.get());
  }
  if (keptAsRead && keptAsRead->is_array())
    for (const Json& value : *keptAsRead) {
      w.element();
      w.value(value);
    }
  w.close(']');
}

// The members of a record as read, in the order the writer will give them:
// unknown ones with their values, known ones that are written as placeholders
// (null, or the held members of a nested record). Known members that are not
// written are left out and written ones that were missing are slotted in, so
// that what is held after a load equals what is held after the next save.
template <class T, std::size_t N>
Extra heldMembers(J record, const Fields<T, N>& fields, unsigned present, const std::array<Extra, N>& nested) {
  const Json obj = record.toJson();
  auto held = std::make_shared<Json>(Json::object());
  for (const MemberItem& item : memberOrder(fields, present, obj)) {
    if (item.known < 0) {
      (*held)[*item.key] = *item.value;
      continue;
    }
    const auto k = static_cast<std::size_t>(item.known);
    (*held)[std::string(fields[k].name)] = nested[k] ? *nested[k] : Json(nullptr);
  }
  return held;
}

// Reads the members of one record; `held` gets the members to keep for the
// next save when there are any.
template <class T, std::size_t N>
bool readRecord(J j, T& record, const Fields<T, N>& fields, Reading& reading, Extra& held) {
  if (!j.is_object()) return false;
  unsigned found = 0;
  bool unknown = false;
  std::array<Extra, N> nested{};
  for (auto it = j.begin(); it != j.end(); ++it) {
    const int k = fieldIndex(fields, it.key());
    if (k < 0) {
      unknown = true;
      continue;
    }
    const Field<T>& f = fields[static_cast<std::size_t>(k)];
    J v = it.value();
    if (!f.required && v.is_null()) continue;
    reading.nested.reset();
    if (!f.read(v, record, reading)) return false;
    nested[static_cast<std::size_t>(k)] = std::move(reading.nested);
    found |= 1u << k;
  }
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].required && !(found >> i & 1u)) return false;
  const unsigned present = writtenMembers(fields, record);
  bool keep = unknown;
  for (std::size_t i = 0; i < N; ++i) keep = keep || (nested[i] && (present >> i & 1u));
  if (keep) held = heldMembers(j, fields, present, nested);
  return true;
}

// ---- member readers and writers shared by the field lists ----

// A whole number within lo..hi (1.0 counts as 1).
bool readInt(J j, long long lo, long long hi, int& out) {
  long long v;
  if (j.kind() == JsonTree::Kind::Integer) {
    v = j.integer();
  } else if (j.kind() == JsonTree::Kind::Unsigned) {
    std::uint64_t u = j.unsignedInteger();
    if (u > static_cast<std::uint64_t>(hi)) return false;
    v = static_cast<long long>(u);
  } else if (j.kind() == JsonTree::Kind::Float) {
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
  return readInt(*j.begin(), 1, kMaxTimeBeats, out.beats) && readInt(*unit, 1, 32, out.unit) && isDuration(out.unit);
}

template <class T, int T::*member, int lo, int hi>
bool intMember(J v, T& r, Reading&) {
  return readInt(v, lo, hi, r.*member);
}
template <class T, int T::*member>
void writeInt(Writer& w, const T& r, const Json*) {
  w.integer(r.*member);
}
template <class T, int T::*member>
bool nonZero(const T& r) {
  return r.*member != 0;
}

template <class T, bool T::*member>
bool flagMember(J v, T& r, Reading&) {
  return readBool(v, r.*member);
}
template <class T>
void writeTrue(Writer& w, const T&, const Json*) {
  w.boolean(true);
}
template <class T, bool T::*member>
bool isSet(const T& r) {
  return r.*member;
}

template <class T, std::string T::*member>
bool textMember(J v, T& r, Reading&) {
  return readText(v, r.*member);
}
template <class T, std::string T::*member>
void writeText(Writer& w, const T& r, const Json*) {
  w.string(r.*member);
}
template <class T, std::string T::*member>
bool nonEmpty(const T& r) {
  return !(r.*member).empty();
}

// The optional time, key and tempo a section or a change sets.
template <class T>
bool readTime(J v, T& r, Reading&) {
  TimeSignature t;
  if (!readTimeSignature(v, t)) return false;
  r.timeSignature = t;
  return true;
}
template <class T, std::optional<int> T::*member, int lo, int hi>
bool optionalInt(J v, T& r, Reading&) {
  int value;
  if (!readInt(v, lo, hi, value)) return false;
  r.*member = value;
  return true;
}
template <class T>
void writeTime(Writer& w, const T& r, const Json*) {
  w.timeSignature(*r.timeSignature);
}
template <class T, std::optional<int> T::*member>
void writeOptionalInt(Writer& w, const T& r, const Json*) {
  w.integer(*(r.*member));
}
template <auto member, class T>
bool hasValue(const T& r) {
  return (r.*member).has_value();
}

template <class T>
constexpr std::array<Field<T>, 3> signatureFields{{
    {"timeSignature", false, readTime<T>, writeTime<T>, hasValue<&T::timeSignature>},
    {"keySignature", false, optionalInt<T, &T::keySignature, -kMaxKeySignature, kMaxKeySignature>,
     writeOptionalInt<T, &T::keySignature>, hasValue<&T::keySignature>},
    {"tempo", false, optionalInt<T, &T::tempo, kMinTempo, kMaxTempo>, writeOptionalInt<T, &T::tempo>,
     hasValue<&T::tempo>},
}};

// ---- the records ----

const Fields<SectionMark, 5> kSectionFields{{
    {"label", true,
     [](J v, SectionMark& s, Reading&) {
       return readText(v, s.label) && s.label.find_first_not_of(" \t\r\n") != std::string::npos;
     },
     writeText<SectionMark, &SectionMark::label>},
    {"newLine", false, flagMember<SectionMark, &SectionMark::newLine>,
     [](Writer& w, const SectionMark& s, const Json*) { w.boolean(s.newLine); }},
    signatureFields<SectionMark>[0],
    signatureFields<SectionMark>[1],
    signatureFields<SectionMark>[2],
}};

const Fields<ChangeMark, 3>& kChangeFields = signatureFields<ChangeMark>;

const Fields<Marks, 5> kMarksFields{{
    {"section", false,
     [](J v, Marks& m, Reading& r) {
       SectionMark s;
       Extra held;
       if (!readRecord(v, s, kSectionFields, r, held)) return false;
       m.section = std::move(s);
       r.nested = std::move(held);
       return true;
     },
     [](Writer& w, const Marks& m, const Json* held) { writeRecord(w, *m.section, kSectionFields, held); },
     hasValue<&Marks::section>},
    {"change", false,
     [](J v, Marks& m, Reading& r) {
       ChangeMark c;
       Extra held;
       if (!readRecord(v, c, kChangeFields, r, held)) return false;
       // A change without a value means nothing.
       if (c.empty())
         m.change.reset();
       else
         m.change = c;
       r.nested = std::move(held);
       return true;
     },
     [](Writer& w, const Marks& m, const Json* held) { writeRecord(w, *m.change, kChangeFields, held); },
     hasValue<&Marks::change>},
    {"repeatStart", false, flagMember<Marks, &Marks::repeatStart>, writeTrue<Marks>, isSet<Marks, &Marks::repeatStart>},
    {"repeatEnd", false, intMember<Marks, &Marks::repeatEnd, kMinRepeatCount, kMaxRepeatCount>,
     writeInt<Marks, &Marks::repeatEnd>, nonZero<Marks, &Marks::repeatEnd>},
    {"ending", false,
     [](J v, Marks& m, Reading&) { return readText(v, m.ending) && (m.ending == "first" || m.ending == "last"); },
     writeText<Marks, &Marks::ending>, nonEmpty<Marks, &Marks::ending>},
}};

const Fields<Note, 8> kNoteFields{{
    {"string", true, [](J v, Note& n, Reading& r) { return readInt(v, 0, r.stringCount - 1, n.string); },
     writeInt<Note, &Note::string>},
    {"fret", true, intMember<Note, &Note::fret, 0, kMaxFret>, writeInt<Note, &Note::fret>},
    {"tech", false,
     [](J v, Note& n, Reading&) {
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
       return true;
     },
     [](Writer& w, const Note& n, const Json*) {
       w.open('[');
       for (const std::string& t : n.tech) {
         w.element();
         w.string(t);
       }
       w.close(']');
     }},
    {"tied", false, flagMember<Note, &Note::tied>, writeTrue<Note>, isSet<Note, &Note::tied>},
    {"bend", false,
     [](J v, Note& n, Reading&) {
       if (!readInt(v, 1, 8, n.bend) || n.bend == 3 || n.bend == 5 || n.bend == 7) return false;
       if (n.bend == 4) n.bend = 0;  // a full step is the default
       return true;
     },
     writeInt<Note, &Note::bend>, nonZero<Note, &Note::bend>},
    {"respell", false, flagMember<Note, &Note::respell>, writeTrue<Note>, isSet<Note, &Note::respell>},
    {"lf", false, intMember<Note, &Note::lf, 1, kMaxFinger>, writeInt<Note, &Note::lf>, nonZero<Note, &Note::lf>},
    {"rf", false,
     [](J v, Note& n, Reading&) {
       return readText(v, n.rf) && n.rf.size() == 1 && kPluckingFingers.find(n.rf[0]) != std::string_view::npos;
     },
     writeText<Note, &Note::rf>, nonEmpty<Note, &Note::rf>},
}};

const Fields<Entry, 7> kEntryFields{{
    {"notes", true,
     [](J v, Entry& e, Reading& r) {
       if (!v.is_array()) return false;
       e.notes.clear();
       e.notes.reserve(v.size());
       for (J n : v) {
         Note& note = e.notes.emplace_back();
         if (!readRecord(n, note, kNoteFields, r, note.extra)) return false;
       }
       return true;
     },
     [](Writer& w, const Entry& e, const Json*) { writeList(w, e.notes, kNoteFields); }},
    {"duration", true, [](J v, Entry& e, Reading&) { return readInt(v, 1, 32, e.duration) && isDuration(e.duration); },
     writeInt<Entry, &Entry::duration>},
    {"dotted", false, flagMember<Entry, &Entry::dotted>, writeTrue<Entry>, isSet<Entry, &Entry::dotted>},
    {"triplet", false, flagMember<Entry, &Entry::triplet>, writeTrue<Entry>, isSet<Entry, &Entry::triplet>},
    {"tuplet", false, [](J v, Entry& e, Reading&) { return readInt(v, 1, 7, e.tuplet) && isTupletField(e.tuplet); },
     writeInt<Entry, &Entry::tuplet>, nonZero<Entry, &Entry::tuplet>},
    {"barRepeat", false, intMember<Entry, &Entry::barRepeat, 1, kMaxBarRepeat>, writeInt<Entry, &Entry::barRepeat>,
     nonZero<Entry, &Entry::barRepeat>},
    {"marks", false,
     [](J v, Entry& e, Reading& r) {
       Marks m;
       if (!readRecord(v, m, kMarksFields, r, m.extra)) return false;
       // An empty record means nothing, unless it holds members for a later version.
       if (!m.empty() || m.extra) e.marks = std::move(m);
       return true;
     },
     [](Writer& w, const Entry& e, const Json*) { writeRecord(w, *e.marks, kMarksFields, e.marks->extra.get()); },
     hasValue<&Entry::marks>},
}};

// What the field list cannot say about an entry: how its members go together.
bool entryHolds(Entry& e) {
  if (e.triplet && e.tuplet != 0) return false;
  if (e.barRepeat != 0 && !e.notes.empty()) return false;
  auto byString = [](const Note& a, const Note& b) { return a.string < b.string; };
  if (!std::is_sorted(e.notes.begin(), e.notes.end(), byString))
    std::stable_sort(e.notes.begin(), e.notes.end(), byString);
  for (std::size_t i = 1; i < e.notes.size(); ++i)
    if (e.notes[i].string == e.notes[i - 1].string) return false;
  return true;
}

const Fields<StringDef, 2> kStringFields{{
    {"slot", true, textMember<StringDef, &StringDef::slot>, writeText<StringDef, &StringDef::slot>},
    {"pitch", true, intMember<StringDef, &StringDef::pitch, 0, 127>, writeInt<StringDef, &StringDef::pitch>},
}};

const Fields<Tuning, 5> kTuningFields{{
    {"id", true, textMember<Tuning, &Tuning::id>, writeText<Tuning, &Tuning::id>},
    {"name", true, textMember<Tuning, &Tuning::name>, writeText<Tuning, &Tuning::name>},
    {"instrument", true,
     [](J v, Tuning& t, Reading&) {
       return readText(v, t.instrument) && (t.instrument == "bass" || t.instrument == "guitar");
     },
     writeText<Tuning, &Tuning::instrument>},
    {"family", true, [](J v, Tuning& t, Reading&) { return readText(v, t.family) && isTuningFamily(t.family); },
     writeText<Tuning, &Tuning::family>},
    {"strings", true,
     [](J v, Tuning& t, Reading& r) {
       if (!v.is_array() || v.size() < 4) return false;
       t.strings.clear();
       for (J s : v) {
         StringDef def;
         if (!readRecord(s, def, kStringFields, r, def.extra)) return false;
         if (!t.strings.empty() && def.pitch <= t.strings.back().pitch) return false;
         for (const StringDef& before : t.strings)
           if (before.slot == def.slot) return false;
         t.strings.push_back(std::move(def));
       }
       return true;
     },
     [](Writer& w, const Tuning& t, const Json*) { writeList(w, t.strings, kStringFields); }},
}};

const Fields<Track, 4> kTrackFields{{
    {"name", true, textMember<Track, &Track::name>, writeText<Track, &Track::name>},
    // Read ahead of the other members (see readTrack).
    {"tuning", true, [](J, Track&, Reading&) { return true; },
     [](Writer& w, const Track& t, const Json*) { writeRecord(w, t.tuning, kTuningFields, t.tuning.extra.get()); }},
    {"capo", true, intMember<Track, &Track::capo, 0, kMaxCapo>, writeInt<Track, &Track::capo>},
    {"entries", true,
     [](J v, Track& t, Reading& r) {
       std::vector<Entry> entries(v.size());
       std::size_t i = 0;
       for (J e : v) {
         Entry& entry = entries[i++];
         if (!readRecord(e, entry, kEntryFields, r, entry.extra) || !entryHolds(entry)) return false;
       }
       t.entries.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
       return true;
     },
     [](Writer& w, const Track& t, const Json*) { writeList(w, t.entries, kEntryFields); }},
}};

// The longest bar there can be (32 whole notes): a pickup is always shorter.
constexpr long long kMaxPickupTicks = 32LL * kTicksPerWhole;

const Fields<Document, 6> kDocumentFields{{
    {"version", false,
     [](J v, Document& d, Reading&) {
       // Nothing reads the document's own version: an odd one is no reason to refuse the file.
       if (!readInt(v, INT32_MIN, INT32_MAX, d.version)) d.version = 1;
       return true;
     },
     writeInt<Document, &Document::version>},
    {"timeSignature", true, [](J v, Document& d, Reading&) { return readTimeSignature(v, d.timeSignature); },
     [](Writer& w, const Document& d, const Json*) { w.timeSignature(d.timeSignature); }},
    {"keySignature", true, intMember<Document, &Document::keySignature, -kMaxKeySignature, kMaxKeySignature>,
     writeInt<Document, &Document::keySignature>},
    {"tempo", true, intMember<Document, &Document::tempo, kMinTempo, kMaxTempo>, writeInt<Document, &Document::tempo>},
    {"pickupTicks", false,
     [](J v, Document& d, Reading& r) {
       // Version 1 counted the pickup in 1/384 of a whole note.
       const bool v1 = r.fileVersion < 2;
       int pickup;
       if (!readInt(v, 0, v1 ? (kMaxPickupTicks - 1) / 35 : kMaxPickupTicks - 1, pickup)) return false;
       d.pickupTicks = v1 ? pickup * 35 : pickup;
       return true;
     },
     writeInt<Document, &Document::pickupTicks>},
    {"tracks", true,
     [](J v, Document&, Reading& r) {
       r.tracks = v;
       return true;
     },
     [](Writer& w, const Document& d, const Json*) { writeList(w, d.tracks, kTrackFields, d.laterTracks); }},
}};

void writeDocument(Writer& w, const Document& d) { writeRecord(w, d, kDocumentFields, d.extra.get()); }

void writeSavedAudio(Writer& w, const SavedAudio& a) {
  w.open('{');
  w.key("path");
  w.string(a.path);
  w.key("loopStart");
  if (a.loopStart)
    w.number(*a.loopStart);
  else
    w.out += "null";
  w.key("loopEnd");
  if (a.loopEnd)
    w.number(*a.loopEnd);
  else
    w.out += "null";
  w.key("speed");
  w.number(a.speed);
  w.close('}');
}

// ---------------------------------------------------------------------------
// Reading.

// The structural test every file must pass before anything else is read.
bool structurallySound(J doc) {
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

bool readTrack(J j, Track& t) {
  // The tuning first: notes are checked against its strings.
  Reading r;
  auto tuning = j.find("tuning");
  if (tuning == j.end() || !readRecord(tuning.value(), t.tuning, kTuningFields, r, t.tuning.extra)) return false;
  r.stringCount = static_cast<int>(t.tuning.strings.size());
  return readRecord(j, t, kTrackFields, r, t.extra);
}

bool readDocument(J j, double fileVersion, Document& d) {
  Reading r;
  r.fileVersion = fileVersion;
  if (!readRecord(j, d, kDocumentFields, r, d.extra) || !r.tracks) return false;
  d.tracks.assign(1, Track{});
  if (!readTrack(*r.tracks->begin(), d.tracks[0])) return false;
  if (r.tracks->size() > 1) {
    auto later = std::make_shared<Json>(Json::array());
    for (auto it = ++r.tracks->begin(); it != r.tracks->end(); ++it) later->push_back(it.value().toJson());
    d.laterTracks = std::move(later);
  }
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
  auto format = root.find("format");
  if (format == root.end() || !format.value().is_string() || format.value().text() != documentFileTag)
    return refuse(kNotQuillbarFile);
  auto version = root.find("version");
  if (version == root.end() || !version.value().is_number() || !(version.value().number() <= documentFileVersion))
    return refuse(kNewerQuillbarFile);
  auto doc = root.find("doc");
  if (doc == root.end() || !structurallySound(doc.value())) return refuse(kDamagedQuillbarFile);

  DocumentFile result;
  if (!readDocument(doc.value(), version.value().number(), result.doc)) return refuse(kDamagedQuillbarFile);
  auto audio = root.find("audio");
  if (audio != root.end()) result.audio = savedAudioFromJson(audio.value().toJson());
  result.ok = true;
  return result;
}

}  // namespace

std::string formatEntryElements(std::span<const Entry> entries) {
  Writer w(5);  // inside the document, its tracks, the first track and its entries
  for (const Entry& e : entries) {
    w.element();
    writeRecord(w, e, kEntryFields, e.extra.get());
  }
  return std::move(w.out);
}

std::string formatDocumentFile(const Document& doc, const std::optional<SavedAudio>& audio) {
  Writer w;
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
  return std::move(w.out);
}

std::string formatJsonString(std::string_view s) {
  Writer w;
  w.out.reserve(s.size() + s.size() / 8 + 2);
  w.string(s);
  return std::move(w.out);
}

std::string formatDocumentJson(const Document& doc) {
  Writer w;
  writeDocument(w, doc);
  return std::move(w.out);
}

nlohmann::ordered_json documentJson(const Document& doc) {
  return Json::parse(formatDocumentJson(doc), nullptr, false);
}

DocumentFile parseDocumentFile(std::string_view text) {
#if defined(__cpp_exceptions)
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

std::optional<SavedAudio> savedAudioFromJson(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  SavedAudio a;
  auto path = value.find("path");
  if (path == value.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) return std::nullopt;
  a.path = path->get<std::string>();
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
