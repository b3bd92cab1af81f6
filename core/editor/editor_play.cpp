// Tab playback from the caret.
#include <algorithm>

#include "core/editor/editor.h"
#include "core/score/layout.h"

namespace qb {

void Editor::playFromCursor() {
  const int n = entryCount();
  if (n == 0) return notice("Nothing to play");
  int from = cursor;
  if (cursor >= n) {
    // At the end, play the last bar rather than nothing.
    const BarLayout layout = layoutBars(doc);
    from = std::max(layout.bars.back().firstEntry, 0);
  }
  if (audioPlaying) pauseAudio();
  effect(Effect::togglePlay(from));
}

}  // namespace qb
