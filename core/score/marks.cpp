/*
 * Edits the bar-level marks kept on the entries of the first track and turns typed text into
 * values for them. The caller lays the document out first; bar numbers are then resolved to
 * entries through entryBar and firstEntry. Repeat and ending edits go through markBar and
 * clearBarMark, which finish with tidy so that emptied records don't stay behind. Refusals come
 * back as a notice with ok false, before the document has been touched. The layout is not
 * refreshed by an edit, so after an inserted sign or a changed time signature the caller needs a
 * new one. The text readers at the end touch no document.
 */
#include "core/score/marks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qb {

namespace {

// Drops records that lost their last key. Unknown stored members keep a record alive.
void tidy(std::optional<Marks>& marks) {
  if (!marks) return;
  // The inner record is dropped first, so that marks->empty() is asked only after an empty change
  // is gone.
  if (marks->change && marks->change->empty()) marks->change.reset();
  if (marks->empty() && !marks->extra) marks.reset();
}

// Puts one key back to the value that stands for "not set": an empty optional, false, 0 or an
// empty string. The record itself may be left with nothing in it, so the caller follows up with
// tidy.
void clearKey(Marks& m, MarkKey key) {
  switch (key) {
    case MarkKey::Section:
      m.section.reset();
      break;
    case MarkKey::Change:
      m.change.reset();
      break;
    case MarkKey::RepeatStart:
      m.repeatStart = false;
      break;
    case MarkKey::RepeatEnd:
      m.repeatEnd = 0;
      break;
    case MarkKey::Ending:
      m.ending.clear();
      break;
  }
}

}  // namespace

std::optional<BarRange> targetBars(const Document& doc, const BarLayout& layout, int cursor,
                                   std::optional<std::pair<int, int>> selection) {
  const int n = static_cast<int>(doc.tracks[0].entries.size());
  // A layout made for a different number of entries is refused, because the lookups below index
  // entryBar with positions clamped to n.
  if (n == 0 || static_cast<int>(layout.entryBar.size()) != n) return std::nullopt;
  auto barOf = [&](int entry) { return layout.entryBar[static_cast<std::size_t>(std::clamp(entry, 0, n - 1))]; };
  // The selection's end is exclusive: {2, 5} covers entries 2 to 4, so the last bar is that of
  // entry 4. An empty or reversed selection falls through to the cursor.
  if (selection && selection->first < selection->second)
    return BarRange{barOf(selection->first), barOf(selection->second - 1)};
  // The entry before the cursor picks the bar. With 5 entries, cursor 5 gives entry 4, and cursor
  // 0 gives -1, which the clamp turns into entry 0.
  return BarRange{barOf(cursor - 1), barOf(cursor - 1)};
}

std::optional<int> firstEntryOfBar(const BarLayout& layout, int index) {
  if (index < 0 || index >= static_cast<int>(layout.entryBar.size())) return std::nullopt;
  return layout.bars[static_cast<std::size_t>(layout.entryBar[static_cast<std::size_t>(index)])].firstEntry;
}

// With entryBar {0, 0, 1, 3}, bar 1 gives {2} and bar 2 gives an empty list, since no entry begins
// there.
std::vector<int> entriesOfBar(const BarLayout& layout, int bar) {
  // entryBar never decreases, so the entries of one bar are one run.
  auto [lo, hi] = std::equal_range(layout.entryBar.begin(), layout.entryBar.end(), bar);
  std::vector<int> out;
  for (auto it = lo; it != hi; ++it) out.push_back(static_cast<int>(it - layout.entryBar.begin()));
  return out;
}

// Sweeps all entries of the bar, not just the first, so a mark that sits on a later entry goes
// too.
void clearBarMark(Document& doc, const BarLayout& layout, int bar, MarkKey key) {
  EntryList& entries = doc.tracks[0].entries;
  for (int i : entriesOfBar(layout, bar)) {
    // Tested before mut is called, so only entries that have marks are opened for writing.
    if (!entries[static_cast<std::size_t>(i)].marks) continue;
    Entry& e = entries.mut(static_cast<std::size_t>(i));
    clearKey(*e.marks, key);
    tidy(e.marks);
  }
}

