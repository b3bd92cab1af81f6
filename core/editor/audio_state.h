#pragma once
// The loaded song as the Editor sees it, and the small arithmetic of loop,
// start position and time display that the song actions and the audio bar use.
#include <optional>
#include <string>

namespace qb {

struct AudioState {
  std::string path;
  double duration = 0;  // seconds
  std::optional<double> loopStart;
  std::optional<double> loopEnd;
  int speed = 100;  // per cent, 50..100
  bool operator==(const AudioState&) const = default;
};

// Shown wherever an operation needs a song and none is loaded.
extern const char* const noAudioMessage;

bool loopActive(const AudioState& audio);
// Where play starts from `position`: the loop start when outside an active
// loop, the beginning (or loop start) when the song has in effect ended.
double playStartTime(const AudioState& audio, double position);
// `time` limited to 0..duration; a value that is not a number counts as 0.
double clampTime(const AudioState& audio, double time);
// Minutes, colon, seconds with one decimal, cut (not rounded) to the tenth: 65.27 -> "1:05.2".
std::string formatTime(double seconds);
// The last part of a path after a slash or backslash.
std::string songFileName(const std::string& path);

}  // namespace qb
