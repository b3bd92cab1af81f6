// Typing what the song plays: the note at the playhead, or every note of the
// loop, entered as if typed (one undo step, insert or overwrite mode) from the
// notes the song's analysis has heard.
#include <algorithm>

#include "core/editor/audio_state.h"
#include "core/editor/editor.h"
#include "core/editor/song_notes.h"

namespace qb {

void Editor::setSongNotes(std::vector<HeardNote> notes, std::vector<HeardSpan> heard) {
  // The analysis may hear the song out of order (the playhead's part first).
  std::stable_sort(notes.begin(), notes.end(),
                   [](const HeardNote& a, const HeardNote& b) { return a.start < b.start; });
  songNotes = std::move(notes);
  songHeard = mergeSpans(std::move(heard));
}

int Editor::tempoAtCursor() const {
  if (entries().empty()) return doc.tempo;
  const BarLayout layout = layoutBars(doc);
  const int at = std::min(cursor, entryCount() - 1);
  return layout.bars[static_cast<std::size_t>(layout.entryBar[static_cast<std::size_t>(at)])].tempo;
}

namespace {

// The string of the note before the caret: where the hand is.
std::optional<int> currentString(const Editor& e) {
  const Entry* last = e.last();
  if (!hasNotes(last)) return std::nullopt;
  return last->notes.front().string;
}

std::string outOfReach(const Editor& e, int pitch) {
  return pitchName(pitch) + " is out of reach in " + e.track().tuning.name;
}

std::string stillListening(double at) { return "Still listening: the song is not yet analysed at " + formatTime(at); }

}  // namespace

void Editor::noteFromSong() {
  if (!audio) return notice(noAudioMessage);
  const double position = songPosition();
  if (firstUnheard(songHeard, position, position)) return notice(stillListening(position));
  const HeardNote* heard = nullptr;
  std::size_t index = 0;
  for (; index < songNotes.size(); ++index) {
    const HeardNote& n = songNotes[index];
    if (n.start <= position && position < n.end) {
      heard = &n;
      break;
    }
  }
  if (!heard || heard->confidence < kConfidentNote) return notice("No clear note at " + formatTime(position));
  const std::optional<StringFret> spot = placePitch(track().tuning, track().capo, heard->pitch, currentString(*this));
  if (!spot) return notice(outOfReach(*this, heard->pitch));
  const HeardNote* next = index + 1 < songNotes.size() ? &songNotes[index + 1] : nullptr;
  const PlainValue value = nearestValue(writtenLength(*heard, next, tempoAtCursor()), tempoAtCursor());
  commit([&] {
    Entry entry = newEntry({newNote(spot->string, spot->fret)});
    entry.duration = value.duration;
    entry.dotted = value.dotted;
    place(std::move(entry));
  });
  notice("Heard " + pitchName(heard->pitch));
}

void Editor::notesFromLoop() {
  if (!audio) return notice(noAudioMessage);
  if (!loopActive(*audio)) return notice("Set a loop first: [ at its start, ] at its end");
  const double from = *audio->loopStart, to = *audio->loopEnd;
  if (const auto gap = firstUnheard(songHeard, from, to)) return notice(stillListening(*gap));
  const std::vector<HeardPiece> pieces = transcribe(songNotes, from, to, tempoAtCursor());
  int count = 0;
  for (const HeardPiece& p : pieces) count += p.pitch ? 1 : 0;
  if (count == 0) return notice("No clear notes in the loop");

  std::string refusal;
  const auto range = selection();
  const bool wasInsert = modes.insertMode;
  commit([&] {
    // A selection is replaced: the passage goes where it was, pushing nothing over.
    if (range) {
      remove(range->first, range->second - range->first);
      cursor = range->first;
      modes.insertMode = true;
    }
    std::optional<int> string = currentString(*this);
    for (const HeardPiece& p : pieces) {
      std::optional<StringFret> at;
      if (p.pitch) {
        at = placePitch(track().tuning, track().capo, *p.pitch, string);
        if (!at) {
          refusal = outOfReach(*this, *p.pitch);
          return false;
        }
        string = at->string;
      }
      bool first = true;
      for (PlainValue v : splitPlain(p.ticks).values) {
        std::vector<Note> notes;
        if (at) {
          notes.push_back(newNote(at->string, at->fret));
          notes.back().tied = !first;  // a long note is tied across its pieces
        }
        Entry entry = newEntry(std::move(notes));
        entry.duration = v.duration;
        entry.dotted = v.dotted;
        place(std::move(entry));
        first = false;
      }
    }
    return true;
  });
  modes.insertMode = wasInsert;
  if (!refusal.empty()) return notice(refusal);
  notice(std::to_string(count) + (count == 1 ? " note" : " notes") + " from the loop");
}

}  // namespace qb
