/*
 * Turns one track of a document into alphaTex: a head with tempo, tuning and staff, then every bar
 * on one line. barsText walks the layout's bars, its pieces and the track's entries forward
 * together, noting where each entry's first beat falls and which stretch of text each bar takes.
 * barContexts cuts bars out again by those positions and states signatures, clef and tempo before
 * them, so it needs the same layout the text was made from.
 */
#include "core/notation/score_text.h"

#include <algorithm>

namespace qb {

namespace {

const char* const kTexPitchClasses[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

// Rounds the octave down for negative pitches too, where plain division would round towards zero.
// Pitch 40 gives 40 / 12 - 1 = 2 and index 4, so "e2"; pitch -1 gives octave -2 and index 11, so
// "b-2".
std::string texPitchName(int pitch) {
  int octave = (pitch >= 0 ? pitch / 12 : (pitch - 11) / 12) - 1;
  return std::string(kTexPitchClasses[((pitch % 12) + 12) % 12]) + std::to_string(octave);
}

int rfNumber(const std::string& rf) {
  std::size_t at = rf.size() == 1 ? kPluckingFingers.find(rf[0]) : std::string_view::npos;
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// What a technique writes as a note effect; empty for none.
void appendTechEffect(std::string& out, bool& any, const Note& n, const std::string& t) {
  std::string fx;
  if (t == "bend") {
    fx = "b (0 " + std::to_string(n.bend ? n.bend : 4) + ")";
  } else if (const Technique* tech = findTechnique(t)) {
    fx = tech->texEffect;
  }
  if (fx.empty()) return;
  out += any ? " " : "";
  out += fx;
  any = true;
}

// Writes fret, string and effects, such as "3.6{lf 2}". A tied or carried note gets "-", which
// takes its fret from the note before; `ownFret` writes the fret out for text where that note is
// absent.
void appendNote(std::string& out, int key, const Track& track, const Note& n, bool carried, bool ownFret = false) {
  int strings = static_cast<int>(track.tuning.strings.size());
  if ((n.tied || carried) && !ownFret)
    out += '-';
  else if (hasTech(n, "dead"))
    out += 'x';
  else
    out += std::to_string(n.fret);
  out += '.';
  // The text counts strings from the other end than the tuning does: of six strings, index 0 is
  // written 6 and index 5 is written 1.
  out += std::to_string(strings - n.string);

  std::string fx;
  bool any = false;
  for (const std::string& t : n.tech)
    if (!carried || t == "palmMute" || t == "letRing") appendTechEffect(fx, any, n, t);
  if (!carried) {
    auto add = [&](const std::string& s) {
      if (any) fx += ' ';
      fx += s;
      any = true;
    };
    // Respelling turns the key's default around, so a key with flats gets forceSharp. A string
    // outside the tuning has no pitch to spell, hence the range check first.
    if (n.respell && n.string >= 0 && n.string < strings) {
      int pitch = soundingPitch(track.tuning, track.capo, n.string, n.fret);
      add(defaultSpelling(key, pitch) == "sharp" ? "acc forceFlat" : "acc forceSharp");
    }
    // Stored fingers start at 1 and the text's one higher: lf 1 becomes "lf 2".
    if (n.lf > 0) add("lf " + std::to_string(n.lf + 1));
    if (int rf = rfNumber(n.rf); rf > 0) add("rf " + std::to_string(rf));
  }
  if (any) {
    out += '{';
    out += fx;
    out += '}';
  }
}

// Writes one beat as notes, duration and beat effects: a dotted piece of duration 4 holding fret 3
// at string index 0 of six becomes "3.6.4{d}". The effects are collected first but have to follow
// the duration.
void appendPiece(std::string& out, int key, const Track& track, const Entry& e, const Piece& p, bool ownFret = false) {
  std::string fx;
  auto add = [&](const char* s) {
    if (!fx.empty()) fx += ' ';
    fx += s;
  };
  if (p.dotted) add("d");
  if (int g = groupSize(e); g > 0) add(("tu " + std::to_string(g)).c_str());
  if (!p.carried) {
    if (std::any_of(e.notes.begin(), e.notes.end(), [](const Note& n) { return hasTech(n, "slap"); })) add("s");
    if (std::any_of(e.notes.begin(), e.notes.end(), [](const Note& n) { return hasTech(n, "pop"); })) add("p");
  }

  if (e.notes.empty()) {
    out += 'r';
  } else if (e.notes.size() == 1) {
    appendNote(out, key, track, e.notes[0], p.carried, ownFret);
  } else {
    std::vector<const Note*> sorted;
    for (const Note& n : e.notes) sorted.push_back(&n);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Note* a, const Note* b) { return a->string < b->string; });
    out += '(';
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i) out += ' ';
      appendNote(out, key, track, *sorted[i], p.carried, ownFret);
    }
    out += ')';
  }
  out += '.';
  out += std::to_string(p.duration);
  if (!fx.empty()) {
    out += '{';
    out += fx;
    out += '}';
  }
}

