// Palette commands run through the Editor: every notice and refusal of the
// commands, the song transport and playing the tab from the caret.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/editor/audio_state.h"
#include "core/editor/editor.h"
#include "editor_test_support.h"

using namespace qb;
using Args = std::map<std::string, std::string>;
using test::Notices;

namespace {

// Reduces the queued effects to their type names, in queue order. takeEffects empties the queue as
// it returns it, so a second call straight after yields nothing.
std::vector<std::string> effectTypes(Editor& e) {
  std::vector<std::string> out;
  for (const Effect& x : e.takeEffects()) out.push_back(x.type);
  return out;
}

// One row of the table: the setup to type, the command to run, and what must come of it. A "|" in
// keys splits the typing in two, and a " b" between two parts asks for a bend on the entry typed
// just before it.
struct CommandCase {
  const char* keys;  // typed before the command ("" for none)
  const char* id;
  Args args;
  Notices notices;
  // Types of the effects the command must queue, in order; empty means that it must queue none.
  std::vector<std::string> effects;
  // True means exactly one new undo step. False means that the undo stack, document, caret and
  // selection must all stay as they were.
  bool changesDocument;
};

}  // namespace

TEST(Commands, NoticesRefusalsAndEffects) {
  // Expected when the entry before the caret has no bend to resize: a plain note, an empty tab, or
  // a rest typed after the bent note.
  const std::string notBent = "The last note has no bend; press b first";
  const std::string badBend = "Bend by 1/4, 1/2, 1, 1 1/2 or 2 steps";
  const std::string badTuplet = "A tuplet has 3, 5, 6 or 7 notes";
  const std::string badPattern = "A pattern uses only p, i, m, a and c";
  const std::string badTranspose = "Transpose by a whole number of semitones, from -24 to 24, like 2 or -3";
  // Rows that share a command probe the two sides of its rules. Frets explain the refusals of capo
  // and transpose: a capo at 2 on a note at fret 1 would need 1 - 2 = -1, and a transposition of
  // -4 on fret 3 would need 3 - 4 = -1. The row that goes from triplets to sextuplets gives two
  // notices but still counts as one undo step.
  const CommandCase cases[] = {
      {"", "nope", {}, {"Unknown command \"nope\""}, {}, false},
      {"", "", {}, {"Unknown command \"\""}, {}, false},
      {"", "tuplet", {{"size", "5"}}, {"Quintuplet mode on"}, {}, false},
      {"", "tuplet", {{"size", " 7 "}}, {"Septuplet mode on"}, {}, false},
      {"", "tuplet", {{"size", "4"}}, {badTuplet}, {}, false},
      {"", "tuplet", {{"size", "x"}}, {badTuplet}, {}, false},
      {"", "tuplet", {{"size", ""}}, {badTuplet}, {}, false},
      {"", "tuplet", {}, {badTuplet}, {}, false},
      {"", "tuplet", {{"size", "0x5"}}, {badTuplet}, {}, false},
      {"", "tuplet", {{"size", "5.5"}}, {badTuplet}, {}, false},
      {"", "tuplet", {{"size", "1e309"}}, {badTuplet}, {}, false},
      {";", "tuplet", {{"size", "3"}}, {"Triplet mode is already on; ; turns it off"}, {}, false},
      {"; 3",
       "tuplet",
       {{"size", "6"}},
       {"Triplet mode off; a rest completes the group", "Sextuplet mode on"},
       {},
       true},
      {"3 b", "bendAmount", {{"amount", "1/2"}}, {"Bend: half step"}, {}, true},
      {"3 b", "bendAmount", {{"amount", "½ step"}}, {"Bend: half step"}, {}, true},
      {"3 b", "bendAmount", {{"amount", "1 1/2 steps"}}, {"Bend: 1 1/2 steps"}, {}, true},
      {"3 b", "bendAmount", {{"amount", "quarter"}}, {"Bend: 1/4 step"}, {}, true},
      {"3 b", "bendAmount", {{"amount", "2"}}, {"Bend: 2 steps"}, {}, true},
      {"3 b", "bendAmount", {{"amount", "full"}}, {"Bend: full step"}, {}, true},
      {"3 b", "bendAmount", {{"amount", "3"}}, {badBend}, {}, false},
      {"3 b", "bendAmount", {{"amount", ""}}, {badBend}, {}, false},
      {"3", "bendAmount", {{"amount", "1/2"}}, {notBent}, {}, false},
      {"", "bendAmount", {{"amount", "1/2"}}, {notBent}, {}, false},
      {"3 b|Space", "bendAmount", {{"amount", "1/2"}}, {notBent}, {}, false},
      {"3", "pluckPattern", {{"pattern", "pix"}}, {badPattern}, {}, false},
      {"3 Shift+Left", "pluckPattern", {{"pattern", ""}}, {badPattern}, {}, false},
      {"3 Shift+Left", "pluckPattern", {{"pattern", " , "}}, {badPattern}, {}, false},
      {"3", "pluckPattern", {{"pattern", "im"}}, {"Select the notes first"}, {}, false},
      {"3 Return Shift+5 Space Shift+Left Shift+Left",
       "pluckPattern",
       {{"pattern", "im"}},
       {"No single notes in the selection"},
       {},
       false},
      {"3 Shift+Left", "pluckPattern", {{"pattern", "IM"}}, {"Plucking pattern im on 1 note"}, {}, true},
      {"3 Shift+Left", "pluckPattern", {{"pattern", "p\n\tc"}}, {"Plucking pattern pc on 1 note"}, {}, true},
      {"", "metronome", {}, {"Metronome on"}, {}, false},
      {"", "countIn", {}, {"Count-in on"}, {}, false},
      {"", "exportPdf", {}, {}, {"print"}, false},
      {"", "exportGp", {}, {}, {"exportGp"}, false},
      {"", "exportText", {}, {}, {"exportText"}, false},
      {"", "exportMidi", {}, {}, {"exportMidi"}, false},
      {"", "loadAudio", {}, {}, {"loadAudio"}, false},
      {"", "reconnectAudio", {}, {}, {"reconnectAudio"}, false},
      {"", "help", {}, {}, {"help"}, false},
      {"", "save", {}, {}, {"save"}, false},
      {"", "saveAs", {}, {}, {"save"}, false},
      {"", "open", {}, {}, {"open"}, false},
      {"", "new", {}, {}, {"new"}, false},
      {"", "recoveredDocuments", {}, {}, {"recoveredDocuments"}, false},
      {"", "closeWindow", {}, {}, {"close"}, false},
      {"", "quit", {}, {}, {"quit"}, false},
      {"", "clearLoop", {}, {noAudioMessage}, {}, false},
      {"", "closeAudio", {}, {noAudioMessage}, {}, false},
      {"3", "tuning", {{"tuning", "Drop D"}}, {"Tuning: Bass Drop D"}, {}, true},
      {"3",
       "tuning",
       {{"tuning", "  "}},
       {"Type a tuning, like Drop D, BEADG, or the pitches lowest first: D A D G"},
       {},
       false},
      {"3", "tuning", {{"tuning", "EADG"}}, {"Already in Bass EADG"}, {}, false},
      {"3",
       "tuning",
       {{"tuning", "G D A E"}},
       {"List the strings lowest first, each higher than the one before"},
       {},
       false},
      {"",
       "tuning",
       {{"tuning", "E A D"}},
       {"\"E A D\" isn't a tuning. Try EADG, Drop D, half-step down, BEADG, EADGC, BEADGC, or pitches lowest first"},
       {},
       false},
      {"3", "tuneString", {{"string", "E"}, {"pitch", "D"}}, {"Tuning: Bass Drop D"}, {}, true},
      {"3", "tuneString", {{"string", "Q"}, {"pitch", "D"}}, {"No \"Q\" string. Strings: E, A, D, G"}, {}, false},
      {"3", "tuneString", {{"string", "A"}, {"pitch", "H"}}, {"\"H\" isn't a note name like E, F# or Bb1"}, {}, false},
      {"3",
       "tuneString",
       {{"string", "A"}, {"pitch", "E"}},
       {"Each string must stay higher than the one below it"},
       {},
       false},
      {"3", "capo", {{"fret", "2"}}, {"Capo at fret 2"}, {}, true},
      {"1", "capo", {{"fret", "2"}}, {"Bar 1: a note on the E string would need fret -1"}, {}, false},
      {"3", "capo", {{"fret", "none"}}, {"There is no capo"}, {}, false},
      {"3", "capo", {{"fret", ""}}, {"Capo goes from 0 (none) to 23"}, {}, false},
      {"3", "capo", {{"fret", "2.5"}}, {"Capo goes from 0 (none) to 23"}, {}, false},
      {"3", "transpose", {{"semitones", "+2"}}, {"Transposed up 2 semitones"}, {}, true},
      {"3", "transpose", {{"semitones", "-1"}}, {"Transposed down 1 semitone"}, {}, true},
      {"3", "transpose", {{"semitones", "-4"}}, {"Bar 1: a note on the E string would need fret -1"}, {}, false},
      {"3", "transpose", {{"semitones", ""}}, {badTranspose}, {}, false},
      {"3", "transpose", {{"semitones", "25"}}, {badTranspose}, {}, false},
      {"3", "transpose", {{"semitones", "2 up"}}, {badTranspose}, {}, false},
      {"Space", "transpose", {{"semitones", "2"}}, {"No notes to transpose"}, {}, false},
  };
  // A new Editor for each row keeps a mode switched on by one command, such as the metronome or a
  // tuplet, from changing the notice the next row expects.
  for (const CommandCase& c : cases) {
    Editor e;
    // "b" in a setup bends every note of the entry before the caret.
    std::string keys = c.keys;
    // The search includes the space, so the marker has to follow another key. For "3 b|Space" the
    // marker is cut out, leaving "3|Space": the 3 is typed and bent, then Space adds a rest, and
    // the command finds the rest before the caret.
    const bool bend = keys.find(" b") != std::string::npos;
    if (bend) keys.replace(keys.find(" b"), 2, "");
    // Without a "|" find returns npos, so substr takes the whole string here and the second call
    // to type gets an empty one.
    test::type(e, keys.substr(0, keys.find('|')));
    // Reaches the entry just typed at cursor - 1, so a row that asks for a bend must type a note
    // first; with the caret at 0 the index would be negative before the cast.
    if (bend)
      for (Note& n : e.entries().mut(static_cast<std::size_t>(e.cursor - 1)).notes) n.tech = {"bend"};
    test::type(e, keys.find('|') == std::string::npos ? "" : keys.substr(keys.find('|') + 1));
    // Empties the queue after the setup, so the effects compared below come from the command
    // alone.
    e.takeEffects();
    // These snapshots are taken after the typing, because the setup itself edits the document,
    // moves the caret and adds undo steps.
    const Document before = e.doc;
    const int caret = e.cursor;
    const auto sel = e.selection();
    const std::size_t undo = e.undoStack.size();
    const std::string what = std::string(c.keys) + " | " + c.id;
    // runCommand hands back its notices, and it has to run before the checks below, which read the
    // effects and undo steps it left behind.
    EXPECT_EQ(e.runCommand(c.id, c.args), c.notices) << what;
    EXPECT_EQ(effectTypes(e), c.effects) << what;
    // One command is one undo step however many notes it touches, so a single undo takes the whole
    // command back.
    EXPECT_EQ(e.undoStack.size(), undo + (c.changesDocument ? 1 : 0)) << what;
    if (!c.changesDocument) {
      EXPECT_EQ(e.doc, before) << what;
      EXPECT_EQ(e.cursor, caret) << what;
      EXPECT_EQ(e.selection(), sel) << what;
    }
  }
}

