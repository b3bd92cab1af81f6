"""Save, open, new and both exports of the real window, answered in the native dialogs as a
person would (keys typed with xdotool), then the written files checked on disk."""
import json
import os
import subprocess
import time

import exercise
import gp_file
from program import Program, wait_until

STEP_TIMEOUT = 30

XDOTOOL_KEYS = {
    "Space": "space", "Return": "Return", "Tab": "Tab", "Esc": "Escape", "Backspace": "BackSpace",
    "Left": "Left", "Right": "Right", "Up": "Up", "Down": "Down", "`": "grave", "-": "minus", "=": "equal",
    ".": "period", "'": "apostrophe", ";": "semicolon", "/": "slash", "\\": "backslash", "[": "bracketleft",
    "]": "bracketright",
}
XDOTOOL_MODS = {"Shift": "shift", "Ctrl": "ctrl", "Mod": "ctrl", "Alt": "alt", "Opt": "alt"}


def xdotool_key(token):
    """A key token of the self-test script as the key chord xdotool presses."""
    *mods, key = token.split("+")
    key = XDOTOOL_KEYS.get(key, key.lower() if len(key) == 1 else key)
    return "+".join([XDOTOOL_MODS[m] for m in mods] + [key])


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


class Person:
    """Types into the program's windows. No window manager runs: focus is given explicitly."""

    def __init__(self, program, window):
        self.p = program
        self.main = window

    def keys(self, *tokens, window=None):
        xdo("windowfocus", "--sync", window or self.main)
        xdo("key", "--delay", "60", *[xdotool_key(t) for t in tokens])

    def title(self):
        return Program.title(self.main)

    def wait_title(self, title):
        return wait_until(lambda: self.title() == title, STEP_TIMEOUT)

    def dialog(self):
        """The file dialog that opened over the main window."""
        def find():
            found = [w for w in self.p.windows() if w != self.main]
            return found[-1] if found else None
        return wait_until(find, STEP_TIMEOUT)

    def answer_file_dialog(self, path, open_dialog=False):
        d = self.dialog()
        if not d:
            return False
        time.sleep(0.5)  # let the dialog settle before typing into it
        xdo("windowfocus", "--sync", d)
        if open_dialog:
            xdo("key", "ctrl+l")  # the location entry
        else:
            xdo("key", "ctrl+a")  # the proposed name is selected in part: replace all of it
        time.sleep(0.2)
        xdo("type", "--delay", "20", path)
        # The location entry's completion can swallow a Return: press it again as a person would.
        for _ in range(4):
            time.sleep(0.3)
            xdo("windowfocus", "--sync", d)
            xdo("key", "Return")
            if wait_until(lambda: d not in self.p.windows(), STEP_TIMEOUT / 4):
                return True
        return False

    def palette(self, query):
        self.keys("Mod+K")
        time.sleep(0.5)
        xdo("key", "ctrl+a")  # the box may still hold the last query
        xdo("type", "--delay", "30", query)
        time.sleep(0.3)
        xdo("key", "Return")


def script_keys():
    """The exercise without its palette sections: those need the palette's argument form."""
    return [t for t in exercise.SCRIPT.split() if not t.startswith("@")]


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def cli(cli_path, to, path):
    return subprocess.run([cli_path, "export", "--to", to, path], capture_output=True, check=True).stdout


class StopFlow(Exception):
    pass


def dialog_round_trip(c, app, cli_path):
    c.context = "dialogs"
    p = Program(app, name="dialogs")
    work = p.path("files")
    os.makedirs(work)
    saved = os.path.join(work, "exercise.quillbar")
    saved_as = os.path.join(work, "exercise copy.quillbar")
    gp = os.path.join(work, "exercise.gp")
    txt = os.path.join(work, "exercise.txt")
    ok = False

    def step(passed, what, detail=""):
        if not c.check(passed, what, detail):
            raise StopFlow(what)

    try:
        w = p.main_window()
        if not c.check(w is not None, "main window shown"):
            return
        person = Person(p, w)
        # The page takes a moment after the window shows: a first note tells when keys arrive.
        ready = False
        for _ in range(6):
            person.keys("3")
            if wait_until(lambda: person.title().startswith("\u25cf "), 8):
                ready = True
                break
        if not c.check(ready, "keys reach the page", person.title()):
            return
        # A probe that arrived late may have left two notes; undoing with no history is only refused.
        person.keys("Mod+Z", "Mod+Z", "Mod+Z")
        person.keys(*script_keys())
        time.sleep(1)

        person.keys("Mod+S")
        step(person.answer_file_dialog(saved), "save dialog answered")
        step(person.wait_title("exercise.quillbar \u2014 Quillbar"), "saved: title names the file, no mark",
             person.title())
        step(os.path.exists(saved), "document written")

        person.palette("Export Guitar")
        step(person.answer_file_dialog(gp), "Guitar Pro export dialog answered")
        step(wait_until(lambda: os.path.exists(gp) and os.path.getsize(gp) > 0, STEP_TIMEOUT), "gp written")

        person.palette("Export text")
        step(person.answer_file_dialog(txt), "text export dialog answered")
        step(wait_until(lambda: os.path.exists(txt), STEP_TIMEOUT), "text tab written")
        c.equal(person.title(), "exercise.quillbar \u2014 Quillbar", "exports leave the document clean")

        person.keys("Mod+N")
        step(person.wait_title("Untitled \u2014 Quillbar"), "new document", person.title())

        person.keys("Mod+O")
        step(person.answer_file_dialog(saved, open_dialog=True), "open dialog answered")
        step(person.wait_title("exercise.quillbar \u2014 Quillbar"), "opened", person.title())

        person.keys("Mod+Shift+S")
        step(person.answer_file_dialog(saved_as), "save-as dialog answered")
        step(person.wait_title("exercise copy.quillbar \u2014 Quillbar"), "saved as", person.title())
        ok = True
    except StopFlow:
        pass
    finally:
        if not ok:
            print(p.log_text()[-3000:])
        p.close(keep_log=True)

    try:
        check_files(c, cli_path, saved, saved_as, gp, txt)
    finally:
        import shutil
        if not os.environ.get("QUILLBAR_E2E_KEEP"):
            shutil.rmtree(p.dir, ignore_errors=True)
        else:
            print("kept", p.dir)


def check_files(c, cli_path, saved, saved_as, gp, txt):
    c.context = "files"
    if not (os.path.exists(saved) and os.path.exists(saved_as)):
        c.check(False, "both documents written")
        return
    doc = json.loads(read(saved))
    # Opened in the window and saved again under another name: the same Document.
    c.equal(json.loads(read(saved_as)).get("doc"), doc.get("doc"), "reopened document saved again unchanged")
    # Read back by the engine's own reader and written again: the same Document.
    again = json.loads(cli(cli_path, "quillbar", saved))
    c.equal(again.get("doc"), doc.get("doc"), "the document file reads back to an equal Document")
    if os.path.exists(txt):
        c.equal(read(txt, "rb"), cli(cli_path, "txt", saved), "text tab export is the engine's text tab")
    if os.path.exists(gp):
        gp_file.check_against_exercise(c, gp, "exercise")
