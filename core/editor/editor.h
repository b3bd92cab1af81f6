#pragma once
// The Editor: the one stateful object of the engine. It owns the Document,
// the caret and selection, the entry modes, the open entry field, the
// clipboard, the undo history and the song state; key presses and palette
// commands come in, notices and queued Effects go out.
//
// The members are public on purpose: the front end reads (and after a
// reconnect writes back) several of them directly.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/editor/audio_state.h"
#include "core/editor/editor_modes.h"
#include "core/editor/keymap.h"
#include "core/editor/song_notes.h"  // HeardSpan
#include "core/pitch/pitch_tracker.h"
#include "core/score/model.h"

namespace qb {

struct UndoSnapshot {
  Document doc;  // the Document before the change; copies share unchanged entry chunks
  int cursor = 0;
};

// A request only the front end can carry out. `type` names it; at most one
// of the optional members is set, depending on the type: the named
// constructors below make the Effects that carry one.
struct Effect {
  std::string type;
  std::optional<int> fromEntry = {};                   // togglePlay
  std::optional<bool> as = {};                         // save
  std::optional<double> from = {};                     // audioPlay
  std::optional<double> to = {};                       // audioSeek
  std::optional<ModifierTables> stringModifiers = {};  // saveSettings: the user's string modifiers to store
  bool operator==(const Effect&) const = default;

  static Effect togglePlay(int fromEntry) { return {.type = "togglePlay", .fromEntry = fromEntry}; }
  static Effect save(bool as) { return {.type = "save", .as = as}; }
  static Effect audioPlay(double from) { return {.type = "audioPlay", .from = from}; }
  static Effect audioSeek(double to) { return {.type = "audioSeek", .to = to}; }
  static Effect saveSettings(ModifierTables stringModifiers) {
    return {.type = "saveSettings", .stringModifiers = std::move(stringModifiers)};
  }
};

// ---- entry fields ----
struct ChordChar {
  std::string kind;  // "fret", "mute", "skip"
  std::string code;  // fret key code
  bool flip = false;
  bool operator==(const ChordChar&) const = default;
};
struct FingeringChar {
  std::string kind;  // "lf", "rf", "skip"
  int lf = 0;        // 1..4 for "lf"
  std::string rf;    // p i m a c for "rf"
  bool operator==(const FingeringChar&) const = default;
};
struct Field {
  std::string kind;                      // "chord", "fingering", "count", "modifier"
  std::vector<ChordChar> chord;          // chord
  int entry = 0;                         // fingering: the entry being fingered
  std::vector<FingeringChar> fingering;  // fingering
  std::pair<int, int> range{0, 0};       // count: first and last bar
  std::string text;                      // count: digits typed
  int current = 0;                       // count: used when nothing is typed
  bool editing = false;                  // count: an existing repeat is changed
  std::string slot;                      // modifier: the string being re-assigned
  bool operator==(const Field&) const = default;
};

struct FieldStatus {
  std::string kind;
  std::string text;
};

// What the status strip shows: the modes, and what is open or pending around them.
struct EditorStatus {
  EditorModes modes;
  std::optional<FieldStatus> field;
  std::optional<std::pair<int, int>> selection;
  std::optional<std::string> pendingSection;
  bool dirty = false;
};

// Marks A over marks B (A wins); repeat ends take the larger count.
std::optional<Marks> mergeMarks(const std::optional<Marks>& a, const std::optional<Marks>& b);

const char* onOff(bool on);
// "Triplet", "Quintuplet", "Sextuplet", "Septuplet"
std::string tupletName(int size);

class Editor {
 public:
  struct Options {
    Keymap keymap = defaultKeymap();
    std::string platform = "linux";
    std::function<double()> audioClock;
    ModifierTables modifierOverrides;
    std::optional<Document> doc;
  };

  Editor();
  explicit Editor(Options options);

  // ---- state ----
  Document doc;
  int cursor = 0;
  std::optional<int> anchor;
  EditorModes modes;
  bool dirty = false;
  // Moves on whenever the Document may have changed: every committed change, undo,
  // redo and load. Equal revisions of one Editor mean the same Document.
  long long revision = 0;
  std::optional<Field> field;
  std::optional<std::vector<Entry>> clipboard;
  std::optional<SectionMark> pendingSection;
  std::optional<ChangeMark> pendingChange;
  ModifierTables modifierOverrides;
  std::optional<AudioState> audio;
  bool audioPlaying = false;
  // What the song's analysis has heard so far: its notes by start, and the spans of the
  // song (seconds) it has listened to. Dropped whenever a song is loaded or closed.
  std::vector<HeardNote> songNotes;
  std::vector<HeardSpan> songHeard;
  Keymap keymap;
  std::string platform;
  std::vector<UndoSnapshot> undoStack;
  std::vector<UndoSnapshot> redoStack;
  std::vector<std::string> notices;
  std::vector<Effect> effects;
  std::function<double()> clock;

  Track& track() { return doc.tracks[0]; }
  const Track& track() const { return doc.tracks[0]; }
  EntryList& entries() { return doc.tracks[0].entries; }
  const EntryList& entries() const { return doc.tracks[0].entries; }
  int entryCount() const { return static_cast<int>(entries().size()); }

