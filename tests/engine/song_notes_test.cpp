// Typing what the song plays: the string, fret and note value chosen for a
// heard note, the refusals, and a looped passage entered as one undo step.
#include <gtest/gtest.h>

#include "core/api/engine_api.h"
#include "core/editor/song_notes.h"
#include "tests/engine/editor_test_support.h"

namespace qb {
namespace {

using test::editorWith;
using test::entry;
using test::note;
using test::Notices;
using test::press;

HeardNote heard(double start, double end, int pitch, double confidence = 0.9) {
  return {start, end, pitch, 0, confidence};
}

// An Editor with a 10-second song, these heard notes and the playhead at `at`.
Editor listening(std::vector<Entry> entries, std::vector<HeardNote> notes, double at,
                 const char* tuning = "bass-eadg") {
  Editor e = editorWith(std::move(entries), tuning);
  e.audioLoaded("/songs/line.wav", 10, std::nullopt);
  e.setSongNotes(std::move(notes), {{0, 10}});
  e.clock = [at] { return at; };
  return e;
}

TEST(SongNotes, NoteFromSongChoosesStringFretAndValue) {
  const struct {
    const char* name;
    std::vector<Entry> before;  // the hand is on the string of the last note
    int capo;
    HeardNote note;
    const HeardNote* next;
    int string, fret, duration;
    bool dotted;
  } cases[] = {
      {"lowest fret when no string is current", {}, 0, heard(1, 1.5, 33), nullptr, 1, 0, 4, false},
      {"the current string when it reaches", {entry({note(0, 3)})}, 0, heard(1, 1.5, 33), nullptr, 0, 5, 4, false},
      {"lowest fret when the current string can't",
       {entry({note(3, 0)})},
       0,
       heard(1, 1.25, 28),
       nullptr,
       0,
       0,
       8,
       false},
      {"fret 24 on the top string", {entry({note(3, 2)})}, 0, heard(1, 1.75, 67), nullptr, 3, 24, 4, true},
      {"frets count from the capo", {}, 2, heard(1, 1.12, 35), nullptr, 1, 0, 16, false},
      {"a long note", {}, 0, heard(1, 3.1, 40), nullptr, 2, 2, 1, false},
  };
  for (const auto& c : cases) {
    Editor e = listening(c.before, {c.note, heard(7, 8, 30)}, c.note.start + 0.1);
    e.track().capo = c.capo;
    const Notices notices = press(e, "Mod+\\");
    EXPECT_EQ(notices, Notices{"Heard " + pitchName(c.note.pitch)}) << c.name;
    ASSERT_EQ(e.entryCount(), static_cast<int>(c.before.size()) + 1) << c.name;
    const Entry& got = e.entries()[e.entries().size() - 1];
    ASSERT_EQ(got.notes.size(), 1u) << c.name;
    EXPECT_EQ(got.notes[0].string, c.string) << c.name;
    EXPECT_EQ(got.notes[0].fret, c.fret) << c.name;
    EXPECT_EQ(got.duration, c.duration) << c.name;
    EXPECT_EQ(got.dotted, c.dotted) << c.name;
  }
}

TEST(SongNotes, ANoteThatRingsIntoTheNextLastsUntilIt) {
  // 0.45 s heard, and the next note starts 0.05 s after it ends: a quarter at 120 bpm.
  const HeardNote soon = heard(1.25, 2, 40), later = heard(2, 2.5, 40);
  EXPECT_EQ(nearestValue(writtenLength(heard(0.75, 1.2, 40), &soon, 120), 120), (PlainValue{4, false}));
  // A real gap keeps the note's own length: an eighth.
  EXPECT_EQ(nearestValue(writtenLength(heard(1, 1.25, 40), &later, 120), 120), (PlainValue{8, false}));
  EXPECT_EQ(nearestValue(writtenLength(heard(1, 1.25, 40), nullptr, 120), 120), (PlainValue{8, false}));
  // At 60 bpm the same 0.25 s is a 16th.
  EXPECT_EQ(nearestValue(0.25, 60), (PlainValue{16, false}));
}

TEST(SongNotes, NoteFromSongIsTypedAsAKeyIs) {
  // Overwrite mode writes over the entry at the caret; undo takes it back in one step.
  Editor e = listening({entry({note(0, 0)}), entry({note(0, 1)})}, {heard(2, 2.5, 33)}, 2.2);
  e.cursor = 0;
  press(e, "Mod+\\");
  EXPECT_EQ(e.entryCount(), 2);
  EXPECT_EQ(e.entries()[0].notes[0].string, 1);
  EXPECT_EQ(e.undoStack.size(), 1u);
  press(e, "Mod+Z");
  EXPECT_EQ(e.entries()[0].notes[0].string, 0);
  // Insert mode pushes the rest on.
  e.cursor = 0;
  e.modes.insertMode = true;
  press(e, "Mod+\\");
  EXPECT_EQ(e.entryCount(), 3);
}

TEST(SongNotes, RefusalsChangeNothing) {
  const struct {
    const char* name;
    std::vector<HeardNote> notes;
    std::vector<HeardSpan> heard;
    double at;
    const char* tuning;
    std::string notice;
  } cases[] = {
      {"between notes", {heard(1, 1.5, 33)}, {{0, 10}}, 1.7, "bass-eadg", "No clear note at 0:01.7"},
      {"a doubtful note", {heard(1, 1.5, 33, 0.3)}, {{0, 10}}, 1.2, "bass-eadg", "No clear note at 0:01.2"},
      {"not analysed yet",
       {heard(1, 1.5, 33)},
       {{0, 0.5}},
       1.2,
       "bass-eadg",
       "Still listening: the song is not yet analysed at 0:01.2"},
      {"heard before and after, not here",
       {heard(1, 1.5, 33)},
       {{4, 10}, {0, 1}},
       1.2,
       "bass-eadg",
       "Still listening: the song is not yet analysed at 0:01.2"},
      {"above fret 24", {heard(1, 1.5, 68)}, {{0, 10}}, 1.2, "bass-eadg", "Ab4 is out of reach in Bass EADG"},
      {"below the lowest string", {heard(1, 1.5, 23)}, {{0, 10}}, 1.2, "bass-eadg", "B0 is out of reach in Bass EADG"},
  };
  for (const auto& c : cases) {
    Editor e = listening({}, c.notes, c.at, c.tuning);
    e.songHeard = mergeSpans(c.heard);
    const Document before = e.doc;
    EXPECT_EQ(press(e, "Mod+\\"), Notices{c.notice}) << c.name;
    EXPECT_EQ(e.doc, before) << c.name;
    EXPECT_TRUE(e.undoStack.empty()) << c.name;
  }
  Editor none = editorWith({});
  EXPECT_EQ(press(none, "Mod+\\"), Notices{noAudioMessage});
  EXPECT_EQ(none.runCommand("notesFromLoop", {}), Notices{noAudioMessage});
  Editor noLoop = listening({}, {heard(1, 1.5, 33)}, 1.2);
  EXPECT_EQ(noLoop.runCommand("notesFromLoop", {}), Notices{"Set a loop first: [ at its start, ] at its end"});
  // A loop is typed only once all of it is heard: the refusal names the first gap.
  Editor gap = listening({}, {heard(1, 1.5, 33)}, 1.2);
  gap.setSongNotes(gap.songNotes, {{5, 10}, {0, 2}, {2, 3}});
  gap.audio->loopStart = 1;
  gap.audio->loopEnd = 6;
  EXPECT_EQ(gap.runCommand("notesFromLoop", {}), Notices{"Still listening: the song is not yet analysed at 0:03.0"});
  EXPECT_TRUE(gap.entries().empty());
}

TEST(SongNotes, NotesFromLoopWritesThePassageAsOneStep) {
  // 120 bpm, a loop of one 4/4 bar: E A, D cut short, G (G rings on past the loop's end);
  // a doubtful note is left out. Each note is typed as the key would: on the
  // current string when it reaches, so the line stays on the E string.
  const std::vector<HeardNote> notes = {heard(0.02, 0.48, 28), heard(0.51, 0.97, 33), heard(0.99, 1.2, 38),
                                        heard(1.4, 1.6, 30, 0.2), heard(1.5, 2.3, 43)};
  Editor e = listening({}, notes, 0);
  e.audio->loopStart = 0;
  e.audio->loopEnd = 2;
  EXPECT_EQ(e.runCommand("notesFromLoop", {}), Notices{"4 notes from the loop"});
  const std::vector<std::pair<int, int>> written = {{0, 0}, {0, 5}, {0, 10}, {-1, -1}, {0, 15}};
  const std::vector<int> values = {4, 4, 8, 8, 4};
  ASSERT_EQ(e.entryCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const Entry& x = e.entries()[static_cast<std::size_t>(i)];
    EXPECT_EQ(x.duration, values[static_cast<std::size_t>(i)]) << i;
    if (written[static_cast<std::size_t>(i)].first < 0) {
      EXPECT_TRUE(x.notes.empty()) << i;
    } else {
      ASSERT_EQ(x.notes.size(), 1u) << i;
      EXPECT_EQ(x.notes[0].string, written[static_cast<std::size_t>(i)].first) << i;
      EXPECT_EQ(x.notes[0].fret, written[static_cast<std::size_t>(i)].second) << i;
    }
  }
  EXPECT_EQ(e.undoStack.size(), 1u);

  // A selection is replaced by the passage; a note longer than one value is tied on.
  Editor s = listening({entry({note(0, 1)}), entry({note(0, 2)}), entry({note(0, 3)})}, {heard(0, 1.25, 28)}, 0);
  s.audio->loopStart = 0;
  s.audio->loopEnd = 2;
  s.anchor = 0;
  s.cursor = 2;
  EXPECT_EQ(s.runCommand("notesFromLoop", {}), Notices{"1 note from the loop"});
  // E0 for 1.25 s is a half tied to an eighth; a dotted quarter rest; then the unselected fret 3.
  ASSERT_EQ(s.entryCount(), 4);
  EXPECT_EQ(s.entries()[0].duration, 2);
  EXPECT_FALSE(s.entries()[0].notes[0].tied);
  EXPECT_EQ(s.entries()[1].duration, 8);
  EXPECT_TRUE(s.entries()[1].notes[0].tied);
  EXPECT_TRUE(s.entries()[2].notes.empty());
  EXPECT_EQ(s.entries()[2].duration, 4);
  EXPECT_TRUE(s.entries()[2].dotted);
  EXPECT_EQ(s.entries()[3].notes[0].fret, 3);
  EXPECT_FALSE(s.modes.insertMode);
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

TEST(SongNotes, ThePageHandsOverHeardNotesPieceByPiece) {
  EngineState state;
  auto input = [&](const std::string& json) { return engineCall(state, "input", json); };
  input(R"({"audioLoaded": {"path": "/s.wav", "duration": 10, "saved": null}})");
  // The piece at the playhead is heard first, then the one before it.
  input(R"({"songNotes": {"notes": [{"start": 2.5, "end": 3, "pitch": 28, "cents": 0, "confidence": 0.9}],
            "heard": [[2, 4]]}})");
  input(R"({"songNotes": {"notes": [{"start": 1, "end": 1.5, "pitch": 33, "cents": 0, "confidence": 0.9}],
            "heard": [[2, 4], [0, 2]], "append": true}})");
  Editor& e = *state.editor;
  ASSERT_EQ(e.songNotes.size(), 2u);
  EXPECT_EQ(e.songNotes[0].pitch, 33);
  EXPECT_EQ(e.songNotes[1].pitch, 28);
  EXPECT_EQ(e.songHeard, (std::vector<HeardSpan>{{0, 4}}));
  // The note at the playhead (2.7 s) goes in through the key, clock and all.
  const std::string answer =
      input(R"({"clock": 2.7, "key": {"code": "Backslash", "shift": false, "ctrl": true, "alt": false,
                "meta": false, "capsLock": false, "repeat": false}})");
  EXPECT_NE(answer.find("Heard E1"), std::string::npos) << answer;
  for (const char* bad :
       {R"({"songNotes": {"notes": [{"start": 1}], "heard": [[0, 2]]}})", R"({"songNotes": {"notes": [], "until": 2}})",
        R"({"songNotes": {"notes": [], "heard": [[0, "2"]]}})"})
    EXPECT_NE(input(bad).find("error"), std::string::npos) << bad;
  EXPECT_EQ(e.songNotes.size(), 2u);
  // A new song drops what was heard in the last.
  input(R"({"audioLoaded": {"path": "/t.wav", "duration": 10, "saved": null}})");
  EXPECT_TRUE(e.songNotes.empty());
}

}  // namespace
}  // namespace qb