// False, 0 and empty values in `keys` mean "not given", so this can add or replace a key but never
// remove one; removal is the job of clearBarMark.
bool markBar(Document& doc, const BarLayout& layout, int bar, const Marks& keys) {
  if (bar < 0 || bar >= static_cast<int>(layout.bars.size())) return false;
  const int first = layout.bars[static_cast<std::size_t>(bar)].firstEntry;
  if (first < 0) return false;
  Entry& e = doc.tracks[0].entries.mut(static_cast<std::size_t>(first));
  // Starting from the stored record keeps the keys that aren't given, along with any extra
  // members.
  Marks m = e.marks.value_or(Marks{});
  if (keys.section) m.section = keys.section;
  if (keys.change) m.change = keys.change;
  if (keys.repeatStart) m.repeatStart = true;
  if (keys.repeatEnd > 0) m.repeatEnd = keys.repeatEnd;
  if (!keys.ending.empty()) m.ending = keys.ending;
  e.marks = std::move(m);
  tidy(e.marks);
  return true;
}

std::optional<Repeat> findRepeat(const std::vector<Repeat>& repeats, BarRange bars, bool selected) {
  for (const Repeat& r : repeats) {
    // A selection must match both ends exactly. Without one, only bars.first is tested, and the
    // first hit in list order wins.
    if (selected ? (r.start == bars.first && r.end == bars.last) : (r.start <= bars.first && bars.first <= r.end))
      return r;
  }
  return std::nullopt;
}

MarkResult checkRepeat(const std::vector<Repeat>& repeats, BarRange bars) {
  // Two inclusive ranges share a bar when each starts no later than the other ends. A repeat over
  // 2 to 5 clashes with bars 5 to 6 (2 <= 6 and 5 >= 5) but not with bars 6 to 7.
  for (const Repeat& r : repeats)
    if (r.start <= bars.last && r.end >= bars.first) return {false, "Repeats can't overlap"};
  return {};
}

// Doesn't test for overlap; checkRepeat does that. A repeat already spanning exactly these bars is
// replaced, which is how its count is changed.
void setRepeat(Document& doc, const BarLayout& layout, BarRange bars, int count) {
  for (const Repeat& r : repeatList(layout.bars)) {
    if (r.start != bars.first || r.end != bars.last) continue;
    // The old signs go before the new ones are written; the other way round, this would wipe the
    // new signs.
    clearBarMark(doc, layout, r.start, MarkKey::RepeatStart);
    clearBarMark(doc, layout, r.end, MarkKey::RepeatEnd);
  }
  Marks start;
  start.repeatStart = true;
  markBar(doc, layout, bars.first, start);
  Marks end;
  end.repeatEnd = count;
  // For a one-bar repeat this lands on the same entry as the start sign, and markBar's merging
  // keeps both.
  markBar(doc, layout, bars.last, end);
}

void clearRepeat(Document& doc, const BarLayout& layout, BarRange bars) {
  clearBarMark(doc, layout, bars.first, MarkKey::RepeatStart);
  clearBarMark(doc, layout, bars.last, MarkKey::RepeatEnd);
  for (int b = bars.first; b <= bars.last; ++b)
    if (layout.bars[static_cast<std::size_t>(b)].ending == "first") clearBarMark(doc, layout, b, MarkKey::Ending);
  // Stops at the first bar that isn't a last ending, so endings further on are left alone. For a
  // repeat over bars 0 to 3 with "last" on bar 4 only, bar 4 is cleared and the loop ends at bar
  // 5.
  for (int b = bars.last + 1; b < static_cast<int>(layout.bars.size()); ++b) {
    if (layout.bars[static_cast<std::size_t>(b)].ending != "last") break;
    clearBarMark(doc, layout, b, MarkKey::Ending);
  }
}

