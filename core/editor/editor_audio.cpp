// The song transport: play and pause, loop ends, jumps and speed, and the
// song commands. The Editor only decides: it changes its AudioState, writes a
// notice and queues Effects for the player; it reads the playhead through its clock.
#include <algorithm>
#include <cmath>

#include "core/editor/audio_state.h"
#include "core/editor/editor.h"

namespace qb {

namespace {

// A loop shorter than this is no loop.
constexpr double kShortestLoop = 0.1;

bool finite(double v) { return std::isfinite(v); }

}  // namespace

std::vector<std::string> Editor::audioLoaded(const std::string& path, double seconds,
                                             const std::optional<SavedAudio>& saved) {
  notices.clear();
  // A player that cannot tell the length reports nonsense; such a song is 0 long.
  if (!finite(seconds) || seconds < 0) seconds = 0;
  double speed = 100;
  if (saved && finite(saved->speed))
    speed = saved->speed;
  else if (audio)
    speed = audio->speed;
  speed = std::clamp(std::round(speed), 50.0, 100.0);

  AudioState next;
  next.path = path;
  next.duration = seconds;
  next.speed = static_cast<int>(speed);
  if (saved && saved->loopStart && saved->loopEnd && finite(*saved->loopStart) && finite(*saved->loopEnd) &&
      *saved->loopStart >= 0 && *saved->loopEnd - *saved->loopStart >= kShortestLoop && *saved->loopEnd <= seconds) {
    next.loopStart = saved->loopStart;
    next.loopEnd = saved->loopEnd;
  }
  audio = std::move(next);
  audioPlaying = false;
  setSongNotes({}, {});
  // A song the user picks changes the document; one restored with it does not.
  if (!saved) dirty = true;
  notice("Loaded " + songFileName(path) + " (" + formatTime(seconds) + ")");
  return notices;
}

void Editor::audioEnded() { audioPlaying = false; }

std::optional<SavedAudio> Editor::savedAudio() const {
  if (!audio) return std::nullopt;
  return SavedAudio{audio->path, audio->loopStart, audio->loopEnd, static_cast<double>(audio->speed)};
}

void Editor::pauseAudio() {
  audioPlaying = false;
  effect("audioPause");
}

double Editor::songPosition() const { return clampTime(*audio, clock ? clock() : 0.0); }

void Editor::playPause() {
  if (!audio) return notice(noAudioMessage);
  const double position = songPosition();
  if (audioPlaying) {
    pauseAudio();
    return notice("Audio paused at " + formatTime(position));
  }
  audioPlaying = true;
  effect(Effect::audioPlay(playStartTime(*audio, position)));
  notice(audio->speed < 100 ? "Audio playing at " + std::to_string(audio->speed) + "%" : "Audio playing");
}

void Editor::setLoopPoint(bool start) {
  if (!audio) return notice(noAudioMessage);
  AudioState& song = *audio;
  const double position = songPosition();
  std::optional<double>& mine = start ? song.loopStart : song.loopEnd;
  std::optional<double>& other = start ? song.loopEnd : song.loopStart;
  const bool conflict = other && (start ? *other - position : position - *other) < kShortestLoop;
  mine = position;
  if (conflict) other.reset();
  dirty = true;
  const std::string which = start ? "start" : "end";
  if (conflict)
    return notice("Loop " + which + " " + formatTime(position) + "; the loop " +
                  (start ? "end was before it" : "start was after it") + " and is cleared");
  if (loopActive(song)) {
    notice("Looping " + formatTime(*song.loopStart) + "\u2013" + formatTime(*song.loopEnd));
    // Closing the loop while playing jumps straight back to its start.
    if (!start && audioPlaying) effect(Effect::audioSeek(*song.loopStart));
    return;
  }
  notice("Loop " + which + " " + formatTime(position) + "; press " + (start ? "]" : "[") + " to set the " +
         (start ? "end" : "start"));
}

void Editor::skip(double seconds) {
  if (!audio) return notice(noAudioMessage);
  const double position = songPosition();
  const double target = clampTime(*audio, position + seconds);
  if (target == position) return notice(seconds < 0 ? "At the start of the song" : "At the end of the song");
  effect(Effect::audioSeek(target));
}

void Editor::changeSpeed(int step) {
  if (!audio) return notice(noAudioMessage);
  const int speed = audio->speed + step;
  if (speed < 50) return notice("Already at the slowest speed, 50%");
  if (speed > 100) return notice("Already at full speed, 100%");
  audio->speed = speed;
  dirty = true;
  notice("Speed " + std::to_string(speed) + "%");
}

void Editor::clearLoop() {
  if (!audio) return notice(noAudioMessage);
  if (!audio->loopStart && !audio->loopEnd) return notice("No loop to clear");
  audio->loopStart.reset();
  audio->loopEnd.reset();
  dirty = true;
  notice("Loop cleared");
}

void Editor::closeAudio() {
  if (!audio) return notice(noAudioMessage);
  if (audioPlaying) pauseAudio();
  audio.reset();
  setSongNotes({}, {});
  dirty = true;
  notice("Audio closed");
}

}  // namespace qb
