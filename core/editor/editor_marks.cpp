// Structural marks: repeats, endings, bar-repeat signs, sections, changes, pickup.
#include "core/editor/editor.h"
#include "core/score/layout.h"
#include "core/score/marks.h"
#include "core/score/typed_text.h"

namespace qb {

void Editor::openRepeat() {
  const BarLayout layout = layoutBars(doc);
  const auto sel = selection();
  const std::optional<BarRange> bars = targetBars(doc, layout, cursor, sel);
  if (!bars) return notice("Nothing to repeat");
  const std::vector<Repeat> repeats = repeatList(layout.bars);
  // Built in a local first, so a refusal further down leaves field as it was.
  Field count;
  count.kind = "count";
  // An existing repeat is looked for before the check for a new one. Its own start and end are
  // used, so the edit covers the repeat's bars even where the target bars differ.
  if (std::optional<Repeat> found = findRepeat(repeats, *bars, sel.has_value())) {
    count.range = {found->start, found->end};
    count.current = found->count;
    count.editing = true;
    field = count;
    return notice("Repeat count: type a number and Return; 1 removes the repeat");
  }
  MarkResult check = checkRepeat(repeats, *bars);
  if (!check.ok) return notice(check.notice);
  count.range = {bars->first, bars->last};
  // Return without typing a number gives a repeat played twice.
  count.current = 2;
  field = count;
  notice("Repeat count: type a number and Return");
}

void Editor::commitCount() {
  // Empty text keeps the current count, so Return on a repeat of 3 leaves it at 3. The conversion
  // relies on countFieldKey letting in digits only, two at most.
  const int count = field->text.empty() ? field->current : std::stoi(field->text);
  // For a new repeat, 0 or 1 is refused and the field stays open. When editing, the same numbers
  // go through and remove the repeat.
  if (count < 2 && !field->editing) return notice("A repeat plays at least twice");
  // The range is copied out because the reset below destroys the field that holds it.
  const BarRange bars{field->range.first, field->range.second};
  field.reset();
  const BarLayout layout = layoutBars(doc);
  // The field holds every key, so its bars are still there; stay safe if not.
  if (bars.first < 0 || bars.first > bars.last || bars.last >= static_cast<int>(layout.bars.size())) return;
  commit([&] {
    if (count < 2)
      clearRepeat(doc, layout, bars);
    else
      setRepeat(doc, layout, bars, count);
  });
  notice(count < 2 ? std::string("Repeat removed") : "Repeat \u00d7" + std::to_string(count));
}

void Editor::toggleEnding() {
  const BarLayout layout = layoutBars(doc);
  const std::optional<BarRange> bars = targetBars(doc, layout, cursor, selection());
  if (!bars) return notice("Nothing to mark");
  MarkResult result;
  // The lambda hands result.ok back to commit, so a refused ending reports that it made no change.
  // The notice is shown either way, as it carries the refusal too.
  commit([&] {
    result = qb::toggleEnding(doc, layout, *bars);
    return result.ok;
  });
  notices.push_back(result.notice);
}

void Editor::addBarRepeat() {
  const BarLayout layout = layoutBars(doc);
  const std::optional<BarRange> bars = targetBars(doc, layout, cursor, selection());
  if (!bars) return notice("Nothing to repeat");
  MarkResult result;
  commit([&] {
    result = qb::addBarRepeat(doc, layout, *bars);
    if (!result.ok) return false;
    // The caret goes just past the new sign, so a sign at index 8 puts it at 9. The selection is
    // dropped because its anchor was set before the entries changed. On a refusal both stay.
    cursor = result.index + 1;
    anchor.reset();
    return true;
  });
  notices.push_back(result.notice);
}

void Editor::addSection(const std::map<std::string, std::string>& args) {
  const SectionRead read = readSection(args);
  if (!read.ok) return notice(read.notice);
  const std::string& label = read.section.label;
  const std::optional<int> entry = firstEntryOfBar(layoutBars(doc), cursor);
  // With no entry at the caret's bar there is nothing to carry the mark, so the section waits in
  // pendingSection instead of being committed.
  if (!entry) {
    pendingSection = read.section;
    return notice("Section \"" + label + "\" starts with the next note");
  }
  commit([&] { setSection(doc, *entry, read.section); });
  notice("Section \"" + label + "\"");
}

void Editor::removeSection() {
  const int n = entryCount();
  const BarLayout layout = layoutBars(doc);
  // At the end the last entry stands in for the caret: with 12 entries and the caret at 12, the
  // bar of entry 11 is used. An empty score skips the lookup, as there is no last entry.
  const std::optional<int> first = n == 0 ? std::nullopt : firstEntryOfBar(layout, cursor < n ? cursor : n - 1);
  const Entry* e = first ? &entries()[static_cast<std::size_t>(*first)] : nullptr;
  // Tested before the commit, so a bar without a section marker causes no edit.
  if (!e || !e->marks || !e->marks->section) return notice("No section marker at this bar");
  commit([&] { setSection(doc, *first, std::nullopt); });
  notice("Section marker removed");
}

// Shared by the time signature, key and tempo commands. Each sets just its own value, and the
// unset ones mean no change.
void Editor::barChange(const ChangeMark& values, const std::string& label) {
  const BarLayout layout = layoutBars(doc);
  std::optional<int> entry = firstEntryOfBar(layout, cursor);
  if (!entry && entryCount() > 0) {
    // At the end: an unfinished last bar changes at once, a full one waits for the next note.
    const Bar& lastBar = layout.bars.back();
    // A bar without entries of its own or with a repeat sign does not count as unfinished. In 4/4,
    // a last bar holding three quarter notes takes the change at its first entry; with four it
    // waits.
    if (lastBar.firstEntry >= 0 && lastBar.simile.empty() && barFill(doc, layout, lastBar.index) < lastBar.capacity) {
      entry = lastBar.firstEntry;
    } else {
      // Waiting values are overlaid, not replaced, so a tempo typed after a time signature keeps
      // both for the next note.
      pendingChange = overlayChange(pendingChange.value_or(ChangeMark{}), values);
      // A waiting section can carry the same values, so it is brought up to date and the two marks
      // agree when the next note comes.
      if (pendingSection) {
        if (values.timeSignature) pendingSection->timeSignature = values.timeSignature;
        if (values.keySignature) pendingSection->keySignature = values.keySignature;
        if (values.tempo) pendingSection->tempo = values.tempo;
      }
      return notice(label + " starts with the next note");
    }
  }
  int bar = 0;
  // An index of -1 stands for no entry, as in an empty score. The returned bar counts from zero: 3
  // reads "from bar 4", and 0 shows the label alone.
  commit([&] { bar = writeBarChange(doc, layout, entry.value_or(-1), values); });
  notice(bar == 0 ? label : label + " from bar " + std::to_string(bar + 1));
}

void Editor::setPickup(const std::string& text) {
  // The text is read against the opening time signature and the present pickup, and the score
  // changes only if the reading succeeds.
  const PickupRead read = readPickup(text, doc.timeSignature, doc.pickupTicks);
  if (!read.ok) return notice(read.notice);
  commit([&] { doc.pickupTicks = read.ticks; });
  notice(read.notice);
}

void Editor::timeSignatureCommand(const std::string& timeText) {
  const std::string text = trimText(timeText);
  ChangeMark values;
  values.timeSignature = parseTimeSignature(text);
  // A failed parse leaves the value unset, so bad text stops here before it can reach the score or
  // the pending change.
  if (!values.timeSignature) return notice("\"" + text + "\" isn't a time signature like 3/4");
  barChange(values, "Time signature " + std::to_string(values.timeSignature->beats) + "/" +
                        std::to_string(values.timeSignature->unit));
}

void Editor::keySignatureCommand(const std::string& keyText) {
  const std::string text = trimText(keyText);
  ChangeMark values;
  values.keySignature = parseKey(text);
  if (!values.keySignature) return notice("\"" + text + "\" isn't a key like G, Bb or F#");
  barChange(values, "Key of " + keyName(*values.keySignature));
}

void Editor::tempoCommand(const std::string& bpmText) {
  ChangeMark values;
  values.tempo = parseTempo(bpmText);
  if (!values.tempo) return notice("Tempo must be a whole number from 20 to 400");
  barChange(values, "Tempo " + std::to_string(*values.tempo));
}

}  // namespace qb
