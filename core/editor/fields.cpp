#include "core/editor/fields.h"

#include <algorithm>
#include <cctype>

#include "core/editor/editor.h"
#include "core/editor/keymap.h"
#include "core/score/marks.h"

namespace qb {

std::optional<std::vector<NoteFingers>> parseFingering(const std::vector<FingeringChar>& chars, int notes) {
  std::vector<NoteFingers> out(static_cast<std::size_t>(std::max(notes, 0)));
  int skips = 0, fretting = 0, plucking = 0;
  for (const FingeringChar& c : chars) {
    if (c.kind == "skip") {
      ++skips;
      continue;
    }
    int& position = c.kind == "lf" ? fretting : plucking;
    position += skips;
    skips = 0;
    if (position >= notes) return std::nullopt;
    if (c.kind == "lf") out[static_cast<std::size_t>(position)].lf = c.lf;
    else out[static_cast<std::size_t>(position)].rf = c.rf;
    ++position;
  }
  return out;
}

namespace {

// Lower-cased words in sorted order, parentheses counting as blanks.
std::string wordKey(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == '(' || c == ')' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::sort(words.begin(), words.end());
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

std::optional<int> findString(const Tuning& tuning, const std::string& raw) {
  const std::string text = trimText(raw);
  for (std::size_t i = 0; i < tuning.strings.size(); ++i)
    if (tuning.strings[i].slot == text) return static_cast<int>(i);
  const std::string key = wordKey(text);
  std::optional<int> found;
  for (std::size_t i = 0; i < tuning.strings.size(); ++i) {
    if (wordKey(tuning.strings[i].slot) != key) continue;
    if (found) return std::nullopt;
    found = static_cast<int>(i);
  }
  return found;
}

std::string fieldText(const Field& field) {
  std::string out;
  auto add = [&](const std::string& piece) { out += (out.empty() ? "" : " ") + piece; };
  if (field.kind == "chord") {
    for (const ChordChar& c : field.chord) {
      if (c.kind == "mute") add("x");
      else if (c.kind == "skip") add(".");
      else add((c.flip ? "\u21e7" : "") + fretKeyLabel(c.code));
    }
  } else if (field.kind == "fingering") {
    for (const FingeringChar& c : field.fingering) {
      if (c.kind == "lf") add(std::to_string(c.lf));
      else if (c.kind == "rf") add(c.rf);
      else add(".");
    }
  } else if (field.kind == "count") {
    out = field.text.empty() ? std::to_string(field.current) : field.text;
  } else if (field.kind == "modifier") {
    out = field.slot + " string: hold modifiers, press a fret key";
  }
  return out;
}

}  // namespace qb