// A first ending is played on every pass of its repeat but the last, any other ending on the last
// pass of the repeat finished before it. With a count of 3 that gives 1 and 2 for the first, 3 for
// the other. No matching repeat gives an empty list.
std::vector<int> endingNumbersIn(const std::vector<Repeat>& repeats, const Bar& bar) {
  std::vector<int> out;
  if (bar.ending == "first") {
    for (const Repeat& r : repeats)
      if (r.start <= bar.index && r.end >= bar.index) {
        for (int n = 1; n < r.count; ++n) out.push_back(n);
        break;
      }
  } else if (!bar.ending.empty()) {
    for (auto it = repeats.rbegin(); it != repeats.rend(); ++it)
      if (it->end < bar.index) {
        out.push_back(it->count);
        break;
      }
  }
  return out;
}

std::string timeSignatureItem(const Bar& bar) {
  return "\\ts(" + std::to_string(bar.timeSignature.beats) + " " + std::to_string(bar.timeSignature.unit) + ")";
}
std::string keySignatureItem(const Bar& bar) { return "\\ks " + keyName(bar.keySignature); }
std::string clefItem(const std::string& instrument) { return instrument == "bass" ? "\\clef F4" : "\\clef G2"; }
std::string tempoItem(const Bar& bar) { return "\\tempo " + std::to_string(bar.tempo); }
std::string sectionItem(const Bar& bar) { return "\\section " + quoteText(bar.section->label); }

// The header items other than the signatures, clef and tempo.
void otherItems(std::vector<std::string>& items, const std::vector<Repeat>& repeats, const Bar& bar, const Bar* next) {
  if (bar.isPickup) items.push_back("\\ac");
  if (next && next->section) items.push_back("\\db");
  if (bar.repeatStart) items.push_back("\\ro");
  if (bar.repeatEnd > 0) items.push_back("\\rc " + std::to_string(bar.repeatEnd));
  if (!bar.ending.empty()) {
    std::vector<int> numbers = endingNumbersIn(repeats, bar);
    if (!numbers.empty()) {
      std::string ae = "\\ae (";
      for (std::size_t k = 0; k < numbers.size(); ++k) ae += (k ? " " : "") + std::to_string(numbers[k]);
      items.push_back(ae + ")");
    }
  }
  if (bar.simile == "simple")
    items.push_back("\\simile simple");
  else if (bar.simile == "firstOfDouble")
    items.push_back("\\simile firstofdouble");
  else if (bar.simile == "secondOfDouble")
    items.push_back("\\simile secondofdouble");
}

