#include "core/editor/audio_state.h"

#include <cmath>
#include <cstdio>

namespace qb {

const char* const noAudioMessage = "No audio loaded. Load a song from the palette (Mod+K): Load audio";

bool loopActive(const AudioState& audio) { return audio.loopStart.has_value() && audio.loopEnd.has_value(); }

double playStartTime(const AudioState& audio, double position) {
  if (std::isnan(position)) position = 0;
  const bool loop = loopActive(audio);
  if (loop && (position < *audio.loopStart || position >= *audio.loopEnd)) return *audio.loopStart;
  // Within 50 ms of the end the song has in effect ended: start over.
  if (position >= audio.duration - 0.05) return loop ? *audio.loopStart : 0;
  return position < 0 ? 0 : position;
}

double clampTime(const AudioState& audio, double time) {
  if (std::isnan(time) || time < 0) return 0;
  const double end = audio.duration > 0 ? audio.duration : 0;
  return time > end ? end : time;
}

std::string formatTime(double seconds) {
  if (std::isnan(seconds) || seconds < 0) seconds = 0;
  // The tiny addition keeps values such as 0.3 from falling to the tenth below.
  // Past about 2^53 tenths doubles stop counting tenths; such times are nonsense anyway.
  if (seconds > 1e14) seconds = 1e14;
  const double tenths = std::floor(seconds * 10 + 0.000001);
  const double minutes = std::floor(tenths / 600);
  int rest = static_cast<int>(tenths - minutes * 600);
  if (rest < 0) rest = 0;
  if (rest > 599) rest = 599;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f:%02d.%d", minutes, rest / 10, rest % 10);
  return buf;
}

std::string songFileName(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace qb
