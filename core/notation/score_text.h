#pragma once
// The alphaTex text the notation engine draws and plays, and the beats index
// that tells where each entry's first beat lands in the engine's model.
#include <string>
#include <string_view>
#include <vector>

#include "core/score/layout.h"
#include "core/score/model.h"

namespace qb {

// Track 0, staff 0, bar `bar`, voice 0, beat `beat`; beat is -1 for a
// bar-repeat entry, which writes no beat.
struct BeatRef {
  int bar = 0;
  int beat = -1;
  bool operator==(const BeatRef&) const = default;
};

// Where one bar stands in BarsText::bars: [begin, end), its content (the beats
// after the header items) from `content`.
struct BarSpan {
  std::size_t begin = 0;
  std::size_t content = 0;
  std::size_t end = 0;
  // A bar read without the bar before it (a run's context) has no note for its ties to
  // take their frets from: when the bar begins on tied notes, this is its first beat with
  // their frets written out, standing for the text up to `firstEnd`.
  std::string openFirst;
  std::size_t firstEnd = 0;
};

struct BarsText {
  std::string bars;  // every bar of the layout on one line, joined by " | "
  std::vector<BeatRef> beats;
  std::vector<BarSpan> spans;  // one per bar of the layout
};

std::string scoreText(const Document& doc, std::size_t track = 0);
// The same around a bar line the caller already made of that track.
std::string scoreText(const Document& doc, const BarsText& bars, std::size_t track = 0);
BarsText barsText(const Document& doc, std::size_t track = 0);
// Everything of scoreText before the bars: head + bars + "\n" is the whole text.
std::string scoreHead(const Document& doc, std::size_t track = 0);
// Each bar written to stand first in a separately drawn run of bars: its time and key
// signature, clef and the tempo the whole text has in force there stated outright, its other header items, then its
// content. One per bar of `layout`, `bars` being made from it.
std::vector<std::string> barContexts(const Document& doc, const BarLayout& layout, const BarsText& bars,
                                     std::size_t track = 0);
// The same from a layout the caller already made of that track.
BarsText barsText(const Document& doc, const BarLayout& layout, std::size_t track = 0);

std::vector<std::string> barHeader(const std::vector<Bar>& bars, const Bar& bar, const std::string& instrument);
std::string pieceText(int keySignature, const Track& track, const Entry& entry, const Piece& piece);
std::string noteText(int keySignature, const Track& track, const Note& note, bool carried);
std::vector<int> endingNumbers(const std::vector<Bar>& bars, const Bar& bar);
std::string quoteText(std::string_view text);
std::string_view defaultSpelling(int keySignature, int pitch);  // "flat" or "sharp"

}  // namespace qb