// Writes signatures where they differ from the bar before; the first bar states them all, with the
// clef. `bar.index` must be the bar's position in `bars`, since both neighbours are found by it.
void headerItems(std::vector<std::string>& items, const std::vector<Bar>& bars, const std::vector<Repeat>& repeats,
                 const Bar& bar, const std::string& instrument) {
  std::size_t i = static_cast<std::size_t>(bar.index);
  const Bar* prev = i > 0 && i <= bars.size() ? &bars[i - 1] : nullptr;
  const Bar* next = i + 1 < bars.size() ? &bars[i + 1] : nullptr;
  if (bar.section) items.push_back(sectionItem(bar));
  if (!prev || !(prev->timeSignature == bar.timeSignature)) items.push_back(timeSignatureItem(bar));
  if (!prev || prev->keySignature != bar.keySignature) items.push_back(keySignatureItem(bar));
  if (!prev) items.push_back(clefItem(instrument));
  // The first bar's tempo is not written here, because scoreHead has already stated the
  // document's.
  if (prev && prev->tempo != bar.tempo) items.push_back(tempoItem(bar));
  otherItems(items, repeats, bar, next);
}

}  // namespace

std::string_view defaultSpelling(int keySignature, int /*pitch*/) { return keySignature < 0 ? "flat" : "sharp"; }

// Quotes and backslashes become apostrophes, so a name cannot end the quoted text early; each
// character stays one character, which makes the reserved size exact.
std::string quoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) out += (c == '"' || c == '\\') ? '\'' : c;
  out += '"';
  return out;
}

std::vector<int> endingNumbers(const std::vector<Bar>& bars, const Bar& bar) {
  return endingNumbersIn(repeatList(bars), bar);
}

std::vector<std::string> barHeader(const std::vector<Bar>& bars, const Bar& bar, const std::string& instrument) {
  std::vector<std::string> items;
  headerItems(items, bars, bar.ending.empty() ? std::vector<Repeat>{} : repeatList(bars), bar, instrument);
  return items;
}

std::string noteText(int keySignature, const Track& track, const Note& note, bool carried) {
  std::string out;
  appendNote(out, keySignature, track, note, carried);
  return out;
}

std::string pieceText(int keySignature, const Track& track, const Entry& entry, const Piece& piece) {
  std::string out;
  appendPiece(out, keySignature, track, entry, piece);
  return out;
}

// Pieces must come in bar order and, within that, entry order: the walk goes forward only. A track
// index out of range gives an empty result.
BarsText barsText(const Document& doc, const BarLayout& layout, std::size_t trackIndex) {
  BarsText out;
  if (trackIndex >= doc.tracks.size()) return out;
  const Track& track = doc.tracks[trackIndex];
  out.beats.reserve(layout.entryBar.size());
  for (int bar : layout.entryBar) out.beats.push_back(BeatRef{bar, -1});
  std::vector<Repeat> repeats = repeatList(layout.bars);

  // Random access into the chunked list is a search; walk it alongside the pieces instead.
  auto entryIt = track.entries.begin();
  int entryAt = 0;
  std::size_t piece = 0;
  std::vector<std::string> items;
  out.bars.reserve(layout.pieces.size() * 12 + layout.bars.size() * 8);
  out.spans.reserve(layout.bars.size());
  for (const Bar& bar : layout.bars) {
    // The separator goes in before the span begins, so a bar cut out by its span has none.
    if (bar.index > 0) out.bars += " | ";
    BarSpan span;
    span.begin = out.bars.size();
    items.clear();
    headerItems(items, layout.bars, repeats, bar, track.tuning.instrument);
    bool first = true;
    for (const std::string& item : items) {
      if (!first) out.bars += ' ';
      out.bars += item;
      first = false;
    }
    // Steps over the space that will follow the header. A bar with header items and no beats has
    // no such space, so the value is brought back to the bar's end below.
    span.content = out.bars.size() + (first ? 0 : 1);
    int beat = 0;
    for (; piece < layout.pieces.size() && layout.pieces[piece].bar == bar.index; ++piece) {
      const Piece& p = layout.pieces[piece];
      while (entryAt < p.entry) {
        ++entryIt;
        ++entryAt;
      }
      BeatRef& ref = out.beats[static_cast<std::size_t>(p.entry)];
      if (ref.beat < 0) ref.beat = beat;
      if (!first) out.bars += ' ';
      appendPiece(out.bars, bar.keySignature, track, *entryIt, p);
      // A bar opening on a tie gets its first beat a second time with real frets, kept in the span
      // and not in the line. `firstEnd` marks where the tied version stops, so barContexts can
      // swap one for the other.
      if (beat == 0 && (p.carried || std::any_of(entryIt->notes.begin(), entryIt->notes.end(),
                                                 [](const Note& n) { return n.tied; }))) {
        appendPiece(span.openFirst, bar.keySignature, track, *entryIt, p, true);
        span.firstEnd = out.bars.size();
      }
      first = false;
      ++beat;
    }
    // A bar with no beats gets a whole rest, except a simile bar, whose sign stands for its
    // content.
    if (beat == 0 && bar.simile.empty()) {
      if (!first) out.bars += ' ';
      out.bars += "r.1";
    }
    span.end = out.bars.size();
    span.content = std::min(span.content, span.end);
    out.spans.push_back(span);
  }
  return out;
}

