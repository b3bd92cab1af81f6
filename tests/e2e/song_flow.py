"""Transcribing beside a song in the real window: load a song, loop part of it at 70 %,
write notes while it plays, save, reopen the document and find song, loop and speed
again, then Reconnect audio. The window drives itself with self-test key scripts; the
native file dialogs are answered as a person would, with xdotool.

Media under the null ALSA device runs faster than real time, so nothing here depends on
how far the song has played: positions are set by the jump keys, which are exact."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from dialogs import Person
from program import Program, wait_until

# Fourteen seconds of a quiet tone as MP3 (made by audio_fixtures/make.sh).
SONG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "page", "audio_fixtures", "take.mp3")
SONG_SECONDS = 14
# The native dialog is answered while the script waits; the wait is long enough for a slow machine.
DIALOG_WAIT_MS = 60000
RUN_TIMEOUT = 240


def bar_pattern(name, loop, speed, state="❚❚"):
    """The audio bar's text at any position, paused unless `state` says otherwise."""
    return re.compile(r"%s %s \d:\d\d\.\d / 0:1[34]\.\d %s %s" % (state, re.escape(name), re.escape(loop), re.escape(speed)))


def answer(person, path, open_dialog, title, seen):
    """Answers the next file dialog with `path` as a person would, until the main window's
    title shows it took effect. Windows answered before are passed over (a closing one can
    stay listed a moment), and so is one that closes as it is found."""
    for _ in range(3):
        d = person.new_window(exclude=seen, timeout=DIALOG_WAIT_MS / 1000 + 30)
        if d is None:
            return False
        seen.add(d)
        try:
            person.answer_file_dialog(path, open_dialog=open_dialog, dialog=d)
        except subprocess.CalledProcessError:
            continue
        if person.wait_title(title, 15):
            return True
    return False


def run_with_dialogs(c, app, script, name, answers):
    """Runs a script whose waiting tokens leave time to answer native file dialogs, in turn,
    with `answers` (path, open_dialog, the window title once it took effect).
    Answers the parsed results, or None."""
    p = Program(app, script=script, name=name)
    try:
        w = p.main_window()
        if not c.check(w is not None, f"{name}: main window shown"):
            print(p.state_text())
            return None
        person = Person(p, w)
        seen = set()
        for path, open_dialog, title in answers:
            answered = answer(person, path, open_dialog, title, seen)
            c.check(answered, f"{name}: file dialog answered with {os.path.basename(path)}", Program.title(w))
            print(f"{name}: {os.path.basename(path)} answered {time.monotonic() - p.started:.1f} s after start",
                  flush=True)
        code = p.wait_exit(RUN_TIMEOUT)
        text = p.results_text()
        c.equal(code, 0, f"{name}: exits with code 0")
        if not c.check(text is not None, f"{name}: results written"):
            print(p.state_text())
            return None
        print(f"{name}: {time.monotonic() - p.started:.1f} s", flush=True)
        return json.loads(text)
    finally:
        p.close()