// Removes the endings only when every bar of the range has one. A partly marked range is treated
// like an unmarked one and gets a single kind throughout.
MarkResult toggleEnding(Document& doc, const BarLayout& layout, BarRange bars) {
  auto bar = [&](int b) -> const Bar& { return layout.bars[static_cast<std::size_t>(b)]; };
  bool allMarked = true;
  for (int b = bars.first; b <= bars.last; ++b) allMarked = allMarked && !bar(b).ending.empty();
  if (allMarked) {
    for (int b = bars.first; b <= bars.last; ++b) clearBarMark(doc, layout, b, MarkKey::Ending);
    return {true, "Ending removed"};
  }
  const std::vector<Repeat> repeats = repeatList(layout.bars);
  std::string kind;
  std::string numbers;
  for (const Repeat& r : repeats) {
    // A first ending must close the repeat and leave at least one bar of it in front.
    if (r.end == bars.last && r.start < bars.first) {
      kind = "first";
      numbers = r.count == 2 ? "1" : "1\u2013" + std::to_string(r.count - 1);
      break;
    }
  }
  if (kind.empty()) {
    for (const Repeat& r : repeats) {
      // Reached only when the range is no first ending: the bar just before it must close a
      // repeat.
      if (r.end == bars.first - 1) {
        kind = "last";
        numbers = std::to_string(r.count);
        break;
      }
    }
  }
  if (kind.empty()) return {false, "An ending goes on the last bars of a repeat, or right after it"};
  // All bars are checked before the first is written, so a refusal leaves no half-marked ending.
  for (int b = bars.first; b <= bars.last; ++b)
    if (bar(b).firstEntry < 0) return {false, "Every bar of an ending needs a note of its own"};
  Marks m;
  m.ending = kind;
  for (int b = bars.first; b <= bars.last; ++b) markBar(doc, layout, b, m);
  return {true, "Ending " + numbers};
}

// Inserts one entry that stands for the repeated bars and returns its position in `index`.
MarkResult addBarRepeat(Document& doc, const BarLayout& layout, BarRange bars) {
  const int barCount = static_cast<int>(layout.bars.size());
  auto bar = [&](int b) -> const Bar& { return layout.bars[static_cast<std::size_t>(b)]; };
  // A two-bar sign is one thing to the user: its second bar, which has no
  // entry to be aimed at, belongs to a range that ends on its first bar.
  if (bar(bars.last).simile == "firstOfDouble" && bars.last + 1 < barCount) ++bars.last;
  const int n = bars.last - bars.first + 1;
  if (n > 2) return {false, "Select one or two bars to repeat"};
  for (int k = bars.first; k <= bars.last; ++k) {
    // A bar that is itself a repeat sign counts as full; other bars must have their capacity
    // filled.
    const bool complete = !bar(k).simile.empty() || barFill(doc, layout, k) == bar(k).capacity;
    if (!complete) return {false, "Bar " + std::to_string(k + 1) + " isn't complete"};
  }
  const bool follows = bars.last + 1 < barCount;
  // If no entry begins in the next bar, there is no entry index at the barline to insert before.
  // The notice counts from 1, so bars.last + 1 names the last bar of the range.
  if (follows && bar(bars.last + 1).firstEntry < 0)
    return {false, "Bar " + std::to_string(bars.last + 1) + " isn't complete"};
  EntryList& entries = doc.tracks[0].entries;
  const int at = follows ? bar(bars.last + 1).firstEntry : static_cast<int>(entries.size());
  Entry sign;
  sign.duration = 1;
  sign.barRepeat = n;
  // Entries from `at` onwards move up by one, so the indices in `layout` no longer fit after this.
  entries.insert(static_cast<std::size_t>(at), std::move(sign));
  return {true, n == 1 ? "Bar repeated" : "Two bars repeated", at};
}

void setSection(Document& doc, int entry, const std::optional<SectionMark>& section) {
  Entry& e = doc.tracks[0].entries.mut(static_cast<std::size_t>(entry));
  if (section) {
    if (!e.marks) e.marks = Marks{};
    e.marks->section = section;
  } else if (e.marks) {
    // Removing a section from an entry without marks creates no record; only setting one does.
    e.marks->section.reset();
  }
  tidy(e.marks);
}

// A value missing from `over` keeps the one in `base`, so an overlay can't unset anything.
ChangeMark overlayChange(const ChangeMark& base, const ChangeMark& over) {
  ChangeMark out = base;
  if (over.timeSignature) out.timeSignature = over.timeSignature;
  if (over.keySignature) out.keySignature = over.keySignature;
  if (over.tempo) out.tempo = over.tempo;
  return out;
}

