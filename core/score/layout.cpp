/*
 * Lays a track's entries out into bars and the written note values inside them. layoutBars() opens
 * a first bar and passes the entries in order to a Builder, which carries the current meter, key,
 * tempo and fill from one entry to the next. Entries that cross a barline are cut into plain
 * values where that is possible, with later parts flagged as carried. The remaining functions
 * derive line breaks, bar starts, repeats, bar fill and JSON from the finished layout.
 */
#include "core/score/layout.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace qb {

// Must stay sorted from longest to shortest: the greedy splitting below takes the values in this
// order and makes a single pass.
const std::array<PlainValue, 12> plainValues{{{1, true},
                                              {1, false},
                                              {2, true},
                                              {2, false},
                                              {4, true},
                                              {4, false},
                                              {8, true},
                                              {8, false},
                                              {16, true},
                                              {16, false},
                                              {32, true},
                                              {32, false}}};

static int plainTicks(PlainValue v) { return entryTicks(v.duration, v.dotted, 0); }

// Returns 0 for a meter without positive numbers, so callers that divide by the result must check
// it. Multiplying before dividing avoids losing ticks to an early rounding.
int barTicks(TimeSignature ts) {
  if (ts.unit <= 0 || ts.beats <= 0) return 0;
  return ts.beats * kTicksPerWhole / ts.unit;
}

// Appends the values to `out`; false when something is left over.
static bool appendPlain(int ticks, std::vector<PlainValue>& out) {
  // Takes the longest value that fits, repeatedly: five quarters become a whole and a quarter.
  // Values already appended stay in `out` on failure, so the caller has to discard them.
  int left = ticks;
  for (PlainValue v : plainValues) {
    int t = plainTicks(v);
    while (left >= t) {
      out.push_back(v);
      left -= t;
    }
  }
  return left == 0;
}

static bool writablePlain(int ticks) {
  int left = ticks;
  // Each remainder does what the loop in appendPlain() does, without building a list. The two must
  // agree, because Builder::entry() relies on this answer and ignores appendPlain()'s result.
  for (PlainValue v : plainValues) left %= plainTicks(v);
  return left == 0;
}

PlainSplit splitPlain(int ticks) {
  PlainSplit r;
  // Negative lengths are rejected before the greedy pass. Zero is accepted and gives no values.
  if (ticks < 0 || !appendPlain(ticks, r.values)) {
    r.ok = false;
    r.values.clear();
    r.error = "cannot write " + std::to_string(ticks) + " ticks with plain note values";
  }
  return r;
}

namespace {

// The open bar is the last one in `out.bars`, and `used` counts the ticks filled in it. The meter,
// key and tempo are running values that each new bar copies. startBar() must run once before
// anything else, since cur() needs a bar.
struct Builder {
  const Document& doc;
  BarLayout out;
  TimeSignature ts;
  int key;
  int tempo;
  int used = 0;

  Bar& cur() { return out.bars.back(); }
  // Goes negative when an unsplit entry overfills the bar, so callers test for `<= 0`.
  int room() { return cur().capacity - used; }

  void startBar() {
    Bar b;
    b.index = static_cast<int>(out.bars.size());
    b.timeSignature = ts;
    b.keySignature = key;
    b.tempo = tempo;
    // Only the very first bar can be a pickup, and its capacity then comes from the document and
    // not from the meter.
    b.isPickup = out.bars.empty() && doc.pickupTicks > 0;
    b.capacity = b.isPickup ? doc.pickupTicks : barTicks(ts);
    out.bars.push_back(std::move(b));
    used = 0;
  }

  // Fill alone doesn't decide: an entry of no length or a simile sign also occupies the bar.
  bool barHoldsAnything() { return used != 0 || cur().firstEntry != -1 || !cur().simile.empty(); }

  // Could the remaining ticks be split over this bar's room and whole bars
  // after it with plain values only?
  bool splittable(int ticks) {
    // Checks the three kinds of part a split can produce: the rest of this bar, full bars, and the
    // final remainder. With one quarter of room in 3/4, a whole note needs a quarter, then a full
    // bar of three quarters, and nothing is left.
    int part = std::max(room(), 0);
    if (part > 0) {
      if (!writablePlain(part)) return false;
      ticks -= part;
    }
    int cap = barTicks(ts);
    // Without this, the remainder below would divide by zero, and the splitting loop in entry()
    // would open bars of no capacity forever.
    if (cap <= 0) return false;
    if (ticks >= cap && !writablePlain(cap)) return false;
    return writablePlain(ticks % cap);
  }

  void addPiece(int entry, PlainValue v, bool carried) {
    out.pieces.push_back(Piece{entry, cur().index, v.duration, v.dotted, carried});
  }