std::vector<std::string> barContexts(const Document& doc, const BarLayout& layout, const BarsText& bars,
                                     std::size_t trackIndex) {
  std::vector<std::string> out;
  if (trackIndex >= doc.tracks.size()) return out;
  out.reserve(layout.bars.size());
  std::vector<Repeat> repeats = repeatList(layout.bars);
  std::vector<std::string> items;
  const std::string clef = clefItem(doc.tracks[trackIndex].tuning.instrument);
  // The tempo the whole text has in force: the header's until a bar changes it.
  int tempo = doc.tempo;
  for (std::size_t i = 0; i < layout.bars.size() && i < bars.spans.size(); ++i) {
    const Bar& bar = layout.bars[i];
    const Bar* next = i + 1 < layout.bars.size() ? &layout.bars[i + 1] : nullptr;
    // Compared with the bar before, as in headerItems, so contexts and full text agree: with a
    // document tempo of 120 and bars at 100, 100 and 90, the contexts say 120, 120 and 90.
    if (i > 0 && layout.bars[i - 1].tempo != bar.tempo) tempo = bar.tempo;
    std::string text =
        timeSignatureItem(bar) + ' ' + keySignatureItem(bar) + ' ' + clef + " \\tempo " + std::to_string(tempo);
    items.clear();
    if (bar.section) items.push_back(sectionItem(bar));
    otherItems(items, repeats, bar, next);
    for (const std::string& item : items) text += ' ' + item;
    const BarSpan& span = bars.spans[i];
    if (!span.openFirst.empty()) {
      text += ' ';
      text += span.openFirst;
      text.append(bars.bars, span.firstEnd, span.end - span.firstEnd);
    } else if (span.content < span.end) {
      text += ' ';
      text.append(bars.bars, span.content, span.end - span.content);
    }
    out.push_back(std::move(text));
  }
  return out;
}

BarsText barsText(const Document& doc, std::size_t track) { return barsText(doc, layoutBars(doc, track), track); }

std::string scoreText(const Document& doc, std::size_t track) { return scoreText(doc, barsText(doc, track), track); }

std::string scoreText(const Document& doc, const BarsText& bars, std::size_t trackIndex) {
  std::string out = scoreHead(doc, trackIndex);
  out.reserve(out.size() + bars.bars.size() + 1);
  out += bars.bars;
  out += '\n';
  return out;
}

std::string scoreHead(const Document& doc, std::size_t trackIndex) {
  std::string out = "\\tempo " + std::to_string(doc.tempo) + "\n";
  if (trackIndex < doc.tracks.size()) {
    const Track& track = doc.tracks[trackIndex];
    out += "\\track " + quoteText(track.name) + "\n";
    out += "\\instrument " + std::string(track.tuning.instrument == "bass" ? "33" : "27") + "\n";
    out += "\\tuning(";
    // Strings go out last to first, matching the numbers appendNote writes. `i` is already lowered
    // inside the loop, so 0 is the last string written and gets no space after it.
    for (std::size_t i = track.tuning.strings.size(); i-- > 0;) {
      out += texPitchName(track.tuning.strings[i].pitch);
      if (i) out += ' ';
    }
    out += ")\n";
    if (track.capo != 0) out += "\\capo " + std::to_string(track.capo) + "\n";
  }
  out += "\\staff{score tabs}\n";
  return out;
}

}  // namespace qb