// save and saveAs queue the same effect type, "save", and differ just in its flag, so the table
// above can't tell them apart. The order of the two effects also shows that the queue keeps the
// order of the calls.
TEST(Commands, ActionCommandsQueueTheirEffectWithItsFlag) {
  Editor e;
  e.runCommand("saveAs", {});
  e.runCommand("save", {});
  const std::vector<Effect> fx = e.takeEffects();
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_EQ(fx[0].as, std::optional<bool>(true));
  EXPECT_EQ(fx[1].as, std::optional<bool>(false));
}

// Amounts are stored in quarter steps: 0.5 of a step becomes 0.5 * 4 = 2. The command looks at the
// technique of each note in the chord, not at the entry as a whole.
TEST(Commands, BendAmountGoesToBentNotesOnly) {
  Editor e;
  test::type(e, "3 Return Shift+5");  // a chord: E3 and A5
  // Bend only the A-string note: the technique key acts on the whole entry, so set it directly.
  e.entries().mut(0).notes[1].tech = {"bend"};
  e.runCommand("bendAmount", {{"amount", "0.5"}});
  // The E-string note has no "bend" technique, so the command passes it over and its amount stays
  // 0.
  EXPECT_EQ(e.entries()[0].notes[0].bend, 0);
  EXPECT_EQ(e.entries()[0].notes[1].bend, 2);
  e.runCommand("bendAmount", {{"amount", "whole step"}});
  EXPECT_EQ(e.entries()[0].notes[1].bend, 0);  // a full step is stored as no amount
}

