// The song transport: play and pause, loop ends, jumps and speed.
#include "core/editor/editor.h"

namespace qb {

std::vector<std::string> Editor::audioLoaded(const std::string&, double, const std::optional<SavedAudio>&) {
  notices.clear();
  return notices;
}

void Editor::audioEnded() { audioPlaying = false; }

std::optional<SavedAudio> Editor::savedAudio() const {
  if (!audio) return std::nullopt;
  return SavedAudio{audio->path, audio->loopStart, audio->loopEnd, static_cast<double>(audio->speed)};
}

void Editor::audioAction(const std::string&) {}

void Editor::audioCommand(const std::string&) {}

void Editor::pauseAudio() {
  audioPlaying = false;
  effect("audioPause");
}

}  // namespace qb
