#pragma once
// Watches the system's audio outputs (GStreamer's device monitor, audio sinks only)
// and reports each change, so the page can rebuild a song player whose output went
// away. The web view cannot tell the page itself: its device-change event follows
// capture devices, and only while media streams are switched on.
#include <functional>

namespace qb::host {

struct AudioOutputWatch;

// Starts watching (the start itself on a thread of its own); `changed` runs on the main
// loop, once per burst of changes (a device that comes or goes is often several reports).
// Nothing when GStreamer cannot start: the page then keeps its other ways of noticing.
AudioOutputWatch* watchAudioOutputs(std::function<void()> changed);
void stopWatchingAudioOutputs(AudioOutputWatch* watch);

}  // namespace qb::host