int writeBarChange(Document& doc, const BarLayout& layout, int entry, const ChangeMark& values) {
  const int bar = entry < 0 ? 0 : layout.entryBar[static_cast<std::size_t>(entry)];
  // The first bar has no bar before it to compare with, so its values go into the document's own
  // fields.
  if (bar == 0) {
    if (values.timeSignature) doc.timeSignature = *values.timeSignature;
    if (values.keySignature) doc.keySignature = *values.keySignature;
    if (values.tempo) doc.tempo = *values.tempo;
    EntryList& entries = doc.tracks[0].entries;
    if (entries.empty() || !entries[0].marks) return 0;
    Entry& e = entries.mut(0);
    // The given keys are taken off the first entry's marks, so the opening values are stored in
    // one place only. Keys that weren't given stay as they are.
    auto strip = [&](auto& record) {
      if (values.timeSignature) record.timeSignature.reset();
      if (values.keySignature) record.keySignature.reset();
      if (values.tempo) record.tempo.reset();
    };
    if (e.marks->change) strip(*e.marks->change);
    if (e.marks->section) strip(*e.marks->section);
    tidy(e.marks);
    return 0;
  }
  // Holds the values in force just before this bar. If its tempo is 120, writing 120 erases the
  // key here and writing 90 stores it.
  const Bar& previous = layout.bars[static_cast<std::size_t>(bar - 1)];
  Entry& e = doc.tracks[0].entries.mut(static_cast<std::size_t>(entry));
  if (!e.marks) e.marks = Marks{};
  Marks& m = *e.marks;
  auto write = [&](auto& record) {
    if (values.timeSignature) {
      if (*values.timeSignature == previous.timeSignature)
        record.timeSignature.reset();
      else
        record.timeSignature = values.timeSignature;
    }
    if (values.keySignature) {
      if (*values.keySignature == previous.keySignature)
        record.keySignature.reset();
      else
        record.keySignature = values.keySignature;
    }
    if (values.tempo) {
      if (*values.tempo == previous.tempo)
        record.tempo.reset();
      else
        record.tempo = values.tempo;
    }
  };
  // A section on the entry takes the values itself; a separate change record is used only when
  // there is none.
  if (m.section) {
    write(*m.section);
    // The layout lets change values win over section values: drop the
    // given keys from the change so that the section's are the ones in force.
    if (m.change) {
      if (values.timeSignature) m.change->timeSignature.reset();
      if (values.keySignature) m.change->keySignature.reset();
      if (values.tempo) m.change->tempo.reset();
    }
  } else {
    if (!m.change) m.change = ChangeMark{};
    write(*m.change);
  }
  // Values equal to the previous bar's may have left the change record empty, even one created
  // just above.
  tidy(e.marks);
  return bar;
}

// ---- readers ----

