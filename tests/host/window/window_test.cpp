// The real program under a virtual display (run through xvfb-run), serving a
// test page that calls the host and reports through files in a scratch folder.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// Xlib defines macros such as None and Bool: it comes after the C++ headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartTimeout = 180s;  // WebKit starts slowly on a busy machine
constexpr auto kStepTimeout = 30s;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <class Pred>
bool waitUntil(Pred pred, std::chrono::seconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

struct XWindow {
  Window id = 0;
  std::string role;
  std::string title;
  int width = 0;
  int height = 0;
};

// A window listed by XQueryTree may be gone by the time its properties are read (the
// program and WebKit make and drop windows while starting); Xlib's default handler
// would end the test for that. Such a window simply has no properties.
int ignoreVanishedWindows(Display*, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) return 0;
  std::fprintf(stderr, "X error %d on request %d\n", e->error_code, e->request_code);
  return 0;
}

class X {
 public:
  X() : d_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignoreVanishedWindows); }
  ~X() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }

  std::string property(Window w, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
      if (format == 32 && count > 0) out = std::to_string(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    return out;
  }

  // The program's visible top-level windows (no window manager runs, so they are the root's children).
  std::vector<XWindow> windowsOf(pid_t pid) {
    std::vector<XWindow> found;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
      if (property(children[i], "_NET_WM_PID", XA_CARDINAL) != std::to_string(pid)) continue;
      XWindowAttributes attrs;
      // Menus and tooltips (override-redirect) are not windows a user could close.
      if (!XGetWindowAttributes(d_, children[i], &attrs) || attrs.map_state != IsViewable || attrs.override_redirect)
        continue;
      found.push_back({children[i], property(children[i], "WM_WINDOW_ROLE", XA_STRING),
                       property(children[i], "_NET_WM_NAME", XInternAtom(d_, "UTF8_STRING", False)), attrs.width,
                       attrs.height});
    }
    if (children) XFree(children);
    return found;
  }

  std::optional<XWindow> find(pid_t pid, bool mainWindow) {
    for (const XWindow& w : windowsOf(pid))
      if ((w.role == "main") == mainWindow) return w;
    return std::nullopt;
  }

  // What a window manager sends when the user clicks the close button.
  void requestClose(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &ev);
    XFlush(d_);
  }

  void setCapsLock(bool on) {
    XkbLockModifiers(d_, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(d_, False);
  }

 private:
  Display* d_;
};

