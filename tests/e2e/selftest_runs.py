"""The scripted self-test mode of the real program: edge cases of the key script, a long
realistic script, and the time the last key takes on a short and a long document."""
import json
import time
from concurrent.futures import ThreadPoolExecutor

import x_window
from program import Program, wait_until

RESULT_KEYS = ["keys", "view", "lastKeyMs", "entries", "tex", "cursor", "status", "statusText", "notices", "start",
               "overlays", "gpBytes", "audio", "caret", "styles", "page"]
RUN_TIMEOUT = 180


def run_to_end(app, script, name):
    """Runs a script that should end with results and exit code 0; answers (exit code, results or None, seconds)."""
    p = Program(app, script=script, name=name)
    try:
        code = p.wait_exit(RUN_TIMEOUT)
        text = p.results_text()
        seconds = time.monotonic() - p.started
        if code is None or text is None:
            print(f"--- {name}: exit {code}, log:\n{p.log_text()[-3000:]}")
        return code, text, seconds
    finally:
        p.close()


def check_results_shape(c, text, script):
    try:
        r = json.loads(text)
    except (TypeError, ValueError) as e:
        c.check(False, "results file is JSON", str(e))
        return None
    c.equal(list(r.keys()), RESULT_KEYS, "results keys in order")
    c.equal(text, json.dumps(r, separators=(",", ":"), ensure_ascii=False), "results are compact JSON")
    c.equal(r.get("keys"), script, "keys is the script exactly as given")
    c.check(isinstance(r.get("lastKeyMs"), int) and r["lastKeyMs"] >= 0, "lastKeyMs is a whole number",
            repr(r.get("lastKeyMs")))
    c.check(isinstance(r.get("gpBytes"), int) and r["gpBytes"] > 0, "Guitar Pro export succeeded",
            repr(r.get("gpBytes")))
    c.equal(r.get("overlays"), ["palette-backdrop:none", "help-backdrop:none"], "no panel open")
    start = r.get("start") or {}
    steps = [start.get(k) for k in ("start", "loaded", "first-drawn")]
    c.check(all(isinstance(t, int) for t in steps) and steps == sorted(steps),
            "the start-up steps are timed in their order", repr(start))
    return r


def check_caret(c, r):
    caret = r["caret"]
    c.equal(caret.get("hidden"), False, "caret shown")
    for k in ("left", "top", "height"):
        c.check(str(caret.get(k, "")).endswith("px"), f"caret {k} placed in pixels", repr(caret.get(k)))
    c.check(r["view"].get("hasScore") is True, "score rendered", repr(r["view"]))


def stays_open(app, script, results, name):
    """A run that must stop without results: the first key marks the document changed, then the
    run must neither write results nor quit. Answers (problem text or None)."""
    p = Program(app, script=script, results=results, name=name)
    try:
        w = p.main_window()
        if not w:
            return "no main window"
        # The first key must mark the document changed.
        changed = wait_until(lambda: any(t.startswith("\u25cf ") and t.endswith(" \u2014 Quillbar")
                                         for t in p.titles().values()), 120, 0.5)
        if not changed:
            return f"the title never showed the change mark (titles {p.titles()!r})"
        # Room for the rest of the run: settling, the 500 ms pause, collecting and the export.
        time.sleep(8)
        if not p.alive():
            return f"the program quit (exit {p.proc.returncode})"
        if p.results_text() is not None:
            return "results were written"
        # Closing the changed document is held back and asks first.
        x_window.request_close(w)
        if not p.window_titled("Unsaved changes", 60, exclude=(w,)):
            return f"closing did not ask (titles {p.titles()!r}, running {p.alive()})"
        if not p.alive():
            return "the program closed with unsaved changes"
        return None
    finally:
        p.close()


def closes_when_clean(app):
    """The program started as a user would opens its window on an untitled document, and that
    untouched document closes at once when the window is closed. Answers a problem text or None."""
    p = Program(app, results=False, name="clean-close")
    try:
        # The page's first refresh titles the untitled document.
        w = p.window_titled("Untitled \u2014 Quillbar", 180)
        if not w:
            return f"no window titled Untitled (titles {p.titles()!r})\n{p.log_text()[-2000:]}"
        if Program.size(w) != (1280, 860):
            return f"the window is {Program.size(w)}, not 1280 by 860"
        x_window.request_close(w)
        code = p.wait_exit(60)
        if code is None:
            return f"still open (titles {p.titles()!r})"
        return None if code == 0 else f"exit code {code}"
    finally:
        p.close()