// The pattern advances on single notes alone. A chord or a rest neither takes a finger nor uses up
// a letter, so the letter after p goes to the first single note behind them.
TEST(Commands, PluckingPatternSkipsChordsRestsAndRepeats) {
  Editor e;
  // single, chord, rest, three singles
  test::type(e, "3 5 Return Shift+5 Space 7 Shift+7 Alt+2");
  // With the caret behind the last entry, an anchor at 0 selects the whole tab.
  e.anchor = 0;
  // Spaces and commas in the pattern are dropped before it is applied, which is why the notice
  // shows "pima".
  EXPECT_EQ(e.runCommand("pluckPattern", {{"pattern", "p i, m a"}}), Notices{"Plucking pattern pima on 4 notes"});
  std::vector<std::string> fingers;
  for (std::size_t i = 0; i < e.entries().size(); ++i)
    for (const Note& n : e.entries()[i].notes) fingers.push_back(n.rf);
  // Six fingers for six entries is a coincidence: the chord gives two empty ones, the rest gives
  // none, and the four single notes give p, i, m and a.
  EXPECT_EQ(fingers, (std::vector<std::string>{"p", "", "", "i", "m", "a"}));
  // The command adds one step for its four notes; the other seven come from the typing.
  EXPECT_EQ(e.undoStack.size(), 8u);
}