// One run of the program with a scenario of the test page.
class Program {
 public:
  // A scenario of the test page; an empty one starts the program as a user would.
  explicit Program(const std::string& scenario, const char* program = QUILLBAR_WINDOW_APP,
                   std::vector<std::string> extraEnv = {}) {
    std::string tmpl = (fs::temp_directory_path() / "quillbar-window-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    fs::create_directories(dir_ / "home");
    // No sound card here: a null ALSA device keeps media quiet.
    std::ofstream(dir_ / "home/.asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
    std::vector<std::string> env = {
        "HOME=" + (dir_ / "home").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "home/config").string(),
        "XDG_CACHE_HOME=" + (dir_ / "home/cache").string(),
        "XDG_DATA_HOME=" + (dir_ / "home/data").string(),
        "NO_AT_BRIDGE=1",
        "GTK_A11Y=none",
        "GSETTINGS_BACKEND=memory",
    };
    if (!scenario.empty()) {
      env.push_back("QUILLBAR_SELFTEST=" + scenario + " " + dir_.string());
      env.push_back("QUILLBAR_RESULTS=" + (dir_ / "results.json").string());
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    for (const char* keep : {"DISPLAY", "PATH", "XAUTHORITY", "LANG", "ALSA_CONFIG_PATH"})
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    pid_ = ::fork();
    if (pid_ == 0) {
      int log = ::open((dir_ / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(program), nullptr};
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      std::fprintf(stderr, "program log:\n%s\n", readFile(dir_ / "log.txt").c_str());
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  pid_t pid() const { return pid_; }
  fs::path file(const std::string& name) const { return dir_ / name; }
  std::string text(const std::string& name) const { return readFile(dir_ / name); }
  bool has(const std::string& name) const { return fs::exists(dir_ / name); }
  bool waitForFile(const std::string& name, std::chrono::seconds timeout = kStepTimeout) const {
    return waitUntil([&] { return has(name); }, timeout);
  }
  bool waitForText(const std::string& name, const std::string& text) const {
    return waitUntil([&] { return has(name) && readFile(dir_ / name) == text; }, kStepTimeout);
  }
  void touch(const std::string& name) const { std::ofstream(dir_ / name) << name; }

  // The exit status, or nullopt while it still runs after `timeout`.
  std::optional<int> waitExit(std::chrono::seconds timeout) {
    if (exited_) return status_;
    waitUntil(
        [&] {
          int st = 0;
          if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
          exited_ = true;
          status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        timeout);
    if (!exited_) return std::nullopt;
    return status_;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

Json results(const Program& p) { return Json::parse(p.text("results.json"), nullptr, false); }

}  // namespace

TEST(Window, Commands) {
  X x;
  ASSERT_TRUE(x.display()) << "needs a display: run through xvfb-run";
  x.setCapsLock(false);
  Program p("commands");
  ASSERT_TRUE(p.waitForFile("wants-caps", kStartTimeout)) << "the page never loaded from the content table";
  // Switched on while the page is not looking: the host reads the keyboard's state.
  x.setCapsLock(true);
  p.touch("caps-on");
  ASSERT_TRUE(p.waitForFile("finished"));
  Json r = results(p);
  ASSERT_TRUE(r.is_object()) << p.text("results.json");

  std::optional<XWindow> w = x.find(p.pid(), true);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 1280);
  EXPECT_EQ(w->height, 860);
  EXPECT_EQ(w->title, "Untitled \u2014 Quillbar");
  EXPECT_EQ(x.windowsOf(p.pid()).size(), 2u) << "the main window and the print dialog";

  Json expected = {
      {"served",
       {{"mark", "caf\u00e9 \u25cf"},
        {"json", {{"packed", true}, {"text", "\u25cf"}}},
        {"unknown", true},
        {"folder", true},
        {"worker", "worker /worker.mjs"}}},
      {"read_settings_first", {{"value", nullptr}}},
      {"write_settings", {{"value", nullptr}}},
      {"read_settings", {{"value", "{\n  \"stringModifiers\": {}\n}"}}},
      {"write_text", {{"value", nullptr}}},
      {"read_text", {{"value", "caf\u00e9 \u25cf"}}},
      {"read_text_missing", {{"error", "No such file or directory"}, {"type", "string"}}},
      {"write_bytes", {{"value", nullptr}}},
      {"read_bytes", {{"buffer", {0, 1, 254, 255}}}},
      {"read_bytes_list", {{"buffer", {7, 8}}}},
      {"missing_argument", {{"error", "Missing argument \"path\" of command \"read_text\""}, {"type", "string"}}},
      {"unknown_command", {{"error", "Unknown command \"format_disk\""}, {"type", "string"}}},
      {"selftest_keys", {{"value", "commands " + p.file("").parent_path().string()}}},
      {"set_title", {{"value", nullptr}}},
      {"caps_lock_state", {{"value", true}}},
      {"print_page", {{"value", nullptr}}},
      {"set_dirty", {{"value", nullptr}}},
      {"save_results", {{"value", p.file("results.json").string()}}},
  };
  for (auto& [key, value] : expected.items()) EXPECT_EQ(r[key], value) << key;
  EXPECT_EQ(readFile(p.file("home/config/app.quillbar.Quillbar/settings.json")), "{\n  \"stringModifiers\": {}\n}");

  x.setCapsLock(false);
  p.touch("done");  // the page quits with unsaved changes: quit is never held back
  EXPECT_EQ(p.waitExit(kStepTimeout), 0);
}

TEST(Window, Dialogs) {
  X x;
  ASSERT_TRUE(x.display());
  Program p("dialogs");
  std::vector<Window> closed;
  for (const char* name : {"pick_open", "pick_save", "pick_audio", "confirm_discard"}) {
    ASSERT_TRUE(p.waitForText("dialog", name)) << name;
    std::optional<XWindow> dialog;
    auto opened = [&] {
      for (const XWindow& w : x.windowsOf(p.pid()))
        if (w.role != "main" && std::find(closed.begin(), closed.end(), w.id) == closed.end()) dialog = w;
      return dialog.has_value();
    };
    ASSERT_TRUE(waitUntil(opened, kStepTimeout)) << name;
    if (std::string(name) == "confirm_discard") {
      EXPECT_EQ(dialog->title, "Unsaved changes");
    }
    closed.push_back(dialog->id);
    // A dialog that is still settling in can miss a close request; ask again like a user would.
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
      x.requestClose(dialog->id);
      answered = waitUntil([&] { return p.has(std::string("answered-") + name); }, 3s);
    }
    ASSERT_TRUE(answered) << name;
  }
  ASSERT_TRUE(p.waitForFile("results.json"));
  Json r = results(p);
  // Each dialog answers when it is closed, and other calls are answered while it is open.
  Json expected = {
      {"pick_open", {{"value", nullptr}}},     {"pick_open_meanwhile", {{"value", false}}},
      {"pick_save", {{"value", nullptr}}},     {"pick_save_meanwhile", {{"value", false}}},
      {"pick_audio", {{"value", nullptr}}},    {"pick_audio_meanwhile", {{"value", false}}},
      {"confirm_discard", {{"value", false}}}, {"confirm_discard_meanwhile", {{"value", false}}},
  };
  EXPECT_EQ(r, expected);
  EXPECT_EQ(p.waitExit(kStepTimeout), 0);
}

TEST(Window, CleanClose) {
  X x;
  ASSERT_TRUE(x.display());
  Program p("clean");
  ASSERT_TRUE(p.waitForFile("ready", kStartTimeout));
  std::optional<XWindow> w = x.find(p.pid(), true);
  ASSERT_TRUE(w);
  x.requestClose(w->id);
  EXPECT_EQ(p.waitExit(kStepTimeout), 0);
  EXPECT_FALSE(p.has("events"));
}

TEST(Window, DirtyCloseHeldBack) {
  X x;
  ASSERT_TRUE(x.display());
  Program p("dirty");
  ASSERT_TRUE(p.waitForFile("ready", kStartTimeout));
  std::optional<XWindow> w = x.find(p.pid(), true);
  ASSERT_TRUE(w);

  x.requestClose(w->id);
  ASSERT_TRUE(p.waitForText("events", "1 null"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(p.waitExit(0s), std::nullopt) << "a close with unsaved changes is held back";
  EXPECT_TRUE(x.find(p.pid(), true));
  EXPECT_EQ(p.text("events"), "1 null") << "exactly one close-requested per request";

  // The page answers the second request with force_quit.
  x.requestClose(w->id);
  EXPECT_EQ(p.waitExit(kStepTimeout), 0);
  EXPECT_EQ(p.text("events"), "2 null");
}

TEST(Window, ShippedPageStarts) {
  X x;
  ASSERT_TRUE(x.display());
  Program p("", QUILLBAR_APP);
  // The page's first refresh titles the untitled document.
  std::optional<XWindow> w;
  ASSERT_TRUE(waitUntil(
      [&] {
        w = x.find(p.pid(), true);
        return w && w->title == "Untitled \u2014 Quillbar";
      },
      kStartTimeout))
      << (w ? w->title : "no window");
  EXPECT_EQ(w->width, 1280);
  EXPECT_EQ(w->height, 860);
  x.requestClose(w->id);
  EXPECT_EQ(p.waitExit(kStepTimeout), 0);
}

namespace {

// A sound server of the test's own, so audio outputs can come and go as when headphones
// are plugged in: PulseAudio with a socket in a scratch folder.
class SoundServer {
 public:
  SoundServer() {
    std::string tmpl = (fs::temp_directory_path() / "quillbar-pulse-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    address_ = "unix:" + (dir_ / "socket").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      int log = ::open((dir_ / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::setenv("HOME", dir_.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      std::string socket = "module-native-protocol-unix auth-anonymous=1 socket=" + (dir_ / "socket").string();
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--load",
               socket.c_str(), "--load", "module-null-sink sink_name=speakers", nullptr);
      ::_exit(127);
    }
    waitUntil([&] { return run("list short sinks").find("speakers") != std::string::npos; }, kStepTimeout);
  }
  ~SoundServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& address() const { return address_; }
  // pactl against this server; answers what it printed.
  std::string run(const std::string& args) const {
    std::string command = "PULSE_SERVER=" + address_ + " pactl " + args + " 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, f)) out += buf;
      ::pclose(f);
    }
    return out;
  }

 private:
  fs::path dir_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace

TEST(Window, AudioOutputChangesReachThePage) {
  X x;
  ASSERT_TRUE(x.display());
  SoundServer sound;
  ASSERT_NE(sound.run("info").find("Server Name"), std::string::npos) << "the test's sound server did not start";
  Program p("devices", QUILLBAR_WINDOW_APP, {"PULSE_SERVER=" + sound.address()});
  ASSERT_TRUE(p.waitForFile("ready", kStartTimeout));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(p.has("device-events")) << "the outputs present at start are no change";

  // Headphones plugged in, then pulled out.
  const std::string module = sound.run("load-module module-null-sink sink_name=headphones");
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(p.waitForText("device-events", "1"));
  sound.run("unload-module " + module.substr(0, module.find_last_not_of("\n") + 1));
  EXPECT_TRUE(p.waitForText("device-events", "2"));
  p.touch("done");
  EXPECT_EQ(p.waitExit(kStepTimeout), 0);
}
