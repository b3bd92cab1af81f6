// Palette commands: running a catalogue row, and the commands that live
// nowhere else (tuplet, bend amount, plucking pattern, retuning, playback switches).
#include <cctype>
#include <functional>

#include "core/editor/commands.h"
#include "core/editor/editor.h"
#include "core/score/marks.h"
#include "core/score/typed_text.h"
#include "core/score/retune.h"

namespace qb {

// Runs palette commands by id and carries out those that work on typed text. runCommand clears the
// notices, then either starts the action a key would start or calls the row's own function with
// the arguments. Bend and plucking changes are checked first and then made through commit. The
// retuning commands go through applyRetune, which pushes the undo step itself or passes on the
// refusal.
std::vector<std::string> Editor::runCommand(const std::string& id, const std::map<std::string, std::string>& args) {
  notices.clear();
  const Command* command = findCommand(id);
  if (!command)
    notice("Unknown command \"" + id + "\"");
  else if (!command->action.empty())
    action(command->action);
  else
    command->run(*this, args);
  return notices;
}

void Editor::tupletCommand(const std::string& sizeText) {
  const std::optional<double> value = readNumber(sizeText);
  // The number is compared without rounding, so 5.5 does not count as 5 and ends at the refusal.
  if (value)
    for (int allowed : tupletSizes)
      if (*value == allowed) return startTuplet(allowed);
  notice("A tuplet has 3, 5, 6 or 7 notes");
}

void Editor::bendAmountCommand(const std::string& amountText) {
  const std::optional<int> amount = parseBendAmount(amountText);
  if (!amount) return notice("Bend by 1/4, 1/2, 1, 1 1/2 or 2 steps");
  const Entry* entry = last();
  // Checked before commit, because a commit whose change returns nothing makes an undo step even
  // if no note was altered.
  bool anyBend = false;
  if (entry)
    for (const Note& n : entry->notes) anyBend = anyBend || hasTech(n, "bend");
  if (!anyBend) return notice("The last note has no bend; press b first");
  commit([&] {
    // A full step, amount 4, is stored as 0, while 1 1/2 steps is stored as 6. Chord notes without
    // a bend are left alone.
    for (Note& n : entries().mut(static_cast<std::size_t>(cursor - 1)).notes)
      if (hasTech(n, "bend")) n.bend = *amount == 4 ? 0 : *amount;
  });
  notice("Bend: " + bendName(*amount));
}

void Editor::applyPluckPattern(const std::string& text) {
  // Commas, spaces and capitals are allowed in the typed text: "P, i M" becomes "pim".
  std::string pattern;
  for (char c : text) {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) continue;
    pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (pattern.empty() || pattern.find_first_not_of(kPluckingFingers) != std::string::npos)
    return notice("A pattern uses only p, i, m, a and c");
  const auto range = selection();
  if (!range) return notice("Select the notes first");
  // Chords and rests are passed over and use up no letter of the pattern.
  std::vector<std::size_t> singles;
  for (int i = range->first; i < range->second; ++i)
    if (entries()[static_cast<std::size_t>(i)].notes.size() == 1) singles.push_back(static_cast<std::size_t>(i));
  if (singles.empty()) return notice("No single notes in the selection");
  commit([&] {
    // The pattern starts again when it runs out: "pim" on five single notes gives p, i, m, p, i.
    for (std::size_t k = 0; k < singles.size(); ++k)
      entries().mut(singles[k]).notes[0].rf = std::string(1, pattern[k % pattern.size()]);
  });
  notice("Plucking pattern " + pattern + " on " + std::to_string(singles.size()) +
         (singles.size() == 1 ? " note" : " notes"));
}

namespace {

// One retuning step: refused as a whole, or one undo step. The entry count
// never changes, so the caret and selection stay.
void applyRetune(Editor& e, const std::function<RetuneResult(Document&)>& op) {
  DocChange change = docChange(e.doc, op);
  if (!change.ok) return e.notice(change.notice);
  // The change is already in e.doc here, so only the earlier Document has to be stored, with the
  // caret as it stands.
  e.pushUndo(std::move(change.before));
  e.notice(change.notice);
}

}  // namespace

void Editor::tuningCommand(const std::string& tuningText) {
  TuningRead read = parseTuning(tuningText, track().tuning);
  // An unreadable tuning is refused before anything is touched.
  if (!read.ok) return notice(read.notice);
  applyRetune(*this, [&](Document& d) { return retune(d, read.tuning); });
}

void Editor::tuneStringCommand(const std::string& stringText, const std::string& pitchText) {
  applyRetune(*this, [&](Document& d) { return tuneOneString(d, stringText, pitchText); });
}

void Editor::capoCommand(const std::string& fretText) {
  // Text that gives no number is passed on as an empty optional, leaving the answer to setCapo.
  const std::optional<double> fret = readCapoText(fretText);
  applyRetune(*this, [&](Document& d) { return setCapo(d, fret); });
}

void Editor::transposeCommand(const std::string& semitonesText) {
  // Without a selection the whole track is transposed. The end is exclusive: a selection of (2, 5)
  // covers entries 2 to 4, and it stays selected for another transposition.
  const auto range = selection();
  const std::size_t from = range ? static_cast<std::size_t>(range->first) : 0;
  const std::size_t to = range ? static_cast<std::size_t>(range->second) : entries().size();
  const std::optional<double> semitones = readSemitonesText(semitonesText);
  applyRetune(*this, [&](Document& d) { return transposeRange(d, from, to, semitones); });
}

}  // namespace qb
