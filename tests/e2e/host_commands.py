"""The host's side of the window, driven from inside by a test page (host_page/, packed into
quillbar-window-test): its commands and what it serves, the native dialogs answering when closed,
close requests with and without unsaved changes, and audio outputs coming and going."""
import json
import os
import shutil
import subprocess
import tempfile
import time

import x_window
from program import Program, wait_until

START_TIMEOUT = 180  # WebKit starts slowly on a busy machine
STEP_TIMEOUT = 30
SETTINGS = '{\n  "stringModifiers": {}\n}'


class PageRun:
    """One run of the test page with a scenario. The page reads "SCENARIO FOLDER" from the
    self-test variable and reports, or waits for the test, through files in that folder."""

    def __init__(self, app, scenario, extra_env=None):
        self.folder = tempfile.mkdtemp(prefix=f"quillbar-e2e-host-{scenario}-")
        self.p = Program(app, script=f"{scenario} {self.folder}", name=f"host-{scenario}", extra_env=extra_env)

    def path(self, name):
        return os.path.join(self.folder, name)

    def has(self, name):
        return os.path.exists(self.path(name))

    def text(self, name):
        try:
            with open(self.path(name), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def wait_for(self, name, timeout=STEP_TIMEOUT):
        return wait_until(lambda: self.has(name), timeout, 0.05)

    def wait_for_text(self, name, text):
        return wait_until(lambda: self.text(name) == text, STEP_TIMEOUT, 0.05)

    def touch(self, name):
        with open(self.path(name), "w") as f:
            f.write(name)

    def main_window(self):
        return next((w for w in self.p.windows() if x_window.role(w) == "main"), None)

    def results(self):
        try:
            return json.loads(self.p.results_text() or "")
        except ValueError:
            return None

    def close(self):
        """Ends the program; one that had to be killed shows its log."""
        if self.p.alive():
            print(f"--- {os.path.basename(self.folder)}: still running, log:\n{self.p.log_text()[-3000:]}")
        self.p.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def commands(c, app):
    c.context = "commands"
    x_window.set_caps_lock(False)
    run = PageRun(app, "commands")
    try:
        if not c.check(run.wait_for("wants-caps", START_TIMEOUT), "the page loads from the content table"):
            return
        # Switched on while the page is not looking: the host reads the keyboard's state.
        x_window.set_caps_lock(True)
        run.touch("caps-on")
        if not c.check(run.wait_for("finished"), "the page runs every command"):
            return
        r = run.results()
        if not c.check(isinstance(r, dict), "results are a JSON object", repr(run.p.results_text())):
            return

        w = run.main_window()
        if not c.check(w is not None, "the main window is shown", repr(run.p.titles())):
            return
        c.equal(Program.size(w), (1280, 860), "the window's size")
        c.equal(Program.title(w), "Untitled \u2014 Quillbar", "set_title titles the window")
        c.equal(len(run.p.windows()), 2, "the main window and the print dialog")

        expected = {
            "served": {"mark": "caf\u00e9 \u25cf", "json": {"packed": True, "text": "\u25cf"}, "unknown": True,
                       "folder": True, "worker": "worker /worker.mjs"},
            "read_settings_first": {"value": None},
            "write_settings": {"value": None},
            "read_settings": {"value": SETTINGS},
            "write_text": {"value": None},
            "read_text": {"value": "caf\u00e9 \u25cf"},
            "read_text_missing": {"error": "No such file or directory", "type": "string"},
            "write_bytes": {"value": None},
            "read_bytes": {"buffer": [0, 1, 254, 255]},
            "read_bytes_list": {"buffer": [7, 8]},
            "missing_argument": {"error": 'Missing argument "path" of command "read_text"', "type": "string"},
            "unknown_command": {"error": 'Unknown command "format_disk"', "type": "string"},
            "selftest_keys": {"value": f"commands {run.folder}"},
            "set_title": {"value": None},
            "caps_lock_state": {"value": True},
            "print_page": {"value": None},
            "set_dirty": {"value": None},
            "save_results": {"value": run.p.results_path},
        }
        for key, value in expected.items():
            c.equal(r.get(key), value, key)
        settings = os.path.join(run.p.home, "config", "app.quillbar.Quillbar", "settings.json")
        c.check(os.path.isfile(settings), "write_settings writes the settings file", settings)
        if os.path.isfile(settings):
            with open(settings, encoding="utf-8") as f:
                c.equal(f.read(), SETTINGS, "the settings file as written")

        x_window.set_caps_lock(False)
        run.touch("done")  # the page quits with unsaved changes: quit is never held back
        c.equal(run.p.wait_exit(STEP_TIMEOUT), 0, "quit ends the program with code 0")
    finally:
        try:
            x_window.set_caps_lock(False)
        except RuntimeError as e:  # must not hide why the case ended
            c.check(False, "Caps Lock is unlocked after the case", str(e))
        run.close()


def dialogs(c, app):
    c.context = "dialogs"
    run = PageRun(app, "dialogs")
    try:
        closed = []
        titles = {"pick_open": "Open", "pick_save": "Export MIDI", "pick_audio": "Load audio",
                  "confirm_discard": "Unsaved changes", "confirm_close": "Unsaved changes"}
        for name in titles:
            if not c.check(run.wait_for_text("dialog", name), f"{name} is called"):
                return

            def opened():
                return next((w for w in reversed(run.p.windows()) if w not in closed and x_window.role(w) != "main"),
                            None)
            dialog = wait_until(opened, STEP_TIMEOUT, 0.05)
            if not c.check(dialog is not None, f"{name} shows a dialog", repr(run.p.titles())):
                return
            c.equal(Program.title(dialog), titles[name], f"{name}: the dialog is titled for what it does")
            closed.append(dialog)
            # A dialog that is still settling in can miss a close request; ask again like a user would.
            answered = False
            for _ in range(10):
                x_window.request_close(dialog)
                answered = wait_until(lambda: run.has(f"answered-{name}"), 3, 0.05)
                if answered:
                    break
            if not c.check(answered, f"closing the {name} dialog answers the call"):
                return
        if not c.check(wait_until(lambda: run.p.results_text() is not None, STEP_TIMEOUT, 0.05), "results written"):
            return
        # Each dialog answers when it is closed, and other calls are answered while it is open.
        c.equal(run.results(), {
            "pick_open": {"value": None}, "pick_open_meanwhile": {"value": False},
            "pick_save": {"value": None}, "pick_save_meanwhile": {"value": False},
            "pick_audio": {"value": None}, "pick_audio_meanwhile": {"value": False},
            "confirm_discard": {"value": False}, "confirm_discard_meanwhile": {"value": False},
            "confirm_close": {"value": "cancel"}, "confirm_close_meanwhile": {"value": False},
        }, "each dialog's answer, and a call answered while it was open")
        c.equal(run.p.wait_exit(STEP_TIMEOUT), 0, "quit ends the program with code 0")
    finally:
        run.close()


def ready_window(c, run):
    """The main window once the page is ready; None (and the check failed) otherwise."""
    if not c.check(run.wait_for("ready", START_TIMEOUT), "the page is ready"):
        return None
    w = run.main_window()
    return w if c.check(w is not None, "the main window is shown") else None


def clean_close(c, app):
    c.context = "clean close"
    run = PageRun(app, "clean")
    try:
        w = ready_window(c, run)
        if w is None:
            return
        x_window.request_close(w)
        c.equal(run.p.wait_exit(STEP_TIMEOUT), 0, "closing an unchanged document ends the program")
        c.check(not run.has("events"), "the page is not asked", repr(run.text("events")))
    finally:
        run.close()


def dirty_close_held_back(c, app):
    c.context = "dirty close"
    run = PageRun(app, "dirty")
    try:
        w = ready_window(c, run)
        if w is None:
            return
        x_window.request_close(w)
        if not c.check(run.wait_for_text("events", "1 null"), "the page hears of the close request",
                       repr(run.text("events"))):
            return
        time.sleep(1)
        c.check(run.p.alive(), "a close with unsaved changes is held back")
        c.check(run.main_window() is not None, "the main window stays")
        c.equal(run.text("events"), "1 null", "exactly one close-requested per request")

        # The page answers the second request with force_quit.
        x_window.request_close(w)
        c.equal(run.p.wait_exit(STEP_TIMEOUT), 0, "force_quit ends the program with code 0")
        c.equal(run.text("events"), "2 null", "the second request reached the page")
    finally:
        run.close()


class SoundServer:
    """A sound server of the test's own, so audio outputs can come and go as when headphones are
    plugged in: PulseAudio with a socket in a scratch folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quillbar-pulse-")
        self.address = "unix:" + os.path.join(self.dir, "socket")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir)
        with open(os.path.join(self.dir, "log.txt"), "wb") as log:
            self.proc = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--load", f"module-native-protocol-unix auth-anonymous=1 socket={self.dir}/socket",
                 "--load", "module-null-sink sink_name=speakers"],
                env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        wait_until(lambda: "speakers" in self.run("list", "short", "sinks"), STEP_TIMEOUT)

    def run(self, *args):
        """pactl against this server; answers what it printed."""
        return subprocess.run(["pactl", *args], env=dict(os.environ, PULSE_SERVER=self.address),
                              capture_output=True, text=True).stdout

    def close(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def audio_outputs(c, app):
    c.context = "audio outputs"
    sound = SoundServer()
    try:
        if not c.contains(sound.run("info"), "Server Name", "the test's sound server starts"):
            return
        run = PageRun(app, "devices", {"PULSE_SERVER": sound.address})
        try:
            if not c.check(run.wait_for("ready", START_TIMEOUT), "the page is ready"):
                return
            time.sleep(1)
            c.check(not run.has("device-events"), "the outputs present at start are no change")

            # Headphones plugged in, then pulled out.
            module = sound.run("load-module", "module-null-sink", "sink_name=headphones").strip()
            if not c.check(module != "", "headphones plugged in"):
                return
            c.check(run.wait_for_text("device-events", "1"), "the page hears of the new output",
                    repr(run.text("device-events")))
            sound.run("unload-module", module)
            c.check(run.wait_for_text("device-events", "2"), "the page hears of the output gone",
                    repr(run.text("device-events")))
            run.touch("done")
            c.equal(run.p.wait_exit(STEP_TIMEOUT), 0, "quit ends the program with code 0")
        finally:
            run.close()
    finally:
        sound.close()


def host_page(c, app):
    """One window at a time: each case starts its own program."""
    for case in (commands, dialogs, clean_close, dirty_close_held_back, audio_outputs):
        case(c, app)