  void entry(int i, const Entry& e) {
    const Marks* marks = e.marks ? &*e.marks : nullptr;
    // Bar repeats, sections and changes take effect at a barline, so they force a new bar. Repeat
    // and ending marks don't: they attach to whichever bar the entry falls in.
    bool ownBar = e.barRepeat > 0 || (marks && (marks->section || marks->change));
    if (ownBar) {
      // A bar that is still empty is reused, so a section mark on the first entry doesn't leave a
      // blank bar before it.
      if (barHoldsAnything()) startBar();
      if (marks && (marks->section || marks->change)) {
        const SectionMark* s = marks->section ? &*marks->section : nullptr;
        const ChangeMark* c = marks->change ? &*marks->change : nullptr;
        // Meter, key and tempo are settled separately: a change mark wins over a section mark, and
        // without either the running value continues.
        if (c && c->timeSignature)
          ts = *c->timeSignature;
        else if (s && s->timeSignature)
          ts = *s->timeSignature;
        if (c && c->keySignature)
          key = *c->keySignature;
        else if (s && s->keySignature)
          key = *s->keySignature;
        if (c && c->tempo)
          tempo = *c->tempo;
        else if (s && s->tempo)
          tempo = *s->tempo;
        Bar& b = cur();
        // The bar was opened with the old running values, so they are written again here. A pickup
        // keeps its own capacity even if the meter changes.
        b.timeSignature = ts;
        b.keySignature = key;
        b.tempo = tempo;
        if (!b.isPickup) b.capacity = barTicks(ts);
        if (s) {
          b.section = *s;
          if (s->newLine && b.index != 0) b.lineBreak = true;
        }
      }
    } else if (room() <= 0) {
      // Bars open only when the next entry needs one, so a piece ending on a full bar gets no
      // empty bar after it.
      startBar();
    }

    // Taken only now because startBar() can reallocate the bars and leave an earlier reference
    // dangling.
    Bar& b = cur();
    // Records the first entry that begins in this bar. A bar holding only the carried end of a
    // longer entry keeps -1.
    if (b.firstEntry == -1) b.firstEntry = i;
    out.entryBar.push_back(b.index);
    if (marks) {
      if (marks->repeatStart) b.repeatStart = true;
      b.repeatEnd = std::max(b.repeatEnd, marks->repeatEnd);
      if (marks->ending == "first")
        b.ending = "first";
      else if (!marks->ending.empty())
        b.ending = "last";
    }

    if (e.barRepeat > 0) {
      b.simile = e.barRepeat == 2 ? "firstOfDouble" : "simple";
      // Marks the bar as full so that the next entry opens another. Bar repeats add no pieces, and
      // a double one takes up two bars.
      used = b.capacity;
      if (e.barRepeat == 2) {
        startBar();
        cur().simile = "secondOfDouble";
        used = cur().capacity;
      }
      return;
    }

    int ticks = entryTicks(e);
    // An entry whose parts at the barlines could not all be written with plain
    // values (odd dotted 32nds, incomplete tuplet groups before it) keeps its
    // whole value in the bar, overfilling it, exactly as a tuplet does.
    if (groupSize(e) > 0 || ticks <= room() || !splittable(ticks)) {
      addPiece(i, PlainValue{e.duration, e.dotted}, false);
      used += ticks;
      return;
    }
    bool first = true;
    std::vector<PlainValue> values;
    while (ticks > 0) {
      if (room() <= 0) startBar();
      // A half note with one quarter of room left becomes a quarter here and a carried quarter in
      // the next bar. The split can't leave ticks over, because splittable() has already checked
      // every part.
      int part = std::min(ticks, room());
      values.clear();
      appendPlain(part, values);
      for (PlainValue v : values) {
        addPiece(i, v, !first);
        first = false;
      }
      used += part;
      ticks -= part;
    }
  }
};

}  // namespace

BarLayout layoutBars(const Document& doc, std::size_t track) {
  Builder b{doc, {}, doc.timeSignature, doc.keySignature, doc.tempo};
  // Runs before the track check, so an index out of range still yields one empty bar.
  b.startBar();
  if (track >= doc.tracks.size()) return std::move(b.out);
  const EntryList& entries = doc.tracks[track].entries;
  // One cheap pass sizes the lists: growing them costs more than the layout.
  long long total = 0;
  std::size_t marked = 0;
  for (const Entry& e : entries) {
    total += entryTicks(e);
    if (e.marks || e.barRepeat) ++marked;
  }
  // The floor keeps the division below from hitting zero or a tiny bar. It affects only the
  // reserved space, not the layout.
  int cap = std::max(barTicks(doc.timeSignature), 420);
  b.out.bars.reserve(static_cast<std::size_t>(total / cap) * 2 + marked * 2 + 2);
  b.out.entryBar.reserve(entries.size());
  b.out.pieces.reserve(entries.size() + b.out.bars.capacity());
  int i = 0;
  for (const Entry& e : entries) b.entry(i++, e);
  return std::move(b.out);
}

