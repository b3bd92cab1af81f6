"""Save, open, new, both exports, printing to PDF and closing of the real window, answered in the
native dialogs as a person would (keys typed with xdotool), then the written files checked on disk."""
import json
import os
import re
import subprocess
import time
import zipfile

import exercise
import gp_file
import x_window
from program import Program, wait_until

# Generous limits: on a loaded two-core machine a dialog can take many seconds to show or close.
STEP_TIMEOUT = 60
READY_TIMEOUT = 180

# X keysyms of the keys the engine names by their key codes (digits and letters follow a pattern).
X_KEYSYMS = {
    "Space": "space", "Enter": "Return", "Tab": "Tab", "Escape": "Escape", "Backspace": "BackSpace",
    "CapsLock": "Caps_Lock", "ArrowLeft": "Left", "ArrowRight": "Right", "ArrowUp": "Up", "ArrowDown": "Down",
    "Backquote": "grave", "Minus": "minus", "Equal": "equal", "Period": "period", "Quote": "apostrophe",
    "Semicolon": "semicolon", "Slash": "slash", "Backslash": "backslash", "BracketLeft": "bracketleft",
    "BracketRight": "bracketright",
}
X_MODIFIERS = (("shift", "shift"), ("ctrl", "ctrl"), ("alt", "alt"), ("meta", "super"))


def keysym(code):
    if code.startswith("Digit"):
        return code[5:]
    if code.startswith("Key"):
        return code[3:].lower()
    return X_KEYSYMS[code]


def xdotool_chords(cli_path, tokens):
    """Key tokens of the self-test script as the modifiers and key xdotool presses, read by the
    engine's own token reader (on Linux, Mod is Ctrl)."""
    out = subprocess.run([cli_path, "keys", *tokens], capture_output=True, text=True, check=True).stdout
    return [([x for field, x in X_MODIFIERS if e[field]], keysym(e["code"])) for e in json.loads(out)]


def xdo(*args):
    """One xdotool command; answers whether it succeeded (a window may vanish meanwhile)."""
    return subprocess.run(["xdotool", *args], capture_output=True).returncode == 0