std::optional<TimeSignature> parseTimeSignature(const std::string& raw) {
  const std::string text = trimText(raw);
  std::size_t i = 0;
  // Reads at the shared position `i` and moves it on. Up to three digits are consumed but three
  // are an error, so "123/4" is refused instead of being read as 12.
  auto number = [&]() -> int {
    std::size_t start = i;
    while (i < text.size() && i - start < 3 && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t len = i - start;
    if (len == 0 || len > 2) return -1;
    return std::atoi(text.substr(start, len).c_str());
  };
  auto blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  const int beats = number();
  blanks();
  if (beats < 0 || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  blanks();
  const int unit = number();
  // Nothing may follow the unit: "6 / 8" passes, "3/4x" doesn't.
  if (unit < 0 || i != text.size()) return std::nullopt;
  if (beats < 1 || beats > kMaxTimeBeats) return std::nullopt;
  if (!isDuration(unit)) return std::nullopt;
  return TimeSignature{beats, unit};
}

std::optional<int> parseKey(const std::string& raw) {
  std::string text = trimText(raw);
  // Only the first letter is raised, so that "bb" becomes "Bb" and the flat sign keeps its lower
  // case.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'g') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  auto replaceFirst = [&](const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replaceFirst("\u266d", "b");
  replaceFirst("\u266f", "#");
  // keyNames runs from seven flats to seven sharps with C at index 7, so "Bb" at index 5 gives -2
  // and "F#" at index 13 gives 6.
  for (int k = 0; k < 15; ++k)
    if (text == keyNames[static_cast<std::size_t>(k)]) return k - 7;
  return std::nullopt;
}

// Blank text gives the fallback, while unknown text gives nullopt, so the caller can tell a wrong
// answer from a missing one.
std::optional<bool> parseYesNo(const std::string& raw, bool fallback) {
  const std::string text = lowerAscii(trimText(raw));
  if (text.empty()) return fallback;
  if (text == "y" || text == "yes" || text == "true" || text == "on") return true;
  if (text == "n" || text == "no" || text == "false" || text == "off") return false;
  return std::nullopt;
}

std::optional<int> parseTempo(const std::string& text) {
  std::optional<double> value = readNumber(text);
  // The range is tested before the cast to int, and a fraction such as 120.5 fails the comparison
  // with its floor.
  if (!value || *value != std::floor(*value) || *value < kMinTempo || *value > kMaxTempo) return std::nullopt;
  return static_cast<int>(*value);
}

SectionRead readSection(const std::map<std::string, std::string>& args) {
  SectionRead out;
  // Returns a copy of `out`, so a refusal still carries the section fields read up to that point.
  auto refuse = [&](std::string text) {
    out.ok = false;
    out.notice = std::move(text);
    return out;
  };
  out.section.label = trimText(argText(args, "label"));
  if (out.section.label.empty()) return refuse("A section needs a label");
  std::optional<bool> newLine = parseYesNo(argText(args, "newLine"), true);
  if (!newLine) return refuse("\"Start on a new line\" takes yes or no");
  out.section.newLine = *newLine;
  const std::string time = argText(args, "time");
  // A blank argument leaves the value unset; only text that can't be read is refused. Key and
  // tempo below follow the same rule.
  if (!trimText(time).empty()) {
    out.section.timeSignature = parseTimeSignature(time);
    if (!out.section.timeSignature) return refuse("\"" + time + "\" isn't a time signature like 3/4");
  }
  const std::string key = argText(args, "keySig");
  if (!trimText(key).empty()) {
    out.section.keySignature = parseKey(key);
    if (!out.section.keySignature) return refuse("\"" + key + "\" isn't a key like G, Bb or F#");
  }
  const std::string tempo = argText(args, "tempo");
  if (!trimText(tempo).empty()) {
    out.section.tempo = parseTempo(tempo);
    if (!out.section.tempo) return refuse("Tempo must be a whole number from 20 to 400");
  }
  return out;
}

PickupRead readPickup(const std::string& raw, TimeSignature firstBar, int currentTicks) {
  PickupRead out;
  const std::string text = lowerAscii(trimText(raw));
  std::optional<double> beats;
  if (text == "none" || text == "no" || text == "off")
    beats = 0.0;
  else
    beats = readNumber(text);
  // The pickup must be shorter than a full bar: in 4/4, 3.5 is accepted and 4 is not.
  if (!beats || *beats < 0 || *beats >= firstBar.beats) {
    out.ok = false;
    out.notice = "A pickup is from 0 (none) to less than " + std::to_string(firstBar.beats) + " beats, like 1 or 1.5";
    return out;
  }
  // A beat is the unit of the time signature, so 1.5 means a dotted quarter in 4/4 but a dotted
  // eighth in 6/8.
  out.ticks = static_cast<int>(std::llround(*beats * ticksPerDuration(firstBar.unit)));
  const std::string shown = shortNumber(*beats);
  // Zero means no pickup and needs no note values, so it skips this test.
  if (out.ticks > 0 && !splitPlain(out.ticks).ok) {
    out.ok = false;
    out.notice = shown + " beats can't be written with plain notes";
    return out;
  }
  // An unchanged length is a refusal, so the caller has no empty edit to apply.
  if (out.ticks == currentTicks) {
    out.ok = false;
    out.notice = out.ticks > 0 ? "The pickup is already that long" : "There is no pickup bar";
    return out;
  }
  if (out.ticks == 0)
    out.notice = "Pickup bar removed";
  else
    out.notice = "Pickup bar of " + shown + (*beats == 1 ? " beat" : " beats");
  return out;
}

}  // namespace qb
