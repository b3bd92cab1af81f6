/*
 * Draws a track as fixed-width text tablature. textTab turns every bar of the layout into a Block,
 * whose string lines and annotation rows are built separately but have to stay in step, then packs
 * the blocks into lines of up to 80 columns and prints them row by row. A block's width leaves out
 * the bar line after it, which the packing and printing steps add. Ending labels come from a
 * helper that textTab calls with repeat positions computed once, while endingLabel computes them
 * for a single call.
 */
#include "core/file/text_tab.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace qb {

namespace {

constexpr int kLineWidth = 80;
constexpr const char* kDot = " \xC2\xB7 ";  // blank, middle dot, blank

// Columns a text takes on screen: UTF-8 continuation bytes take none, so a
// label with accents still lines up with the frets below it.
int columns(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void padTo(std::string& s, int width, char fill) {
  int have = columns(s);
  if (have < width) s.append(static_cast<std::size_t>(width - have), fill);
}

// The dashes that follow a cell, so longer notes take more room, though not in proportion. At
// least one keeps the frets 1 and 2 in a row from reading as 12.
int extraDashes(int duration) {
  switch (duration) {
    case 1:
      return 8;
    case 2:
      return 6;
    case 4:
      return 4;
    case 8:
      return 3;
    case 16:
      return 2;
    default:
      return 1;
  }
}

// The techniques a note carries, one bit each (the bit of its row in the technique
// table), so a column is not a string search per mark.
constexpr unsigned techBit(std::string_view name) {
  // A name missing from the table gives 0, which no test matches, so a misspelt constant below
  // would compile and its mark would not appear. The table must have no more rows than unsigned
  // has bits.
  for (std::size_t i = 0; i < kTechniques.size(); ++i)
    if (kTechniques[i].name == name) return 1u << i;
  return 0;
}
constexpr unsigned kDead = techBit("dead"), kGhost = techBit("ghost"), kHarmonic = techBit("harmonic"),
                   kLegato = techBit("legato"), kSlide = techBit("slide"), kBend = techBit("bend"),
                   kVibrato = techBit("vibrato");

unsigned techBits(const Note& n) {
  unsigned bits = 0;
  for (const std::string& t : n.tech) bits |= techBit(t);
  return bits;
}

std::string timeText(TimeSignature ts) { return std::to_string(ts.beats) + "/" + std::to_string(ts.unit); }

void noteCell(std::string& cell, const Note& n, const Entry* next, bool carried) {
  cell.clear();
  if (carried || n.tied) return;
  unsigned tech = techBits(n);
  if (tech & kDead)
    cell = "x";
  else if (tech & kGhost)
    cell = "(" + std::to_string(n.fret) + ")";
  else if (tech & kHarmonic)
    cell = "<" + std::to_string(n.fret) + ">";
  else
    cell = std::to_string(n.fret);
  // Direction of the move to the same string in the next entry: 7 with legato gives 7p before a 5
  // and 7h before a 9. Without a next note on that string it counts as rising.
  bool lower = false;
  if (next)
    for (const Note& m : next->notes)
      if (m.string == n.string) lower = m.fret < n.fret;
  if (tech & kLegato) cell += lower ? "p" : "h";
  if (tech & kSlide) cell += lower ? "\\" : "/";
  if (tech & kBend) cell += "b";
  if (tech & kVibrato) cell += "~";
}

std::string playingMarks(const Entry& e) {
  unsigned any = 0;
  for (const Note& n : e.notes) any |= techBits(n);
  std::string out;
  // Going through the table rather than the notes gives a fixed order and names each technique
  // once, however many notes of the entry have it.
  for (const Technique& t : kTechniques)
    if (!t.tabMark.empty() && (any & techBit(t.name))) {
      if (!out.empty()) out += ',';
      out += t.tabMark;
    }
  return out;
}

struct Block {
  std::vector<std::string> lines;  // highest string first
  std::string above, lf, below, rf;
  int width = 0;
  int barline = 1;
  bool lineBreak = false;
};

// Bars that close a repeat, for the ending labels: the nearest before and at-or-after each bar.
struct RepeatEnds {
  std::vector<int> before, atOrAfter;  // bar index, -1 when none
  explicit RepeatEnds(const std::vector<Bar>& bars) : before(bars.size(), -1), atOrAfter(bars.size(), -1) {
    int last = -1;
    for (std::size_t i = 0; i < bars.size(); ++i) {
      // Stored before the update, so a closing bar does not find itself here, while the backward
      // pass below updates first and does. With one closing bar at index 3 of 5, before is -1 -1
      // -1 -1 3 and atOrAfter is 3 3 3 3 -1.
      before[i] = last;
      if (bars[i].repeatEnd > 0) last = static_cast<int>(i);
    }
    last = -1;
    for (std::size_t i = bars.size(); i-- > 0;) {
      if (bars[i].repeatEnd > 0) last = static_cast<int>(i);
      atOrAfter[i] = last;
    }
  }
};

std::string endingLabelIn(const std::vector<Bar>& bars, const RepeatEnds& ends, const Bar& bar) {
  std::size_t i = static_cast<std::size_t>(bar.index);
  if (bar.ending.empty() || i >= bars.size()) return "";
  // The last ending is numbered by the repeat it follows: a repeatEnd of 3 gives "3.".
  if (bar.ending == "last") {
    int b = ends.before[i];
    return b < 0 ? "" : std::to_string(bars[static_cast<std::size_t>(b)].repeatEnd) + ".";
  }
  int b = ends.atOrAfter[i];
  // Other endings cover the passes before the final one: a count of 3 gives "1.-2.", a count of 2
  // gives "1.", and so does a missing closing bar.
  int count = b < 0 ? 2 : bars[static_cast<std::size_t>(b)].repeatEnd;
  return count <= 2 ? "1." : "1.-" + std::to_string(count - 1) + ".";
}

}  // namespace

std::string endingLabel(const std::vector<Bar>& bars, const Bar& bar) {
  // Builds the tables for the whole list on each call, which makes asking bar by bar quadratic.
  return endingLabelIn(bars, RepeatEnds(bars), bar);
}

std::string tabHeaderLine(const Document& doc, std::size_t trackIndex) {
  std::string out;
  if (trackIndex < doc.tracks.size()) {
    const Track& track = doc.tracks[trackIndex];
    out = track.tuning.name;
    if (track.tuning.id != "custom") {
      out += " (";
      for (std::size_t i = 0; i < track.tuning.strings.size(); ++i)
        out += (i ? " " : "") + pitchClassName(track.tuning.strings[i].pitch);
      out += ")";
    }
  }
  out += kDot + timeText(doc.timeSignature);
  out += kDot + std::to_string(doc.tempo) + " bpm";
  if (doc.keySignature != 0) out += kDot + ("key " + keyName(doc.keySignature));
  if (trackIndex < doc.tracks.size() && doc.tracks[trackIndex].capo != 0)
    out += kDot + ("capo " + std::to_string(doc.tracks[trackIndex].capo));
  return out;
}

std::string textTab(const Document& doc, std::size_t trackIndex) {
  std::string header = tabHeaderLine(doc, trackIndex);
  if (trackIndex >= doc.tracks.size()) return header + "\n";
  const Track& track = doc.tracks[trackIndex];
  const int strings = static_cast<int>(track.tuning.strings.size());
  BarLayout layout = layoutBars(doc, trackIndex);
  const std::vector<Bar>& bars = layout.bars;
  RepeatEnds ends(bars);

  std::vector<const Entry*> entries;
  entries.reserve(track.entries.size());
  // Pieces refer to their entry by index, which this array resolves; the pointers hold as long as
  // the track's entries are unchanged.
  for (const Entry& e : track.entries) entries.push_back(&e);

  // String names, highest first, right-aligned.
  std::vector<std::string> names;
  for (int s = strings - 1; s >= 0; --s)
    names.push_back(pitchClassName(track.tuning.strings[static_cast<std::size_t>(s)].pitch));
  // When the outer strings share a name, lower case marks the top one, as in e over E. The size
  // test also keeps front and back off an empty list.
  if (strings > 1 && names.front() == names.back())
    for (char& c : names.front()) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int nameWidth = 0;
  for (const std::string& n : names) nameWidth = std::max(nameWidth, columns(n));
  for (std::string& n : names) n.insert(0, static_cast<std::size_t>(nameWidth - columns(n)), ' ');

  std::vector<Block> blocks;
  blocks.reserve(bars.size());
  // One cursor runs through all bars, so the pieces must come in bar order.
  std::size_t piece = 0;
  std::vector<std::string> cells(static_cast<std::size_t>(strings));
  for (const Bar& bar : bars) {
    Block b;
    b.lines.assign(static_cast<std::size_t>(strings), "-");
    b.lf = b.below = b.rf = " ";
    if (!bar.simile.empty()) {
      for (int line = 0; line < strings; ++line)
        b.lines[static_cast<std::size_t>(line)] += line == (strings - 1) / 2 ? "--%---" : "------";
    } else if (piece >= layout.pieces.size() || layout.pieces[piece].bar != bar.index) {
      for (std::string& l : b.lines) l += "--------";
    }
    for (; piece < layout.pieces.size() && layout.pieces[piece].bar == bar.index; ++piece) {
      const Piece& p = layout.pieces[piece];
      const Entry& e = *entries[static_cast<std::size_t>(p.entry)];
      const Entry* next = static_cast<std::size_t>(p.entry) + 1 < entries.size()
                              ? entries[static_cast<std::size_t>(p.entry) + 1]
                              : nullptr;
      for (std::string& c : cells) c.clear();
      int width = 0;
      for (const Note& n : e.notes) {
        if (n.string < 0 || n.string >= strings) continue;
        std::string& c = cells[static_cast<std::size_t>(strings - 1 - n.string)];
        noteCell(c, n, next, p.carried);
        width = std::max(width, static_cast<int>(c.size()));
      }
      std::string lh, rh, marks;
      if (!p.carried) {
        std::vector<const Note*> high(e.notes.size());
        for (std::size_t k = 0; k < e.notes.size(); ++k) high[k] = &e.notes[k];
        // Sorted like the lines, top string first, so the marks follow the tab downwards; the
        // stable sort keeps the entry's order for notes on one string.
        std::stable_sort(high.begin(), high.end(), [](const Note* a, const Note* c) { return a->string > c->string; });
        for (const Note* n : high) {
          if (n->lf > 0) lh += std::to_string(n->lf);
          rh += n->rf;
        }
        marks = playingMarks(e);
      }
      // Cells, fingers and marks are ASCII: their length is their width.
      width =
          std::max({width, static_cast<int>(lh.size()), static_cast<int>(rh.size()), static_cast<int>(marks.size())}) +
          extraDashes(p.duration);
      for (int line = 0; line < strings; ++line) {
        std::string& l = b.lines[static_cast<std::size_t>(line)];
        const std::string& c = cells[static_cast<std::size_t>(line)];
        l += c;
        // width is at least the cell's length, so the subtraction cannot wrap. Cells 10 and 7 with
        // duration 8 and annotations no longer than two get 2 + 3 = 5 columns: 10--- and 7----.
        l.append(static_cast<std::size_t>(width) - c.size(), '-');
      }
      for (auto [row, text] : {std::pair{&b.lf, &lh}, {&b.below, &marks}, {&b.rf, &rh}}) {
        *row += *text;
        row->append(static_cast<std::size_t>(width) - text->size(), ' ');
      }
    }
    if (bar.repeatStart) {
      // The opening colon shifts the string lines by one, so the rows below must shift too. A
      // closing colon is added at the end, where padTo makes up the difference.
      for (std::string& l : b.lines) l.insert(0, 1, ':');
      for (std::string* row : {&b.lf, &b.below, &b.rf}) row->insert(0, 1, ' ');
    }
    if (bar.repeatEnd > 0)
      for (std::string& l : b.lines) l += ':';
    // Each string line has grown by the same amount, so the first one gives the width for all.
    b.width = strings > 0 ? static_cast<int>(b.lines[0].size()) : (bar.repeatStart ? 2 : 1) + (bar.repeatEnd > 0);
    for (std::string* row : {&b.lf, &b.below, &b.rf}) padTo(*row, b.width, ' ');

    // Label row: section, ending, and what changed since the previous bar.
    std::vector<std::string> items;
    if (bar.section) items.push_back("[" + bar.section->label + "]");
    if (std::string ending = endingLabelIn(bars, ends, bar); !ending.empty()) items.push_back(ending);
    if (bar.index > 0) {
      const Bar& prev = bars[static_cast<std::size_t>(bar.index - 1)];
      if (!(prev.timeSignature == bar.timeSignature)) items.push_back(timeText(bar.timeSignature));
      if (prev.keySignature != bar.keySignature) items.push_back("key " + keyName(bar.keySignature));
      if (prev.tempo != bar.tempo) items.push_back(std::to_string(bar.tempo) + " bpm");
    }
    for (const std::string& item : items) b.above += (b.above.empty() ? "" : " ") + item;
    if (bar.repeatEnd > 2) {
      std::string mark = "x" + std::to_string(bar.repeatEnd);
      int label = columns(b.above);
      // Right-aligned when a blank still fits between: at width 12 the label "1." is padded to 10
      // and x3 takes the last two columns.
      if (label + 1 + columns(mark) <= b.width) {
        padTo(b.above, b.width - columns(mark), ' ');
        b.above += mark;
      } else {
        b.above += " " + mark;
      }
    }
    padTo(b.above, b.width, ' ');

    std::size_t nextBar = static_cast<std::size_t>(bar.index) + 1;
    b.barline = nextBar < bars.size() && bars[nextBar].section ? 2 : 1;
    b.lineBreak = bar.lineBreak;
    blocks.push_back(std::move(b));
  }

  // Fill lines of blocks up to the width limit.
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // [first, last) block ranges
  int lineWidth = nameWidth + 1;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    int need = blocks[i].width + blocks[i].barline;
    bool holds = !lines.empty() && lines.back().second > lines.back().first;
    // A line opens for the first block, at a forced break, or when the block would pass the limit;
    // a bar wider than the limit still gets a line of its own. With one-column names, bars needing
    // 26 fill 2 + 3 * 26 = 80, so three fit and a fourth wraps.
    if (lines.empty() || (holds && (blocks[i].lineBreak || lineWidth + need > kLineWidth))) {
      lines.push_back({i, i});
      lineWidth = nameWidth + 1;
    }
    lines.back().second = i + 1;
    lineWidth += need;
  }

