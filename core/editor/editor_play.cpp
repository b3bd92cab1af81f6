// Tab playback from the caret.
#include "core/editor/editor.h"

namespace qb {

void Editor::playFromCursor() {
  if (entryCount() == 0) return refuse("Nothing to play");
  // TODO: at the end of the track start from the first entry of the last bar (needs the bar layout).
  const int from = cursor < entryCount() ? cursor : 0;
  if (audioPlaying) pauseAudio();
  effect(Effect{"togglePlay", from, {}, {}, {}});
}

}  // namespace qb