class Person:
    """Types into the program's windows. No window manager runs: focus is given explicitly, and
    every step waits for what a person would see (a window, a title, a darkened page) before going on."""

    def __init__(self, program, window, cli_path=None):
        self.p = program
        self.main = window
        self.cli = cli_path
        self.problem = ""

    def focus(self, window):
        """Gives the window the keyboard and waits until X says it has it."""
        def focused():
            xdo("windowfocus", "--sync", window)
            got = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
            return got == window
        return wait_until(focused, STEP_TIMEOUT, 0.5)

    def press(self, *chords, window):
        if not self.focus(window):
            raise StopFlow(f"window {window} never took the keyboard")
        xdo("key", "--delay", "60", *chords)

    def keys(self, *tokens):
        """Types key tokens as a person does: each modifier held down around its key, one chord at a
        time, so no chord depends on how fast the machine takes them in."""
        if not self.focus(self.main):
            raise StopFlow("the main window never took the keyboard")
        chain = []
        for mods, key in xdotool_chords(self.cli, tokens):
            chain += [a for m in mods for a in ("keydown", m)] + ["sleep", "0.03", "key", key, "sleep", "0.03"]
            chain += [a for m in reversed(mods) for a in ("keyup", m)] + ["sleep", "0.06"]
        xdo(*chain)

    def title(self):
        return Program.title(self.main)

    def wait_title(self, title, timeout=STEP_TIMEOUT):
        return wait_until(lambda: self.title() == title, timeout, 0.25)

    def new_window(self, title=None, exclude=(), timeout=STEP_TIMEOUT):
        """The window that opened over the main window (the one titled so, when a title is given),
        passing over the windows in `exclude`."""
        def find():
            found = [w for w, t in self.p.titles().items()
                     if w != self.main and w not in exclude and (title is None or t == title)]
            return found[-1] if found else None
        return wait_until(find, timeout, 0.25)

    def gone(self, window, timeout=STEP_TIMEOUT):
        return wait_until(lambda: window not in self.p.windows(), timeout, 0.25)

    def answer_file_dialog(self, path, open_dialog=False, title=None, dialog=None):
        """Types the path into the file dialog (`dialog`, or the one that opens) and accepts it;
        answers whether the dialog closed."""
        d = dialog or self.new_window(title)
        if not d:
            self.problem = f"no dialog (windows {self.p.titles()!r})"
            return False
        time.sleep(1)  # the chooser fills its name field and folder view just after it shows
        # The open dialog takes a path in its location field; the save dialog's name field takes one too,
        # with part of the proposed name selected: replace all of it.
        if not self.focus(d):
            self.problem = "the dialog never took the keyboard"
            return False
        xdo("key", "ctrl+l" if open_dialog else "ctrl+a")
        time.sleep(0.3)
        xdo("type", "--delay", "30", path)
        # The location field's completion can swallow a Return: press it again as a person would,
        # but only while the dialog is still there and has the keyboard.
        for _ in range(4):
            time.sleep(0.5)
            if not self.focus(d):
                return self.gone(d, 1)
            xdo("key", "Return")
            if self.gone(d, STEP_TIMEOUT / 4):
                return True
        self.problem = f"the dialog stayed open (windows {self.p.titles()!r})"
        return False

    def palette(self, query):
        """Runs a palette command: Mod+K, then the query once the palette darkens the page."""
        probe = (1200, 400)  # the page's empty right side, under the palette's backdrop when it is open
        before = x_window.pixel(self.main, *probe)
        self.keys("Mod+K")
        if not wait_until(lambda: x_window.pixel(self.main, *probe) != before, STEP_TIMEOUT, 0.2):
            raise StopFlow("the palette never opened")
        time.sleep(0.3)
        xdo("key", "ctrl+a")  # the box may still hold the last query
        xdo("type", "--delay", "30", query)
        time.sleep(0.5)
        xdo("key", "Return")

    def print_to_pdf(self, path):
        """Export PDF through the print dialog: the file printer, the output file (the one the
        dialog offers when `path` is None), Print."""
        for attempt in range(3):
            self.palette("Export PDF")
            d = self.new_window("Print")
            if not d:
                self.problem = f"no print dialog (windows {self.p.titles()!r})"
                return False
            time.sleep(2)  # the printers are listed just after the dialog shows
            # The printer list has the keyboard: Down picks its only printer, "Print to File", whose
            # output file button follows it.
            self.press("Down", window=d)
            time.sleep(1)
            if path is not None:
                self.press("Tab", "space", window=d)
            if path is None or self.answer_file_dialog(path, title="Select a filename"):
                for _ in range(3):
                    time.sleep(0.5)
                    if not self.focus(d):
                        break
                    xdo("key", "alt+p")  # the Print button
                    if self.gone(d, STEP_TIMEOUT / 3):
                        return True
                if self.gone(d, 1):
                    return True
                self.problem = f"the print dialog stayed open (windows {self.p.titles()!r})"
            screenshot(self.p.path(f"print-{attempt}.png"))
            print(f"print attempt {attempt + 1}: {self.problem}", flush=True)
            # The printer was not listed yet, so the keys went elsewhere: cancel and ask again.
            for w in [w for w in self.p.windows() if w != self.main]:
                if self.focus(w):
                    xdo("key", "Escape")
                self.gone(w)
        return False

    def close_window(self):
        x_window.request_close(self.main)

    def discard(self, ask):
        """Discard in the unsaved-changes question: the right-hand button, clicked as a person does."""
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ask], capture_output=True,
                                  text=True).stdout
        size = dict(re.findall(r"(WIDTH|HEIGHT)=(\d+)", geometry))
        xdo("mousemove", "--window", ask, str(int(size["WIDTH"]) * 3 // 4), str(int(size["HEIGHT"]) - 16),
            "click", "1")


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


def screenshot(path):
    """The whole screen as a PNG, to see what a failed step left behind (kept with QUILLBAR_E2E_KEEP)."""
    try:
        subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", "use-damage=false", "num-buffers=1", "!",
                        "videoconvert", "!", "pngenc", "!", "filesink", f"location={path}"],
                       capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        pass