// Both commands flip a mode held by the editor, not by the document. That is why they leave no
// undo step and no unsaved change, and why loading another document doesn't reset them.
TEST(Commands, MetronomeAndCountInAreNotDocumentChanges) {
  Editor e;
  EXPECT_EQ(e.runCommand("metronome", {}), Notices{"Metronome on"});
  EXPECT_EQ(e.runCommand("metronome", {}), Notices{"Metronome off"});
  EXPECT_EQ(e.runCommand("countIn", {}), Notices{"Count-in on"});
  EXPECT_TRUE(e.modes.countIn);
  EXPECT_FALSE(e.dirty);
  EXPECT_TRUE(e.undoStack.empty());
  e.load(newDocument());
  EXPECT_TRUE(e.modes.countIn);  // survives loading
}

TEST(Commands, RetuningIsOneUndoStepAndTransposeFollowsTheSelection) {
  Editor e;
  test::type(e, "3 5 7");
  // The tuning is named here by "drop-d", while the table above uses "Drop D"; both spellings have
  // to find the same preset.
  e.runCommand("tuning", {{"tuning", "drop-d"}});
  EXPECT_EQ(e.track().tuning.id, "bass-drop-d");
  // Drop D lowers the lowest string by two semitones, so the note at fret 3 moves to 3 + 2 = 5 and
  // sounds the same.
  EXPECT_EQ(e.entries()[0].notes[0].fret, 5);
  // A single undo must bring back the tuning and the frets together. Were they two steps, the tab
  // would sound wrong in between.
  e.undo();
  EXPECT_EQ(e.track().tuning.id, "bass-eadg");
  EXPECT_EQ(e.entries()[0].notes[0].fret, 3);

  e.cursor = 1;
  // The anchor lies behind the caret, so this selection runs backwards. It covers entries 1 and 2,
  // whose frets go from 5 and 7 to 7 and 9, while entry 0 keeps fret 3.
  e.anchor = 3;
  EXPECT_EQ(e.runCommand("transpose", {{"semitones", "2"}}), Notices{"Transposed up 2 semitones"});
  EXPECT_EQ(e.entries()[0].notes[0].fret, 3);
  EXPECT_EQ(e.entries()[1].notes[0].fret, 7);
  EXPECT_EQ(e.entries()[2].notes[0].fret, 9);
  // The selection outlives the command and is reported with the lower end first, although the
  // caret is the lower end here.
  EXPECT_EQ(e.selection(), (std::optional<std::pair<int, int>>{{1, 3}}));
}

