/*
 * Checks how the audio state's helpers format and clamp times, recognise a loop, choose where
 * playing starts and cut a file name from a path. Most tests walk a table of inputs and expected
 * results, and song() builds the state they need.
 */
#include "core/editor/audio_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qb;

namespace {

// A loop end left out stays unset, so song(100, {}, 20.0) has an end but no start.
AudioState song(double duration, std::optional<double> a = {}, std::optional<double> b = {}) {
  AudioState s;
  s.path = "/music/song.mp3";
  s.duration = duration;
  s.loopStart = a;
  s.loopEnd = b;
  return s;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(AudioState, FormatTimeCutsToTheTenth) {
  // Times are cut, not rounded: 59.96 gives 0:59.9 and not 1:00.0. The double for 0.3 lies
  // slightly below 0.3, yet must not drop to 0:00.2.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0:00.0"},        {65.27, "1:05.2"}, {600, "10:00.0"}, {0.3, "0:00.3"},    {0.7, "0:00.7"},
      {9.99, "0:09.9"},     {59.96, "0:59.9"}, {60, "1:00.0"},   {-4, "0:00.0"},     {-0.0, "0:00.0"},
      {3599.95, "59:59.9"}, {kNan, "0:00.0"},  {12.1, "0:12.1"}, {754.3, "12:34.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTime(c.seconds), c.text) << c.seconds;
  // Absurd times still give a time-shaped text.
  for (double s : {kInf, 1e300, 1e15}) {
    const std::string t = formatTime(s);
    EXPECT_NE(t.find(':'), std::string::npos) << t;
    EXPECT_EQ(t.substr(t.size() - 2, 1), ".") << t;
  }
}

TEST(AudioState, ClampTimeKeepsInsideTheSong) {
  const AudioState s = song(100);
  const struct {
    double in, out;
  } cases[] = {{-5, 0}, {0, 0}, {42.5, 42.5}, {100, 100}, {130, 100}, {kInf, 100}, {-kInf, 0}, {kNan, 0}, {-0.0, 0}};
  // -0.0 equals 0 in this comparison, so either sign passes.
  for (const auto& c : cases) EXPECT_EQ(clampTime(s, c.in), c.out) << c.in;
}

TEST(AudioState, LoopIsActiveOnlyWithBothEnds) {
  EXPECT_FALSE(loopActive(song(100)));
  EXPECT_FALSE(loopActive(song(100, 10.0)));
  EXPECT_FALSE(loopActive(song(100, {}, 20.0)));
  EXPECT_TRUE(loopActive(song(100, 10.0, 20.0)));
}

TEST(AudioState, PlayStartTime) {
  // The loop's start belongs to the loop and its end does not: 20 goes back to 10. The rows at
  // 99.94 and 99.96 place the cut-off for "at the end" between 0.06 and 0.04 seconds before it.
  // That rule holds inside a loop too, where 99.97 leads to the loop's start, 90, instead of 0.
  const struct {
    AudioState state;
    double position, start;
    const char* why;
  } cases[] = {
      {song(100, 10.0, 20.0), 5, 10, "before the loop: loop start"},
      {song(100, 10.0, 20.0), 20, 10, "at the loop end: loop start"},
      {song(100, 10.0, 20.0), 15, 15, "inside the loop: there"},
      {song(100, 10.0, 20.0), 10, 10, "at the loop start"},
      {song(100), 42, 42, "no loop: the position"},
      {song(100), 99.96, 0, "at the very end: from the beginning"},
      {song(100), 99.94, 99.94, "just before the end"},
      {song(100), -3, 0, "never below 0"},
      {song(100, 10.0), 99.99, 0, "one loop end only: from the beginning"},
      {song(100, 90.0, 100.0), 99.97, 90, "loop reaching the end: its start"},
      {song(100), kNan, 0, "not a number: the beginning"},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(playStartTime(c.state, c.position), c.start) << c.why;
}

TEST(AudioState, SongFileNameAndMessage) {
  EXPECT_EQ(songFileName("/music/a/song.mp3"), "song.mp3");
  // Backslashes split a path as well, whatever platform the test runs on.
  EXPECT_EQ(songFileName("C:\\Music\\take 2.wav"), "take 2.wav");
  EXPECT_EQ(songFileName("bare.flac"), "bare.flac");
  EXPECT_EQ(songFileName("dir/"), "");
  EXPECT_STREQ(noAudioMessage, "No audio loaded. Load a song from the palette (Mod+K): Load audio");
}
