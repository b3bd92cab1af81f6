#pragma once
// Bars derived from a flat entry list: note values for tick counts, the bar
// layout (bars, tied pieces, the bar of each entry) and what is read off it.
// Nothing here is cached; every caller lays the track out afresh.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/score/model.h"

namespace qb {

struct PlainValue {
  int duration = 4;
  bool dotted = false;
  bool operator==(const PlainValue&) const = default;
};

// Longest first: dotted whole down to 32nd.
extern const std::array<PlainValue, 12> plainValues;

int barTicks(TimeSignature ts);

struct PlainSplit {
  bool ok = true;
  std::vector<PlainValue> values;
  std::string error;  // set when !ok
};
PlainSplit splitPlain(int ticks);

struct Bar {
  int index = 0;
  int capacity = 0;
  TimeSignature timeSignature;
  int keySignature = 0;
  int tempo = 120;
  bool repeatStart = false;
  int repeatEnd = 0;
  bool isPickup = false;
  bool lineBreak = false;
  int firstEntry = -1;
  std::optional<SectionMark> section;
  std::string_view ending;  // "", "first" or "last"
  std::string_view simile;  // "", "simple", "firstOfDouble" or "secondOfDouble"
};

struct Piece {
  int entry = 0;
  int bar = 0;
  int duration = 4;
  bool dotted = false;
  bool carried = false;
};

// Pieces are in entry order and, within an entry, in time order, so the
// pieces of one bar are contiguous.
struct BarLayout {
  std::vector<Bar> bars;
  std::vector<Piece> pieces;
  std::vector<int> entryBar;
};

struct Repeat {
  int start = 0;
  int end = 0;
  int count = 2;
  bool operator==(const Repeat&) const = default;
};

BarLayout layoutBars(const Document& doc, std::size_t track = 0);
std::vector<int> lineBreakBars(const Document& doc);
std::vector<int> barStarts(const Document& doc);
std::vector<Repeat> repeatList(const std::vector<Bar>& bars);
int barFill(const Document& doc, const BarLayout& layout, int bar);

// {bars, pieces, entryBar, repeats} with the record field names.
nlohmann::json layoutJson(const BarLayout& layout);

}  // namespace qb