// ---- the song ----

namespace {

// Builds an editor with a 100-second song whose playback position is fixed at the given second.
// The loop ends and the playing flag are written straight into the state, so a row can start from
// half a loop, which audioLoaded would drop from saved data.
Editor withSong(double at, bool playing = false, std::optional<double> a = {}, std::optional<double> b = {},
                int speed = 100) {
  Editor e;
  e.audioLoaded("/music/take.mp3", 100, SavedAudio{"/music/take.mp3", {}, {}, static_cast<double>(speed)});
  e.audio->loopStart = a;
  e.audio->loopEnd = b;
  e.audioPlaying = playing;
  // Captures the position by value, because the clock goes on living in the returned editor after
  // this function's arguments are gone.
  e.clock = [at] { return at; };
  e.takeEffects();
  return e;
}

// Each row owns its editor, since the action changes it; the array is therefore not const.
struct SongCase {
  const char* why;
  Editor editor;
  const char* action;
  Notices notices;
  std::vector<Effect> effects;
};

// The builders differ in which member holds the time: the fourth is the second to play from, the
// fifth the second to seek to. The togglePlay effects further down use the second member for the
// entry to start at.
Effect play(double from) { return Effect{"audioPlay", {}, {}, from, {}}; }
Effect seek(double to) { return Effect{"audioSeek", {}, {}, {}, to}; }
Effect pauseFx() { return Effect{"audioPause", {}, {}, {}, {}}; }

}  // namespace

// Play starts at the clock's position, but outside a loop it starts at the loop's start (50 with a
// loop from 10 to 20 gives 10), and at the very end it starts over at 0. Displayed times are cut
// to tenths, not rounded: 65.27 shows as 1:05.2. Forward adds 5 seconds and stops at the song's
// length, so 97 gives 100.
TEST(Song, Actions) {
  // Closing a loop at its end while the song plays seeks back to the start; closing it from the
  // start side needs no seek. An end less than 0.1 s after the start, such as 10.05 after 10,
  // drops the other end and keeps the one just set.
  SongCase cases[] = {
      {"play", withSong(12.34), "audio.playPause", {"Audio playing"}, {play(12.34)}},
      {"play slowed", withSong(12, false, {}, {}, 70), "audio.playPause", {"Audio playing at 70%"}, {play(12)}},
      {"play outside the loop", withSong(50, false, 10.0, 20.0), "audio.playPause", {"Audio playing"}, {play(10)}},
      {"play inside the loop", withSong(15, false, 10.0, 20.0), "audio.playPause", {"Audio playing"}, {play(15)}},
      {"play at the very end", withSong(99.97), "audio.playPause", {"Audio playing"}, {play(0)}},
      {"play past the end", withSong(130), "audio.playPause", {"Audio playing"}, {play(0)}},
      {"pause", withSong(65.27, true), "audio.playPause", {"Audio paused at 1:05.2"}, {pauseFx()}},
      {"loop start", withSong(10), "audio.loopStart", {"Loop start 0:10.0; press ] to set the end"}, {}},
      {"loop end", withSong(20), "audio.loopEnd", {"Loop end 0:20.0; press [ to set the start"}, {}},
      {"loop closed", withSong(20, false, 10.0), "audio.loopEnd", {"Looping 0:10.0\u20130:20.0"}, {}},
      {"loop closed while playing",
       withSong(20, true, 10.0),
       "audio.loopEnd",
       {"Looping 0:10.0\u20130:20.0"},
       {seek(10)}},
      {"loop start while playing", withSong(10, true, {}, 20.0), "audio.loopStart", {"Looping 0:10.0\u20130:20.0"}, {}},
      {"end too close to start",
       withSong(10.05, false, 10.0),
       "audio.loopEnd",
       {"Loop end 0:10.0; the loop start was after it and is cleared"},
       {}},
      {"end before start",
       withSong(5, true, 10.0),
       "audio.loopEnd",
       {"Loop end 0:05.0; the loop start was after it and is cleared"},
       {}},
      {"start after end",
       withSong(30, false, {}, 20.0),
       "audio.loopStart",
       {"Loop start 0:30.0; the loop end was before it and is cleared"},
       {}},
      {"back", withSong(3), "audio.back", {}, {seek(0)}},
      {"back at 0", withSong(0), "audio.back", {"At the start of the song"}, {}},
      {"forward", withSong(50), "audio.forward", {}, {seek(55)}},
      {"forward near the end", withSong(97), "audio.forward", {}, {seek(100)}},
      {"forward at the end", withSong(100), "audio.forward", {"At the end of the song"}, {}},
      {"slower", withSong(0), "audio.slower", {"Speed 90%"}, {}},
      {"slowest", withSong(0, false, {}, {}, 50), "audio.slower", {"Already at the slowest speed, 50%"}, {}},
      {"faster", withSong(0, false, {}, {}, 60), "audio.faster", {"Speed 70%"}, {}},
      {"fastest", withSong(0), "audio.faster", {"Already at full speed, 100%"}, {}},
  };
  for (SongCase& c : cases) {
    // Loading the song leaves a notice of its own, which has to go before the action's notices can
    // be compared.
    c.editor.notices.clear();
    c.editor.action(c.action);
    EXPECT_EQ(c.editor.notices, c.notices) << c.why;
    EXPECT_EQ(c.editor.takeEffects(), c.effects) << c.why;
  }
}

