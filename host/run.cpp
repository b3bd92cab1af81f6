#include "host/run.h"

#include <cstdio>
#include <pthread.h>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/app_config.h"
#include "host/audio_outputs.h"
#include "host/bridge.h"
#include "host/command_set.h"
#include "host/content_scheme.h"
#include "host/content_table.h"
#include "host/gl_choice.h"
#include "host/native_dialogs.h"

namespace qb::host {

namespace {

struct AppContext {
  ContentTable content;
  std::string error;  // empty when built
};

struct Host {
  HostState state;
  AppContext context;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  int exitCode = 0;
  // Page reloads after its process ended, and when the last one was.
  int quickReloads = 0;
  gint64 lastReloadUs = 0;
};

struct ContextJob {
  std::span<const std::uint8_t> blob;
  AppContext result;
};

void* buildContext(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  ContentTableResult parsed = parseContentTable(job->blob);
  if (!parsed.ok) {
    job->result.error = parsed.error;
  } else if (!findExact(parsed.table, "/index.html")) {
    job->result.error = "The packed page has no index.html";
  } else {
    job->result.content = std::move(parsed.table);
  }
  return nullptr;
}

// Reading the table runs on its own thread with a known 8 MiB stack, so its
// depth never depends on how the main thread was started.
AppContext buildContextOnThread(std::span<const std::uint8_t> blob) {
  ContextJob job{blob, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, buildContext, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    job.result.error = std::string("Cannot start the start-up thread: ") + g_strerror(err);
    return job.result;
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// A close or quit asked for by the user: held back while there are unsaved
// changes, and handed to the page, which asks the user.
bool holdBackClose(Host& host) {
  if (!host.state.dirty.load()) return false;
  sendHostEvent(host.view, "close-requested");
  return true;
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  return holdBackClose(*static_cast<Host*>(data)) ? TRUE : FALSE;
}

void onQuitAction(GSimpleAction*, GVariant*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (!holdBackClose(host)) g_application_quit(G_APPLICATION(host.app));
}

// Links leading off the packed page open in the user's browser, never in the window.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request =
      webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && g_str_has_prefix(uri, "quillbar:")) return FALSE;
  if (g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:") || g_str_has_prefix(uri, "mailto:"))
    gtk_show_uri_on_window(static_cast<Host*>(data)->window, uri, GDK_CURRENT_TIME, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

Shell makeShell(Host& host) {
  Shell s;
  s.pickOpen = [&host](PathReply done) {
    showFileDialog(host.window,
                   {false,
                    "Open",
                    {},
                    {{"Quillbar documents", {"quillbar"}},
                     {"Scores", {"gp3", "gp4", "gp5", "gpx", "gp", "musicxml", "xml", "mxl", "capx"}}},
                    {}},
                   std::move(done));
  };
  s.pickSave = [&host](SaveDialogRequest r, PathReply done) {
    showFileDialog(host.window,
                   {true, r.title.empty() ? "Save" : r.title, r.suggested, {{r.kind, {r.extension}}}, r.folder},
                   std::move(done));
  };
  s.pickAudio = [&host](PathReply done) {
    showFileDialog(
        host.window,
        {false, "Load audio", {}, {{"Audio", {"mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "caf", "mp4"}}}, {}},
        std::move(done));
  };
  s.confirmDiscard = [&host](std::string message, std::string keep, std::string discard,
                             std::function<void(bool)> done) {
    showDiscardDialog(host.window, message, keep.empty() ? "Cancel" : keep, discard.empty() ? "Discard" : discard,
                      std::move(done));
  };
  s.confirmClose = [&host](std::string message, std::function<void(std::string)> done) {
    showCloseDialog(host.window, message, [done = std::move(done)](CloseAnswer a) {
      done(a == CloseAnswer::save ? "save" : a == CloseAnswer::discard ? "discard" : "cancel");
    });
  };
  s.setTitle = [&host](const std::string& title) -> std::string {
    if (!host.window) return "The window is gone";
    gtk_window_set_title(host.window, title.c_str());
    return {};
  };
  s.printPage = [&host](const PrintRequest& r, std::function<void()> closed) -> std::string {
    if (!host.view) return "The window is gone";
    showPrintDialog(host.window, host.view, r.name, r.folder, std::move(closed));
    return {};
  };
  s.capsLockState = [&host]() -> std::optional<bool> {
    GdkDisplay* display = host.window ? gtk_widget_get_display(GTK_WIDGET(host.window)) : gdk_display_get_default();
    GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
    if (!keymap) return std::nullopt;
    return gdk_keymap_get_caps_lock_state(keymap) != FALSE;
  };
  s.exit = [&host](int code) {
    host.exitCode = code;
    g_application_quit(G_APPLICATION(host.app));
  };
  return s;
}

// The page's process ended under it (a crash, or the system took back its memory): the
// page loads again and reopens this window's recovery copy. One that keeps dying at once
// is left alone rather than reloaded forever.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  constexpr gint64 kQuickUs = 30 * G_USEC_PER_SEC;
  constexpr int kMaxQuickReloads = 3;
  const gint64 now = g_get_monotonic_time();
  host.quickReloads = host.lastReloadUs && now - host.lastReloadUs < kQuickUs ? host.quickReloads + 1 : 1;
  host.lastReloadUs = now;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  if (host.quickReloads > kMaxQuickReloads) {
    std::fprintf(stderr, "quillbar: the page %s %d times in a row; not loading it again\n", why, host.quickReloads);
    return;
  }
  std::fprintf(stderr, "quillbar: the page %s; loading it again\n", why);
  webkit_web_view_reload(view);
}

void openMainWindow(GtkApplication* app, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (host.window) {
    gtk_window_present(host.window);
    return;
  }
  WebKitWebContext* context = webkit_web_context_new();
  registerContentScheme(context, host.context.content);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  installBridge(content, host.state);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(content);
  g_object_unref(context);
  if (!view) g_error("Cannot create the web view");
  if (softwareGl(probeGl()))
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_application_window_new(app);
  if (!window) g_error("Cannot create the window");
  host.window = GTK_WINDOW(window);
  host.view = WEBKIT_WEB_VIEW(view);
  gtk_window_set_role(host.window, kWindowLabel);
  gtk_window_set_title(host.window, kProductName);
  gtk_window_set_default_size(host.window, kWindowWidth, kWindowHeight);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), &host);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* h = static_cast<Host*>(d);
                     h->window = nullptr;
                     h->view = nullptr;
                   }),
                   &host);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &host);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &host);
  webkit_web_view_load_uri(host.view, kStartUri);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
}

}  // namespace