def edge_cases(c, app):
    """The token forms and failure cases, several programs at a time."""
    runs = {
        "single": "3",
        "modifiers": "Shift+3 Mod+Z @section:Verse_1 Opt+1 @wait:x @wait:250",
        "whitespace": "  \t\n  ",
    }
    open_runs = {
        "unknown key": ("3 Foo", True),
        "unknown modifier": ("3 Hyper+1", True),
        "no results path": ("3", False),
    }
    with ThreadPoolExecutor(max_workers=3) as pool:
        done = {n: pool.submit(run_to_end, app, s, n.replace(" ", "-")) for n, s in runs.items()}
        held = {n: pool.submit(stays_open, app, s, res, n.replace(" ", "-")) for n, (s, res) in open_runs.items()}
        clean_close = pool.submit(closes_when_clean, app)
        finished = {n: f.result() for n, f in done.items()}
        stopped = {n: f.result() for n, f in held.items()}
        clean_close = clean_close.result()

    for name, (code, text, seconds) in finished.items():
        c.context = name
        print(f"{name}: exit {code} after {seconds:.1f} s")
        c.equal(code, 0, "exits with code 0")
        if text is None:
            c.check(False, "results written")
            continue
        r = check_results_shape(c, text, runs[name])
        if r is None:
            continue
        if name == "single":
            c.equal(r["entries"], 1, "one entry")
            c.equal(r["cursor"], 1, "caret after it")
            c.check(r["tex"].rstrip().endswith(" 3.4.4"), "fret 3 on the E string, a quarter", r["tex"])
            c.equal(r["status"].get("dirty"), True, "document changed")
            check_caret(c, r)
        elif name == "modifiers":
            # Shift+3 (A string) is undone by Mod+Z (Ctrl here); Opt+1 is fret 1 on the G string.
            c.equal(r["entries"], 1, "one entry left after the undo")
            c.check(" 1.1.4" in r["tex"] and "3.3" not in r["tex"], "fret 1 on the G string only", r["tex"])
            c.contains(r["tex"], '\\section "Verse 1"', "section labelled Verse 1")
            c.equal(r["status"].get("pendingSection"), None, "the section went onto the note")
            c.check(r["lastKeyMs"] >= 250, "@wait:250 as the last token pauses 250 ms", repr(r["lastKeyMs"]))
            check_caret(c, r)
        elif name == "whitespace":
            c.equal(r["entries"], 0, "no key played")
            c.equal(r["status"].get("dirty"), False, "document untouched")

    for name, problem in stopped.items():
        c.context = name
        c.check(problem is None, "stays open without results, asks before closing", problem or "")
    c.context = "clean close"
    c.check(clean_close is None, "the window starts untitled, 1280 by 860, and closes without a question",
            clean_close or "")


def bars_script(bars):
    """Quarter notes over the strings, four to a bar."""
    cycle = ["3", "5", "Shift+3", "Shift+5", "Ctrl+2", "Ctrl+4", "Alt+1", "Alt+2"]
    return " ".join(cycle[i % len(cycle)] for i in range(bars * 4))


def timings(c, app):
    """lastKeyMs for one more note at the end of a 16-bar and a 200-bar document."""
    figures = {}
    for bars in (16, 200):
        c.context = f"{bars} bars"
        script = bars_script(bars)
        code, text, seconds = run_to_end(app, script, f"bars{bars}")
        c.equal(code, 0, "exits with code 0")
        r = check_results_shape(c, text, script) if text else None
        if r is None:
            c.check(False, "results written")
            continue
        c.equal(r["entries"], bars * 4, "every key made an entry")
        c.equal(r["cursor"], bars * 4, "caret at the end")
        check_caret(c, r)
        figures[bars] = r["lastKeyMs"]
        print(f"lastKeyMs for a {bars}-bar document: {r['lastKeyMs']} ms (run took {seconds:.1f} s)", flush=True)
    return figures
