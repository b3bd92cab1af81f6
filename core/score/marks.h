#pragma once
// Bar properties stored as marks on entries: repeat signs, endings, sections,
// changes of time, key and tempo; the bar-repeat sign; and the readers of the
// texts the user types for them.
//
// A mark that describes a bar lives on the bar's first own entry. The
// functions that take a BarLayout only touch repeat signs and endings, which
// never move a barline, so one layout stays valid for the whole operation.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/score/layout.h"
#include "core/score/model.h"
#include "core/score/typed_text.h"

namespace qb {

// An inclusive run of bars, indices from 0.
struct BarRange {
  int first = 0;
  int last = 0;
  bool operator==(const BarRange&) const = default;
};

// Outcome of a mark operation: `notice` is the refusal when !ok, else the
// confirmation. `index` is where addBarRepeat put the sign.
struct MarkResult {
  bool ok = true;
  std::string notice;
  int index = -1;
};

enum class MarkKey { Section, Change, RepeatStart, RepeatEnd, Ending };

// The bars a structure action acts on; none for an empty track. `selection`
// is the half-open entry range [start, end).
std::optional<BarRange> targetBars(const Document& doc, const BarLayout& layout, int cursor,
                                   std::optional<std::pair<int, int>> selection);
// The first own entry of the bar in which `index` begins; none past the end.
std::optional<int> firstEntryOfBar(const BarLayout& layout, int index);
// Indices of the entries that begin in `bar`, in order.
std::vector<int> entriesOfBar(const BarLayout& layout, int bar);

// Removes `key` from every entry that begins in `bar`, dropping emptied records.
void clearBarMark(Document& doc, const BarLayout& layout, int bar, MarkKey key);
// Writes the set keys of `keys` onto the bar's first own entry, replacing the
// same keys there. False, with nothing changed, when the bar has no own entry.
bool markBar(Document& doc, const BarLayout& layout, int bar, const Marks& keys);

// With a selection the repeat spanning exactly `bars`; without, the first
// repeat covering the bar.
std::optional<Repeat> findRepeat(const std::vector<Repeat>& repeats, BarRange bars, bool selected);
// Refuses when a repeat shares a bar with `bars`.
MarkResult checkRepeat(const std::vector<Repeat>& repeats, BarRange bars);
void setRepeat(Document& doc, const BarLayout& layout, BarRange bars, int count);
// Removes the repeat with its first endings and the last endings right after it.
void clearRepeat(Document& doc, const BarLayout& layout, BarRange bars);
MarkResult toggleEnding(Document& doc, const BarLayout& layout, BarRange bars);
MarkResult addBarRepeat(Document& doc, const BarLayout& layout, BarRange bars);

// Sets (or with none removes) the section on entry `entry`.
void setSection(Document& doc, int entry, const std::optional<SectionMark>& section);
// Writes time, key and tempo values at the bar where `entry` begins (-1 for an
// empty track: the document's own values). A value equal to the previous
// bar's is removed rather than written. Returns the bar index.
int writeBarChange(Document& doc, const BarLayout& layout, int entry, const ChangeMark& values);

// The values of `over` laid over `base`.
ChangeMark overlayChange(const ChangeMark& base, const ChangeMark& over);

// ---- readers of typed texts ----
std::optional<TimeSignature> parseTimeSignature(const std::string& text);
std::optional<int> parseKey(const std::string& text);  // -7..7
std::optional<bool> parseYesNo(const std::string& text, bool fallback);
// A whole number of beats per minute, 20..400.
std::optional<int> parseTempo(const std::string& text);

// The section command's arguments read into a SectionMark; `notice` is the refusal.
struct SectionRead {
  bool ok = true;
  std::string notice;
  SectionMark section;
};
SectionRead readSection(const std::map<std::string, std::string>& args);

// The pickup command: the new pickup length for the typed beats, or the refusal.
struct PickupRead {
  bool ok = true;
  std::string notice;  // refusal, or the confirmation to give after the change
  int ticks = 0;
};
PickupRead readPickup(const std::string& text, TimeSignature firstBar, int currentTicks);

}  // namespace qb