  // ---- entry points of the front end ----
  std::vector<std::string> key(const KeyEvent& event);
  bool claims(const KeyEvent& event) const;
  // An unbound letter key: taken, and answered with a notice that it does nothing.
  bool saysDoesNothing(const KeyEvent& event) const;
  std::vector<std::string> syncCapsLock(bool on);
  EditorStatus status() const;
  std::optional<std::pair<int, int>> selection() const;
  std::vector<Effect> takeEffects();
  void load(const Document& document);
  // What a save writes is identified by the revision and the song settings at the
  // moment its text was taken. Marking saved clears `dirty` only while the Editor still
  // holds exactly that: an edit made while the write was pending keeps the document changed.
  struct SavePoint {
    long long revision = 0;
    std::optional<SavedAudio> audio;
  };
  SavePoint savePoint() const { return SavePoint{revision, savedAudio()}; }
  void markSaved(const SavePoint& written) {
    if (written.revision == revision && written.audio == savedAudio()) dirty = false;
  }
  void markSaved() { markSaved(savePoint()); }
  ModifierMap modifiers() const;

  // ---- shared internals, used by every area ----
  // Runs `change` on the Document as one undo step. A change that returns
  // false is rolled back (Document and caret) and makes no step.
  template <typename F>
  bool commit(F&& change) {
    Document before = doc;
    const int caret = cursor;
    if constexpr (std::is_same_v<decltype(change()), bool>) {
      if (!change()) {
        doc = std::move(before);
        cursor = caret;
        return false;
      }
    } else {
      change();
    }
    pushUndo(std::move(before), caret);
    return true;
  }
  void pushUndo(Document before, int caret);
  void pushUndo(Document before) { pushUndo(std::move(before), cursor); }
  void undo();
  void redo();
  void place(Entry entry);
  const Entry* last() const;
  Note newNote(int string, int fret, std::vector<std::string> tech = {}) const;
  Entry newEntry(std::vector<Note> notes) const;
  void effect(Effect e) { effects.push_back(std::move(e)); }
  void effect(const std::string& type) { effects.push_back(Effect{.type = type}); }
  // An outcome for the user; refusals are notices too.
  void notice(std::string text) { notices.push_back(std::move(text)); }
  int groupMode() const { return modes.triplet ? 3 : modes.tuplet.value_or(0); }
  void startTuplet(int size);
  void endTuplet();

  // ---- note entry and modes (editor_entry.cpp) ----
  void action(const std::string& id);
  void fretKey(const std::string& code, const std::string& combination);
  void enterRest();
  void stack();
  void repeatLast();
  void shorter();
  void longer();
  void dot();
  void tie();
  void toggleTriplet();
  // Switches a mode or playback flag and says so: "{name} on" or "{name} off".
  void toggle(bool& flag, const std::string& name);
  void cancel();  // Esc with no field open and no stack pending: drop the selection
  void playFromCursor();

  // ---- caret, selection and editing (editor_edit.cpp) ----
  void cursorLeft();
  void cursorRight();
  void selectLeft();
  void selectRight();
  void selectBarLeft();
  void selectBarRight();
  void moveCursor(int step);
  void backspace();
  void deleteForward();
  void remove(int start, int count);
  void copy();
  void paste();
  void duplicate();
  void toggleTechnique(const std::string& name);
  void flipSpelling();
  void moveString(int direction);

  // ---- entry fields (editor_fields.cpp) ----
  void openChordField();
  void openFingeringField();
  // Every key while a field is open, with its resolution.
  void fieldKey(const KeyEvent& event, const KeyResolution& resolution);
  std::string fieldText() const;
  void openStringModifierField(const std::string& stringText);
  void showStringModifiers();
  void resetStringModifiers();
  void chordFieldKey(const KeyResolution& resolution);
  void commitChord();
  void fingeringFieldKey(const KeyEvent& event, const KeyResolution& resolution);
  void commitFingering();
  void countFieldKey(const KeyEvent& event, const KeyResolution& resolution);
  void modifierFieldKey(const KeyEvent& event, const KeyResolution& resolution);

  // ---- structural marks (editor_marks.cpp) ----
  void openRepeat();
  void commitCount();
  void toggleEnding();
  void addBarRepeat();
  void addSection(const std::map<std::string, std::string>& args);
  void removeSection();
  void barChange(const ChangeMark& change, const std::string& label);
  void setPickup(const std::string& text);
  void timeSignatureCommand(const std::string& timeText);
  void keySignatureCommand(const std::string& keyText);
  void tempoCommand(const std::string& bpmText);

  // ---- palette commands (editor_commands.cpp; the catalogue rows in commands.cpp) ----
  std::vector<std::string> runCommand(const std::string& id, const std::map<std::string, std::string>& args);
  void applyPluckPattern(const std::string& pattern);
  void tupletCommand(const std::string& sizeText);
  void bendAmountCommand(const std::string& amountText);
  void tuningCommand(const std::string& tuningText);
  void tuneStringCommand(const std::string& stringText, const std::string& pitchText);
  void capoCommand(const std::string& fretText);
  void transposeCommand(const std::string& semitonesText);

  // ---- song transport (editor_audio.cpp) ----
  std::vector<std::string> audioLoaded(const std::string& path, double seconds, const std::optional<SavedAudio>& saved);
  void audioEnded();
  std::optional<SavedAudio> savedAudio() const;
  // The song keys; each says so when no song is loaded.
  void playPause();
  void setLoopPoint(bool start);
  void skip(double seconds);
  void changeSpeed(int step);
  double songPosition() const;  // the playhead, within the song; needs a song
  void pauseAudio();
  void clearLoop();
  void closeAudio();

  // ---- typing what the song plays (editor_song_notes.cpp) ----
  void setSongNotes(std::vector<HeardNote> notes, std::vector<HeardSpan> heard);
  void noteFromSong();
  void notesFromLoop();
  // The tempo in force where the next entry goes.
  int tempoAtCursor() const;
};

}  // namespace qb