def complete_zip(path):
    return os.path.exists(path) and zipfile.is_zipfile(path)


def complete_midi(path):
    """A Standard MIDI File written to its end: the header chunk, then chunks filling the file exactly."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if not data.startswith(b"MThd"):
        return None
    at, chunks = 0, 0
    while at + 8 <= len(data):
        at += 8 + int.from_bytes(data[at + 4:at + 8], "big")
        chunks += 1
    tracks = int.from_bytes(data[10:12], "big")
    return data if at == len(data) and chunks == tracks + 1 and data[-3:] == b"\xff\x2f\x00" else None


def complete_pdf(path):
    """The PDF is written to its end (the printer writes it after the dialog has closed)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    return data if data.startswith(b"%PDF") and data.rstrip().endswith(b"%%EOF") else None


def dialog_round_trip(c, app, cli_path):
    c.context = "dialogs"
    p = Program(app, name="dialogs")
    work = p.path("files")
    os.makedirs(work)
    f = {name: os.path.join(work, name) for name in
         ("exercise.quillbar", "exercise copy.quillbar", "exercise.gp", "exercise.txt", "exercise.pdf",
          "exercise.mid", "exercise from gp.quillbar")}
    copy_title = "exercise copy.quillbar \u2014 Quillbar"
    snapshots = {}
    finished = False
    person = None

    def step(passed, what, detail=""):
        if not c.check(passed, what, detail or (person.problem if person else "")):
            screenshot(p.path("failed.png"))
            raise StopFlow(what)

    def close_after_edit(key, edit_marks, question_comes, close_key=None):
        """Types one more note and asks to close the window (its close button, or `close_key`):
        the window of the question that comes."""
        person.keys(key)
        step(person.wait_title("\u25cf " + copy_title), edit_marks, person.title())
        if close_key:
            person.keys(close_key)
        else:
            person.close_window()
        ask = person.new_window("Unsaved changes")
        step(ask is not None, question_comes, repr(p.titles()))
        return ask

    try:
        x_window.autorepeat_off()
        w = p.main_window()
        step(w is not None, "main window shown")
        person = Person(p, w, cli_path)
        # The page takes a while after the window shows: a first note tells when keys arrive.
        probes = 0
        end = time.monotonic() + READY_TIMEOUT
        while time.monotonic() < end:
            person.keys("3")
            probes += 1
            if wait_until(lambda: person.title().startswith("\u25cf "), 15):
                break
        step(person.title().startswith("\u25cf "), "keys reach the page", person.title())
        # Probes that arrived late may have left several notes; undoing with no history is only refused.
        person.keys(*["Mod+Z"] * (probes + 1))
        person.keys(*script_keys())

        # Each dialog is titled for what it does (the answer waits for the window so titled).
        # Two Save keys in a row open one dialog: the second comes while the first is open.
        person.keys("Mod+S", "Mod+S")
        save_dialog = person.new_window("Save")
        time.sleep(2)
        others = [t for w, t in p.titles().items() if w not in (person.main, save_dialog)]
        c.equal(others, [], "one dialog at a time")
        step(person.answer_file_dialog(f["exercise.quillbar"], dialog=save_dialog), "save dialog answered")
        step(person.wait_title("exercise.quillbar \u2014 Quillbar"), "saved: title names the file, no mark",
             person.title())
        step(os.path.exists(f["exercise.quillbar"]), "document written")

        person.palette("Export Guitar")
        step(person.answer_file_dialog(f["exercise.gp"], title="Export Guitar Pro"), "Guitar Pro export dialog answered")
        step(wait_until(lambda: complete_zip(f["exercise.gp"]), STEP_TIMEOUT), "gp written")

        person.palette("Export text")
        step(person.answer_file_dialog(f["exercise.txt"], title="Export text tab"), "text export dialog answered")
        step(wait_until(lambda: os.path.exists(f["exercise.txt"]), STEP_TIMEOUT), "text tab written")
        c.equal(person.title(), "exercise.quillbar \u2014 Quillbar", "exports leave the document clean")

        # The file printer offers the document's name in its folder: no file is chosen.
        step(person.print_to_pdf(None), "print dialog answered: Print to File, PDF")
        snapshots["pdf"] = wait_until(lambda: complete_pdf(f["exercise.pdf"]), STEP_TIMEOUT * 2)
        step(snapshots["pdf"] is not None, "PDF written")

        # The Guitar Pro file opens as a changed document named after it; the change made first is
        # guarded by the unsaved-changes question, answered Discard.
        person.keys("5")
        step(person.wait_title("\u25cf exercise.quillbar \u2014 Quillbar"), "an edit before opening marks the title",
             person.title())
        person.keys("Mod+O")
        ask = person.new_window("Unsaved changes")
        step(ask is not None, "opening over a changed document asks", repr(p.titles()))
        person.discard(ask)
        step(person.gone(ask), "Discard closes the question")
        # A whole path typed in the location field is opened whatever file type the list shows.
        step(person.answer_file_dialog(f["exercise.gp"], open_dialog=True, title="Open"),
             "open dialog answered with a .gp file")
        step(person.wait_title("\u25cf exercise \u2014 Quillbar"), "the score opens changed, named after the file",
             person.title())

        person.palette("Export MIDI")
        step(person.answer_file_dialog(f["exercise.mid"], title="Export MIDI"), "MIDI export dialog answered")
        snapshots["midi"] = wait_until(lambda: complete_midi(f["exercise.mid"]), STEP_TIMEOUT)
        step(snapshots["midi"] is not None, "MIDI file written whole")

        # It has no path: Mod+S asks where to save the Quillbar document.
        person.keys("Mod+S")
        step(person.answer_file_dialog(f["exercise from gp.quillbar"]), "save dialog answered for the score")
        step(person.wait_title("exercise from gp.quillbar \u2014 Quillbar"), "the score saved as a document",
             person.title())

        person.keys("Mod+N")
        step(person.wait_title("Untitled \u2014 Quillbar"), "new document", person.title())

        person.keys("Mod+O")
        step(person.answer_file_dialog(f["exercise.quillbar"], open_dialog=True), "open dialog answered")
        step(person.wait_title("exercise.quillbar \u2014 Quillbar"), "opened", person.title())

        person.keys("Mod+Shift+S")
        step(person.answer_file_dialog(f["exercise copy.quillbar"], title="Save As"), "save-as dialog answered")
        step(person.wait_title(copy_title), "saved as", person.title())
        snapshots["saved as"] = read(f["exercise copy.quillbar"])

        # Closing with unsaved changes: the question comes, Esc answers Cancel and keeps everything.
        ask = close_after_edit("5", "an edit marks the title", "closing a changed document asks")
        person.press("Escape", window=ask)
        step(person.gone(ask), "Cancel closes the question")
        time.sleep(2)
        c.check(p.alive(), "Cancel keeps the program running")
        c.equal(person.title(), "\u25cf " + copy_title, "Cancel keeps the changed document")

        # Saved, then changed again: Close without saving ends the program without writing the new change.
        person.keys("Mod+S")
        step(person.wait_title(copy_title), "saved without a dialog", person.title())
        snapshots["saved with 5"] = read(f["exercise copy.quillbar"])
        ask = close_after_edit("7", "a second edit marks the title", "Mod+W asks too", close_key="Mod+W")
        person.press("alt+w", window=ask)  # "Close without saving"
        c.equal(p.wait_exit(STEP_TIMEOUT), 0, "Close without saving ends the program with code 0")
        finished = True
    except StopFlow:
        pass
    finally:
        if not finished:
            print(p.log_text()[-3000:])
        p.close(keep_log=True)

    try:
        check_files(c, cli_path, f, snapshots)
    finally:
        import shutil
        if not os.environ.get("QUILLBAR_E2E_KEEP"):
            shutil.rmtree(p.dir, ignore_errors=True)
        else:
            print("kept", p.dir)


