#include "host/audio_outputs.h"

#include <gst/gst.h>

namespace qb::host {

struct AudioOutputWatch {
  GThread* starter = nullptr;
  // Set by the starter thread; the main thread reads them only after joining it.
  GstDeviceMonitor* monitor = nullptr;
  guint busWatch = 0;
  guint pending = 0;  // the timeout that reports a burst
  std::function<void()> changed;
};

namespace {

constexpr guint kBurstMs = 300;

gboolean reportBurst(gpointer data) {
  auto* w = static_cast<AudioOutputWatch*>(data);
  w->pending = 0;
  w->changed();
  return G_SOURCE_REMOVE;
}

gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* w = static_cast<AudioOutputWatch*>(data);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED:
    case GST_MESSAGE_DEVICE_REMOVED:
    case GST_MESSAGE_DEVICE_CHANGED:
      if (!w->pending) w->pending = g_timeout_add(kBurstMs, reportBurst, w);
      break;
    default:
      break;
  }
  return G_SOURCE_CONTINUE;
}

gpointer startWatching(gpointer data) {
  auto* w = static_cast<AudioOutputWatch*>(data);
  if (!gst_init_check(nullptr, nullptr, nullptr)) return nullptr;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
  if (!gst_device_monitor_start(monitor)) {
    gst_object_unref(monitor);
    return nullptr;
  }
  GstBus* bus = gst_device_monitor_get_bus(monitor);
  // The devices present at start are not changes: drop their reports.
  gst_bus_set_flushing(bus, TRUE);
  gst_bus_set_flushing(bus, FALSE);
  // This thread has no main context of its own: the watch joins the main thread's.
  w->busWatch = gst_bus_add_watch(bus, onBusMessage, w);
  gst_object_unref(bus);
  w->monitor = monitor;
  return nullptr;
}

}  // namespace

AudioOutputWatch* watchAudioOutputs(std::function<void()> changed) {
  auto* w = new AudioOutputWatch{};
  w->changed = std::move(changed);
  // Starting GStreamer's monitor asks every sound system for its devices, a third of a
  // second here: on a thread of its own, so the window and its page do not wait for it.
  w->starter = g_thread_new("audio-outputs", startWatching, w);
  return w;
}

void stopWatchingAudioOutputs(AudioOutputWatch* w) {
  if (!w) return;
  g_thread_join(w->starter);
  if (w->pending) g_source_remove(w->pending);
  if (w->busWatch) g_source_remove(w->busWatch);
  if (w->monitor) {
    gst_device_monitor_stop(w->monitor);
    gst_object_unref(w->monitor);
  }
  delete w;
}

}  // namespace qb::host