TEST(Song, StateAfterActions) {
  Editor e = withSong(10);
  e.action("audio.loopStart");
  // Swapping the clock stands in for the song moving on between two key presses.
  e.clock = [] { return 20.0; };
  e.action("audio.loopEnd");
  EXPECT_EQ(e.audio->loopStart, std::optional<double>(10));
  EXPECT_EQ(e.audio->loopEnd, std::optional<double>(20));
  // The loop is saved along with the document, so setting it counts as an unsaved change even
  // though it can't be undone.
  EXPECT_TRUE(e.dirty);
  e.clock = [] { return 5.0; };
  e.action("audio.loopEnd");  // conflicts: the start is dropped
  EXPECT_EQ(e.audio->loopStart, std::nullopt);
  EXPECT_EQ(e.audio->loopEnd, std::optional<double>(5));

  // Five presses go from 100 through 90, 80, 70 and 60 to 50, the slowest speed.
  for (int i = 0; i < 5; ++i) e.action("audio.slower");
  EXPECT_EQ(e.audio->speed, 50);
  e.action("audio.playPause");
  EXPECT_TRUE(e.audioPlaying);
  // Reports that the song ran out by itself; the playing flag must fall, or the next play/pause
  // would try to pause.
  e.audioEnded();
  EXPECT_FALSE(e.audioPlaying);
  EXPECT_TRUE(e.undoStack.empty());  // the song is never an undo step
}

TEST(Song, EveryActionWithoutASongIsRefused) {
  for (const char* id : {"audio.playPause", "audio.loopStart", "audio.loopEnd", "audio.back", "audio.forward",
                         "audio.slower", "audio.faster"}) {
    Editor e;
    e.action(id);
    EXPECT_EQ(e.notices, Notices{noAudioMessage}) << id;
    EXPECT_TRUE(e.takeEffects().empty()) << id;
    EXPECT_FALSE(e.dirty) << id;
  }
}