std::vector<int> lineBreakBars(const Document& doc) {
  std::vector<int> out;
  for (const Bar& b : layoutBars(doc).bars)
    if (b.lineBreak) out.push_back(b.index);
  return out;
}

std::vector<int> barStarts(const Document& doc) {
  // Zero and the entry count bound the list, and bars in which no entry begins are skipped. Five
  // entries with first entries 0, -1 and 3 give 0, 3, 5.
  std::vector<int> out{0};
  for (const Bar& b : layoutBars(doc).bars)
    if (b.firstEntry >= 0) out.push_back(b.firstEntry);
  out.push_back(doc.tracks.empty() ? 0 : static_cast<int>(doc.tracks[0].entries.size()));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<Repeat> repeatList(const std::vector<Bar>& bars) {
  std::vector<Repeat> out;
  int start = -1;
  for (const Bar& b : bars) {
    // The start is read before the end, so a single bar can both open and close a repeat.
    if (b.repeatStart) start = b.index;
    if (b.repeatEnd > 0) {
      out.push_back(Repeat{start < 0 ? 0 : start, b.index, b.repeatEnd});
      start = -1;
    }
  }
  return out;
}

int barFill(const Document& doc, const BarLayout& layout, int bar) {
  // Reads entries from the first track, so the layout must have been made from that track.
  if (doc.tracks.empty()) return 0;
  const EntryList& entries = doc.tracks[0].entries;
  // Pieces are ordered by bar: find this bar's run.
  auto first = std::lower_bound(layout.pieces.begin(), layout.pieces.end(), bar,
                                [](const Piece& p, int b) { return p.bar < b; });
  int sum = 0;
  for (auto it = first; it != layout.pieces.end() && it->bar == bar; ++it) {
    // A piece stores only the plain duration and dot, so the real length of an entry in a group
    // has to come from the entry itself.
    if (it->entry >= 0 && static_cast<std::size_t>(it->entry) < entries.size() &&
        groupSize(entries[static_cast<std::size_t>(it->entry)]) > 0)
      sum += entryTicks(entries[static_cast<std::size_t>(it->entry)]);
    else
      sum += entryTicks(it->duration, it->dotted, 0);
  }
  return sum;
}

nlohmann::json layoutJson(const BarLayout& layout) {
  using nlohmann::json;
  json bars = json::array();
  for (const Bar& b : layout.bars) {
    json j = {{"index", b.index},
              {"capacity", b.capacity},
              {"timeSignature", {b.timeSignature.beats, b.timeSignature.unit}},
              {"keySignature", b.keySignature},
              {"tempo", b.tempo},
              {"repeatStart", b.repeatStart},
              {"repeatEnd", b.repeatEnd},
              {"isPickup", b.isPickup},
              {"lineBreak", b.lineBreak},
              {"firstEntry", b.firstEntry}};
    // Optional parts are written only when present, so readers must expect these keys to be
    // missing.
    if (b.section) {
      const SectionMark& s = *b.section;
      json sj = {{"label", s.label}, {"newLine", s.newLine}};
      if (s.timeSignature) sj["timeSignature"] = {s.timeSignature->beats, s.timeSignature->unit};
      if (s.keySignature) sj["keySignature"] = *s.keySignature;
      if (s.tempo) sj["tempo"] = *s.tempo;
      j["section"] = std::move(sj);
    }
    if (!b.ending.empty()) j["ending"] = std::string(b.ending);
    if (!b.simile.empty()) j["simile"] = std::string(b.simile);
    bars.push_back(std::move(j));
  }
  json pieces = json::array();
  for (const Piece& p : layout.pieces)
    pieces.push_back(
        {{"entry", p.entry}, {"bar", p.bar}, {"duration", p.duration}, {"dotted", p.dotted}, {"carried", p.carried}});
  json repeats = json::array();
  // Repeats aren't stored in the layout; they are worked out from the bars on each call.
  for (const Repeat& r : repeatList(layout.bars))
    repeats.push_back({{"start", r.start}, {"end", r.end}, {"count", r.count}});
  return {{"bars", std::move(bars)},
          {"pieces", std::move(pieces)},
          {"entryBar", layout.entryBar},
          {"repeats", std::move(repeats)}};
}

}  // namespace qb
