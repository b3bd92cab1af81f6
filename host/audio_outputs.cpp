#include "host/audio_outputs.h"

#include <gst/gst.h>

namespace qb::host {

struct AudioOutputWatch {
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

}  // namespace

AudioOutputWatch* watchAudioOutputs(std::function<void()> changed) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return nullptr;
  auto* w = new AudioOutputWatch{};
  w->changed = std::move(changed);
  w->monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(w->monitor, "Audio/Sink", nullptr);
  if (!gst_device_monitor_start(w->monitor)) {
    gst_object_unref(w->monitor);
    delete w;
    return nullptr;
  }
  GstBus* bus = gst_device_monitor_get_bus(w->monitor);
  // The devices present at start are not changes: drop their reports.
  gst_bus_set_flushing(bus, TRUE);
  gst_bus_set_flushing(bus, FALSE);
  w->busWatch = gst_bus_add_watch(bus, onBusMessage, w);
  gst_object_unref(bus);
  return w;
}

void stopWatchingAudioOutputs(AudioOutputWatch* w) {
  if (!w) return;
  if (w->pending) g_source_remove(w->pending);
  if (w->busWatch) g_source_remove(w->busWatch);
  gst_device_monitor_stop(w->monitor);
  gst_object_unref(w->monitor);
  delete w;
}

}  // namespace qb::host
