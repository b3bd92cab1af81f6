// Palette commands: the dispatch of a command id and the commands that live
// nowhere else (tuplet, bend amount, plucking pattern, playback switches,
// and those that only queue an Effect).
#include <cctype>
#include <functional>

#include "core/editor/commands.h"
#include "core/editor/editor.h"
#include "core/score/marks.h"
#include "core/score/retune.h"

namespace qb {

std::vector<std::string> Editor::runCommand(const std::string& id, const std::map<std::string, std::string>& args) {
  notices.clear();
  const Command* command = findCommand(id);
  if (!command) {
    refuse("Unknown command \"" + id + "\"");
    return notices;
  }
  if (!command->action.empty()) {
    action(command->action);
    return notices;
  }
  static const char* const effectOnly[][2] = {{"exportPdf", "print"},   {"exportGp", "exportGp"},
                                               {"exportText", "exportText"}, {"exportMidi", "exportMidi"},
                                               {"loadAudio", "loadAudio"},
                                               {"reconnectAudio", "reconnectAudio"}, {"help", "help"}};
  for (const auto& row : effectOnly) {
    if (id == row[0]) {
      effect(row[1]);
      return notices;
    }
  }
  if (id == "section")
    addSection(args);
  else if (id == "removeSection")
    removeSection();
  else if (id == "timeSignature" || id == "keySignature" || id == "tempo" || id == "pickup")
    barChangeCommand(id, args);
  else if (id == "tuplet")
    tupletCommand(argText(args, "size"));
  else if (id == "bendAmount")
    bendAmountCommand(argText(args, "amount"));
  else if (id == "tuning" || id == "tuneString" || id == "capo" || id == "transpose")
    retuneCommand(id, args);
  else if (id == "stringModifier")
    openStringModifierField(argText(args, "string"));
  else if (id == "showStringModifiers")
    showStringModifiers();
  else if (id == "resetStringModifiers")
    resetStringModifiers();
  else if (id == "pluckPattern")
    applyPluckPattern(argText(args, "pattern"));
  else if (id == "metronome") {
    metronome = !metronome;
    notice(std::string("Metronome ") + onOff(metronome));
  } else if (id == "countIn") {
    countIn = !countIn;
    notice(std::string("Count-in ") + onOff(countIn));
  } else if (id == "clearLoop" || id == "closeAudio")
    audioCommand(id);
  return notices;
}

void Editor::tupletCommand(const std::string& sizeText) {
  const std::optional<double> value = readNumber(sizeText);
  if (value)
    for (int allowed : tupletSizes)
      if (*value == allowed) return startTuplet(allowed);
  refuse("A tuplet has 3, 5, 6 or 7 notes");
}

void Editor::bendAmountCommand(const std::string& amountText) {
  const std::optional<int> amount = parseBendAmount(amountText);
  if (!amount) return refuse("Bend by 1/4, 1/2, 1, 1 1/2 or 2 steps");
  const Entry* entry = last();
  bool anyBend = false;
  if (entry)
    for (const Note& n : entry->notes) anyBend = anyBend || hasTech(n, "bend");
  if (!anyBend) return refuse("The last note has no bend; press b first");
  commit([&] {
    for (Note& n : entries().mut(static_cast<std::size_t>(cursor - 1)).notes)
      if (hasTech(n, "bend")) n.bend = *amount == 4 ? 0 : *amount;
  });
  notice("Bend: " + bendName(*amount));
}

void Editor::applyPluckPattern(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) continue;
    pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (pattern.empty() || pattern.find_first_not_of("pimac") != std::string::npos)
    return refuse("A pattern uses only p, i, m, a and c");
  const auto range = selection();
  if (!range) return refuse("Select the notes first");
  std::vector<std::size_t> singles;
  for (int i = range->first; i < range->second; ++i)
    if (entries()[static_cast<std::size_t>(i)].notes.size() == 1) singles.push_back(static_cast<std::size_t>(i));
  if (singles.empty()) return refuse("No single notes in the selection");
  commit([&] {
    for (std::size_t k = 0; k < singles.size(); ++k)
      entries().mut(singles[k]).notes[0].rf = std::string(1, pattern[k % pattern.size()]);
  });
  notice("Plucking pattern " + pattern + " on " + std::to_string(singles.size()) +
         (singles.size() == 1 ? " note" : " notes"));
}

void Editor::retuneCommand(const std::string& id, const std::map<std::string, std::string>& args) {
  std::function<RetuneResult(Document&)> op;
  if (id == "tuning") {
    TuningRead read = parseTuning(argText(args, "tuning"), track().tuning);
    // An unreadable tuning is refused before anything is touched.
    if (!read.ok) return refuse(read.notice);
    op = [tuning = std::move(read.tuning)](Document& d) { return retune(d, tuning); };
  } else if (id == "tuneString") {
    op = [stringText = argText(args, "string"), pitchText = argText(args, "pitch")](Document& d) {
      return tuneOneString(d, stringText, pitchText);
    };
  } else if (id == "capo") {
    op = [fret = readCapoText(argText(args, "fret"))](Document& d) { return setCapo(d, fret); };
  } else if (id == "transpose") {
    const auto range = selection();
    const std::size_t from = range ? static_cast<std::size_t>(range->first) : 0;
    const std::size_t to = range ? static_cast<std::size_t>(range->second) : entries().size();
    op = [from, to, semitones = readSemitonesText(argText(args, "semitones"))](Document& d) {
      return transposeRange(d, from, to, semitones);
    };
  } else {
    return;
  }
  DocChange change = docChange(doc, op);
  if (!change.ok) return refuse(change.notice);
  // The entry count never changes, so the caret and selection stay.
  pushUndo(std::move(change.before));
  notice(change.notice);
}

}  // namespace qb