int run(std::span<const std::uint8_t> contentBlob, std::optional<std::string> startFile) {
  // The program name is the application id so the window's class matches the desktop entry.
  static bool named = false;  // GLib takes the names once per process
  if (!named) {
    g_set_prgname(kAppId);
    g_set_application_name(kProductName);
    named = true;
  }

  // Scroll bars that stay as drawn: overlay ones fade in and out after every scroll and
  // every change of the score's height, which kept the window painting for a second after
  // a key that moved the view, and all through the drawing of a long score. A user's own
  // choice in the environment stands.
  g_setenv("GTK_OVERLAY_SCROLLING", "0", FALSE);

  // Another start opens another independent window (and tests run several at once).
  GtkApplication* app = gtk_application_new(kAppId, G_APPLICATION_NON_UNIQUE);
  Host host;
  host.app = app;
  host.state.configDir = g_get_user_config_dir() ? g_get_user_config_dir() : "";
  host.state.shell = makeShell(host);
  host.state.startFile = std::move(startFile);

  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(onQuitAction), &host);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_object_unref(quit);

  host.context = buildContextOnThread(contentBlob);
  if (!host.context.error.empty()) {
    std::fprintf(stderr, "quillbar: %s\n", host.context.error.c_str());
    g_object_unref(app);
    return 101;
  }

  g_signal_connect(app, "activate", G_CALLBACK(openMainWindow), &host);
  // A song's output that comes or goes: the page rebuilds its player.
  AudioOutputWatch* outputs = watchAudioOutputs([&host] { sendHostEvent(host.view, "audio-devices-changed"); });
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  stopWatchingAudioOutputs(outputs);
  g_object_unref(app);
  // An orderly end (closed clean, or changes discarded) leaves no work to recover.
  removeRecovery(host.state.configDir, host.state.pid, false);
  return status != 0 ? status : host.exitCode;
}

}  // namespace qb::host