  std::string out = header;
  out += "\n\n";
  const std::string indent(static_cast<std::size_t>(nameWidth + 1), ' ');
  auto row = [&](std::size_t first, std::size_t last, std::string Block::*field) {
    std::string r = indent;
    for (std::size_t i = first; i < last; ++i) {
      r += blocks[i].*field;
      r.append(static_cast<std::size_t>(blocks[i].barline), ' ');
    }
    // For an all-blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
    // erased and no line is written.
    r.erase(r.find_last_not_of(' ') + 1);
    if (!r.empty()) {
      out += r;
      out += '\n';
    }
  };
  for (auto [first, last] : lines) {
    row(first, last, &Block::above);
    row(first, last, &Block::lf);
    for (int line = 0; line < strings; ++line) {
      out += names[static_cast<std::size_t>(line)];
      out += '|';
      for (std::size_t i = first; i < last; ++i) {
        out += blocks[i].lines[static_cast<std::size_t>(line)];
        out += blocks[i].barline == 2 ? "||" : "|";
      }
      out += '\n';
    }
    row(first, last, &Block::below);
    row(first, last, &Block::rf);
    out += '\n';
  }
  // The empty line after the last line of blocks is the text's final line feed.
  if (!lines.empty()) out.pop_back();
  return out;
}

}  // namespace qb