def entries_of(document_text):
    return len(json.loads(document_text)["doc"]["tracks"][0]["entries"])


def check_files(c, cli_path, f, snapshots):
    c.context = "files"
    saved = f["exercise.quillbar"]
    if not os.path.exists(saved):
        c.check(False, "document written")
        return
    doc = json.loads(read(saved))
    # Read back by the engine's own reader and written again: the same Document.
    again = json.loads(cli(cli_path, "quillbar", saved))
    c.equal(again.get("doc"), doc.get("doc"), "the document file reads back to an equal Document")
    c.equal(len(doc["doc"]["tracks"][0]["entries"]), exercise.ENTRIES, "every typed entry saved")
    if "saved as" in snapshots:
        # Opened in the window and saved again under another name: the same Document.
        c.equal(json.loads(snapshots["saved as"]).get("doc"), doc.get("doc"), "reopened document saved again unchanged")
    if "saved with 5" in snapshots:
        c.equal(entries_of(snapshots["saved with 5"]), exercise.ENTRIES + 1, "Mod+S saved the edit made after Cancel")
        c.equal(read(f["exercise copy.quillbar"]), snapshots["saved with 5"], "Discard wrote nothing")
    if os.path.exists(f["exercise.txt"]):
        c.equal(read(f["exercise.txt"], "rb"), cli(cli_path, "txt", saved), "text tab export is the engine's text tab")
    if os.path.exists(f["exercise.gp"]):
        gp_file.check_against_exercise(c, f["exercise.gp"], "exercise")
    if os.path.exists(f["exercise from gp.quillbar"]):
        # Exported, opened again and saved: the notation of the document it was exported from, less the
        # slide out of bar 2's last note, which a Guitar Pro file keeps only with a note after it on its string.
        c.equal(cli(cli_path, "tex", f["exercise from gp.quillbar"]),
                cli(cli_path, "tex", saved).replace(b" 3.1{sl}.4 |", b" 3.1.4 |"),
                "the score opened from the Guitar Pro export is the exercise")
    if snapshots.get("pdf"):
        check_pdf(c, snapshots["pdf"])


def check_pdf(c, data):
    c.context = "pdf"
    pages = len(re.findall(rb"/Type\s*/Page\b", data))
    c.check(1 <= pages <= 2, "the nine bars print on one or two pages", f"{pages} pages")
    # The notation is drawn with the music font, so a printed score embeds it.
    c.check(b"Bravura" in data, "the score's music font is in the PDF")
    c.check(len(data) > 20000, "the PDF is more than an empty page", f"{len(data)} bytes")
    c.equal(pdf_title(data), "exercise", "the PDF's title is the document's name")


def pdf_title(data):
    """The Title of a PDF's information dictionary: a literal string, or UTF-16 in hex."""
    m = re.search(rb"/Title\s*(\((?:\\.|[^\\)])*\)|<[0-9A-Fa-f\s]*>)", data)
    if not m:
        return None
    text = m.group(1)
    if text.startswith(b"<"):
        raw = bytes.fromhex(text[1:-1].decode().replace(" ", ""))
        return raw[2:].decode("utf-16-be") if raw.startswith(b"\xfe\xff") else raw.decode("latin-1")
    return re.sub(rb"\\(.)", rb"\1", text[1:-1]).decode("latin-1")