def song_round_trip(c, app):
    c.context = "song"
    work = tempfile.mkdtemp(prefix="quillbar-e2e-song-")
    try:
        long_song(c, app, work)
        flow(c, app, work)
    finally:
        if os.environ.get("QUILLBAR_E2E_KEEP"):
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def long_song(c, app, work):
    """A song of an ordinary size: WebKit once refused MP3s above about 2 MB. The fixture
    repeated is still one MP3 stream (the repeated header frames decode as silence)."""
    with open(SONG, "rb") as f:
        frames = f.read()
    big = os.path.join(work, "long-take.mp3")
    with open(big, "wb") as f:
        f.write(frames * (3_500_000 // len(frames) + 1))
    p = Program(app, script=f"@audio:{big} Shift+] @wait:1", name="long-song")
    try:
        code = p.wait_exit(RUN_TIMEOUT)
        text = p.results_text()
        if not c.check(code == 0 and text is not None, "long song: results written", f"exit {code}"):
            print(p.log_text()[-3000:])
            return
        audio = json.loads(text)["audio"]
        c.check(audio["state"] is not None and audio["state"]["duration"] > 600,
                "a 3.5 MB MP3 loads", audio["bar"])
        c.check(abs(audio["position"] - 5) < 0.01, "and jumps forward", repr(audio["position"]))
    finally:
        p.close()


def flow(c, app, work):
    # Script tokens are split at blanks: the song's path has none.
    song = os.path.join(work, "bass-take.mp3")
    doc = os.path.join(work, "riff.quillbar")
    shutil.copyfile(SONG, song)

    # Load audio from the palette, jump to 5 s, loop start, jump to 10 s, loop end, three
    # steps slower, play, four notes while it plays, pause, save.
    first = (f"@cmd:loadAudio @wait:{DIALOG_WAIT_MS} Shift+] [ Shift+] ] Mod+[ Mod+[ Mod+[ \\ 3 5 Shift+3 Shift+5 \\ "
             f"Mod+S @wait:{DIALOG_WAIT_MS} @wait:1")
    r = run_with_dialogs(c, app, first, "load-loop-save", [(song, True, "\u25cf Untitled \u2014 Quillbar"), (doc, False, "riff.quillbar \u2014 Quillbar")])
    want = {"path": song, "loopStart": 5, "loopEnd": 10, "speed": 70}
    if r:
        state = r["audio"]["state"] or {}
        c.equal({k: state.get(k) for k in want}, want, "song loaded with the loop and speed set by keys")
        # An MP3 decoder may count the encoder's padding.
        c.check(abs(state.get("duration", 0) - SONG_SECONDS) < 0.2, "song duration", repr(state))
        # Media under the null device runs unthrottled: the song may have run out before the
        # second play key, which then plays it again. Whichever it was, the Editor, the
        # player and the bar must agree.
        playing = r["audio"]["playing"]
        c.check(bar_pattern("bass-take.mp3", "loop 0:05.0–0:10.0", "70%", "▶" if playing else "❚❚")
                .fullmatch(r["audio"]["bar"]), "audio bar shows song, loop, speed and the Editor's play state",
                r["audio"]["bar"])
        c.equal(r["entries"], 4, "notes typed while the song played")
        c.equal(r["audio"]["playerPlaying"], playing, "player and Editor agree on playing")

    if not c.check(os.path.exists(doc), "document written"):
        return
    with open(doc, encoding="utf-8") as f:
        saved = json.load(f)
    c.equal(saved.get("audio"), want, "the document carries the song, its loop and speed")

    # Reopen through the dialog, put the song at 5 s with the jump keys and Reconnect
    # audio: the reloaded page writes the results of the restored state. The song is not
    # played here: fast-running media would leave its position to chance (the first run
    # plays it).
    second = f"Mod+O @wait:{DIALOG_WAIT_MS} Shift+] Shift+] Shift+[ @cmd:reconnectAudio"
    r = run_with_dialogs(c, app, second, "reopen-reconnect", [(doc, True, "riff.quillbar \u2014 Quillbar")])
    if r:
        state = r["audio"]["state"] or {}
        c.equal({k: state.get(k) for k in want}, want, "reopened and reconnected: song, loop and speed back")
        c.check(bar_pattern("bass-take.mp3", "loop 0:05.0–0:10.0", "70%").fullmatch(r["audio"]["bar"]),
                "reconnected audio bar", r["audio"]["bar"])
        c.equal([r["audio"]["playing"], r["audio"]["playerPlaying"]], [False, False], "paused")
        c.check(abs(r["audio"]["position"] - 5) < 0.05, "song position back where it was",
                repr(r["audio"]["position"]))
        c.equal(r["entries"], 4, "reopened notes")
        c.equal(r["cursor"], 4, "caret where it was")