TEST(Song, Loading) {
  Editor e;
  // The name shown is the part behind the last separator, and a backslash counts as one. Passing
  // no saved state means the user chose the file, which makes the document dirty.
  EXPECT_EQ(e.audioLoaded("C:\\songs\\take 1.wav", 65.27, std::nullopt), Notices{"Loaded take 1.wav (1:05.2)"});
  EXPECT_EQ(e.audio->speed, 100);
  EXPECT_TRUE(e.dirty);  // the user picked a song

  e.audio->speed = 70;
  e.markSaved();
  e.audioPlaying = true;
  e.audioLoaded("/b.mp3", 30, std::nullopt);
  EXPECT_EQ(e.audio->speed, 70);  // a new song keeps the speed of the one it replaces
  EXPECT_FALSE(e.audioPlaying);

  // Saved states and what must be left of them for a 100-second song. A loop that can't be used is
  // dropped whole, while a speed out of range is pulled to the nearest limit: 20 becomes 50 and
  // 400 becomes 100.
  const struct {
    SavedAudio saved;
    std::optional<double> start, end;
    int speed;
  } restores[] = {
      {{"/s.mp3", 10.0, 20.0, 80}, 10.0, 20.0, 80}, {{"/s.mp3", 10.0, 10.05, 80}, {}, {}, 80},  // shorter than 0.1 s
      {{"/s.mp3", 10.0, 130.0, 80}, {}, {}, 80},                                                // beyond the song
      {{"/s.mp3", 10.0, {}, 80}, {}, {}, 80},                                                   // one end only
      {{"/s.mp3", {}, {}, 20}, {}, {}, 50},                                                     // speed limited
      {{"/s.mp3", {}, {}, 400}, {}, {}, 100},
  };
  for (const auto& r : restores) {
    Editor f;
    f.audioLoaded("/s.mp3", 100, r.saved);
    EXPECT_EQ(f.audio->loopStart, r.start);
    EXPECT_EQ(f.audio->loopEnd, r.end);
    EXPECT_EQ(f.audio->speed, r.speed);
    EXPECT_FALSE(f.dirty);  // restored with the document
    EXPECT_EQ(f.savedAudio()->path, "/s.mp3");
  }
}

TEST(Song, ClearAndCloseCommands) {
  // Half a loop is enough for clearLoop to have something to clear.
  Editor e = withSong(0, true, 10.0);
  EXPECT_EQ(e.runCommand("clearLoop", {}), Notices{"Loop cleared"});
  EXPECT_EQ(e.audio->loopStart, std::nullopt);
  EXPECT_EQ(e.runCommand("clearLoop", {}), Notices{"No loop to clear"});
  EXPECT_EQ(e.runCommand("closeAudio", {}), Notices{"Audio closed"});
  // The song was playing, so closing it queues a pause; the two clearLoop calls before it queued
  // nothing.
  EXPECT_EQ(e.takeEffects(), std::vector<Effect>{pauseFx()});
  EXPECT_FALSE(e.audio);
  EXPECT_FALSE(e.audioPlaying);
  EXPECT_TRUE(e.dirty);
  // With nothing left to save, the next file is written without a song.
  EXPECT_FALSE(e.savedAudio());
}

TEST(TabPlayback, FromTheCaret) {
  Editor e;
  e.action("tab.playFromCursor");
  EXPECT_EQ(e.notices, Notices{"Nothing to play"});
  EXPECT_TRUE(e.takeEffects().empty());

  test::type(e, "3 3 3 3 5 5");  // a full bar, then two notes
  e.cursor = 1;
  e.notices.clear();
  e.action("tab.playFromCursor");
  EXPECT_EQ(e.takeEffects(), std::vector<Effect>{(Effect{"togglePlay", 1, {}, {}, {}})});
  // Behind the last entry there is nothing at the caret to play, so playback starts with the
  // caret's bar: entries 0 to 3 fill the first bar, and the second begins at entry 4.
  e.cursor = e.entryCount();
  e.action("tab.playFromCursor");
  EXPECT_EQ(e.takeEffects(), std::vector<Effect>{(Effect{"togglePlay", 4, {}, {}, {}})});

  // The song is paused first, so the two never sound together.
  e.audioLoaded("/s.mp3", 100, std::nullopt);
  e.audioPlaying = true;
  e.cursor = 0;
  e.notices.clear();
  e.action("tab.playFromCursor");
  EXPECT_EQ(e.takeEffects(), (std::vector<Effect>{pauseFx(), Effect{"togglePlay", 0, {}, {}, {}}}));
  EXPECT_FALSE(e.audioPlaying);
  // The song is paused without its usual notice, because the user asked for the tab and not for a
  // pause.
  EXPECT_TRUE(e.notices.empty());
}
