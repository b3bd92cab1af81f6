"""What a person sees in the real window: keys sent through X (XTest) and timed until the
window's pixels stop changing, with the keysettle timer. For each document length it opens
a generated score in the program under its own virtual display (one window at a time),
times the opening until the pixels settle, reads the memory of the window's processes,
moves the caret to the middle and times one key of each kind of edit there, undoing
between repetitions. On one length it also times extending a bar selection of growing size.
Slow and noisy by nature: figures are recorded, never checked. Prints a table with ratios
to the shortest score on stderr and the figures as JSON on stdout.

Needs xdotool, Xvfb and, to build the timer, gcc with libx11-dev libxext-dev libxtst-dev."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "../.."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
import typing_scripts  # noqa: E402
from desktop import document_text  # noqa: E402
from measure_window import memory, tree  # noqa: E402
from program import Program, wait_until  # noqa: E402
from x_window import autorepeat_off, own_display  # noqa: E402

TIMER_SOURCE = os.path.normpath(os.path.join(ROOT, "../shared/tools/keysettle/keysettle.c"))
TIMER = os.path.join(ROOT, "build/tools/keysettle")
TIMER_PACKAGES = ["libx11-dev", "libxext-dev", "libxtst-dev"]

def typed(text):
    """The keysyms that type `text` into a field."""
    names = {" ": "space", "/": "slash", ".": "period"}
    return [names.get(c, c) for c in text]


def command(name, *fields):
    """Keys that open the palette, choose a command by name and fill its form's first
    fields, ready for the Return that runs it."""
    keys = ["ctrl+k", *typed(name), "Return"]
    for i, value in enumerate(fields):
        keys += (["Tab"] if i else []) + typed(value)
    return keys


# Kinds of edit timed in the middle: keys pressed first (untimed), the timed key, and the keys
# that put the document back (untimed). Keys are X keysym names joined by "+"; Mod is Ctrl.
# Every case leaves the undo history as it found it (empty), so an undo after a key that
# changed nothing never reaches back to an earlier edit.
KINDS = {
    "overwrite": ([], "ctrl+7", ["ctrl+z"]),
    "backspace": ([], "BackSpace", ["ctrl+z"]),
    "delete": ([], "Delete", ["ctrl+z"]),
    "rest": ([], "space", ["ctrl+z"]),
    "insert": (["ctrl+i"], "ctrl+7", ["ctrl+z", "ctrl+i"]),
    "dot": ([], "period", ["ctrl+z"]),
    "tie": ([], "apostrophe", ["ctrl+z"]),
    "triplet-on": ([], "semicolon", ["semicolon", "ctrl+z"]),
    "triplet-off": (["semicolon"], "semicolon", ["ctrl+z"]),
    "undo-delete": (["BackSpace"], "ctrl+z", []),
    "redo-delete": (["BackSpace", "ctrl+z"], "ctrl+shift+z", ["ctrl+z"]),
    # Two bars copied from before the caret, pasted in insert mode.
    "paste": (["ctrl+shift+Left"] * 2 + ["ctrl+c", "Escape", "ctrl+i"], "ctrl+v", ["ctrl+z", "ctrl+i"]),
    "delete-selection": (["ctrl+shift+Left"] * 2, "BackSpace", ["ctrl+z", "Escape"]),
    "section": (command("Section marker", "B"), "Return", ["ctrl+z"]),
    "time-signature": (command("Time signature", "3/4"), "Return", ["ctrl+z"]),
}
EXTEND = "ctrl+shift+Left"
SHRINK = "ctrl+shift+Right"


def timer(source):
    """The keysettle binary, built from its source when missing."""
    if os.path.exists(TIMER):
        return TIMER
    missing = [p for p in TIMER_PACKAGES
               if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if missing:
        subprocess.run(["flock", "/tmp/quillbar-apt.lock", "apt-get", "install", "-y", *missing], check=True)
    os.makedirs(os.path.dirname(TIMER), exist_ok=True)
    subprocess.run(["gcc", "-O2", "-o", TIMER, source, "-lX11", "-lXext", "-lXtst"], check=True)
    return TIMER


class Watch:
    """The keysettle timer pointed at one window."""

    def __init__(self, binary, window, exclude, idle_ms, timeout_ms):
        self.binary, self.window, self.exclude = binary, window, exclude
        self.idle_ms, self.timeout_ms = idle_ms, timeout_ms

    def run(self, key=None, settle_ms=300, timeout_ms=None):
        cmd = [self.binary, "-w", self.window, "-s", str(settle_ms), "-t", str(timeout_ms or self.timeout_ms)]
        for rect in self.exclude:
            cmd += ["-x", rect]
        if key:
            cmd += ["-k", key]
        out = subprocess.run(cmd, capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(f"keysettle failed: {out.stderr.strip()}")
        return json.loads(out.stdout)

    def idle(self):
        """Waits until nothing has changed for the idle time (a notice's lifetime and more)."""
        return self.run(settle_ms=self.idle_ms)

    def key(self, key):
        return self.run(key=key)


def press(keys, delay_ms=40):
    """Untimed keys, sent through XTest to the focused window like the timed ones."""
    for i in range(0, len(keys), 200):
        subprocess.run(["xdotool", "key", "--delay", str(delay_ms), *keys[i:i + 200]], check=True)


def focus(window):
    """No window manager runs: the window is given the keyboard explicitly."""
    def focused():
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        got = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
        return got == window
    if not wait_until(focused, 30, 0.5):
        raise RuntimeError(f"window {window} never took the keyboard")


def spread(values):
    """Median and range of a list of times, rounded for the report."""
    if not values:
        return None
    return {"median": round(statistics.median(values), 1), "min": round(min(values), 1),
            "max": round(max(values), 1), "runs": [round(v, 1) for v in values]}


def timed(watch, prepare, key, restore, reps):
    """One key timed `reps` times, each after its preparing keys and an idle window, then put back.
    Answers the spread of key-to-settled and of key-to-first-change; a key that changes nothing
    is timed once and reported so."""
    settled, first, polls_gap, r, unsettled = [], [], [], None, 0
    for _ in range(reps):
        press(prepare)
        watch.idle()
        r = watch.key(key)
        if r["timed_out"] and r["changes"] == 0:
            press(restore)
            watch.idle()
            return {"noChange": True}
        unsettled += r["timed_out"]
        settled.append(r["last_change_ms"])
        first.append(r["first_change_ms"])
        polls_gap.append(r["max_gap_ms"])
        press(restore)
    watch.idle()
    # The last press's changes (ms from the key, pixels changed, box x, y, w, h) show what moved.
    return {"settledMs": spread(settled), "firstChangeMs": spread(first), "maxPollGapMs": max(polls_gap),
            "lastPressChanges": r["change_list"], **({"stillChangingAtTimeout": unsettled} if unsettled else {})}


def open_window(app, path, env, binary, exclude, open_settle_ms, timeout_ms):
    """Starts the program on the document and watches its window until its pixels settle:
    when the window showed, its first and last change, in ms from the start of the process,
    and every change (ms, pixels changed, box x, y, w, h)."""
    run = Program(app, results=False, name="keys-x", args=[path], extra_env=env)
    window = wait_until(lambda: (run.windows() or [None])[0], Program.START_TIMEOUT, 0.02)
    if not window:
        run.close()
        raise RuntimeError("the window never showed:\n" + run.state_text())
    shown = (time.monotonic() - run.started) * 1000
    watch = Watch(binary, window, exclude, open_settle_ms, timeout_ms)
    changes, timed_out, first, last, count = [], False, None, None, 0
    # A quiet spell while the page is still loading is not the end: watch again until the page
    # has titled the window after the document.
    while not count or not Program.title(window).endswith(" \u2014 Quillbar"):
        r = watch.run(settle_ms=open_settle_ms)
        since_start = r["t0_abs_ms"] - run.started * 1000
        # The timer lists at most 200 changes; its first and last times and its count are whole.
        changes += [[round(c[0] + since_start), *c[1:]] for c in r["change_list"]]
        count += r["changes"]
        if r["changes"]:
            first = first if first is not None else round(r["first_change_ms"] + since_start)
            last = round(r["last_change_ms"] + since_start)
        timed_out = r["timed_out"]
        if timed_out or (time.monotonic() - run.started) * 1000 > timeout_ms:
            break
    figures = {"windowShownMs": round(shown), "changes": count, "timedOut": timed_out, "changeList": changes}
    if count:
        figures["firstChangeMs"], figures["lastChangeMs"] = first, last
    return run, window, figures


def window_memory(run):
    """Proportional set size (PSS, shared pages split among their users) and RSS summed over
    all the window's processes, in MiB."""
    per_name = memory(tree(run.proc.pid))
    return {"pssMiB": round(sum(v["Pss"] for v in per_name.values())),
            "rssMiB": round(sum(v["Rss"] for v in per_name.values())),
            "byProcess": {k: round(v["Pss"]) for k, v in per_name.items()}}


def selection_figures(watch, counts, reps):
    """Mod+Shift+Left timed with each count of bars already selected, from the caret; the
    selection is shrunk back after each timed key."""
    out, selected = {}, 0
    for count in counts:
        press([EXTEND] * (count - selected), delay_ms=20)
        selected = count
        out[str(count)] = timed(watch, [], EXTEND, [SHRINK], reps)
    press(["Escape"])
    watch.idle()
    return out


def measure_size(args, binary, bars, env):
    folder = tempfile.mkdtemp(prefix="quillbar-keys-x-")
    path = os.path.join(folder, f"{bars} bars.quillbar")
    with open(path, "w", encoding="utf-8") as f:
        f.write(document_text(args.cli, (typing_scripts.varied if args.varied else typing_scripts.build)(bars)))
    out = {}
    run = None
    try:
        run, window, out["open"] = open_window(args.app, path, env, binary, args.exclude, args.open_settle_ms,
                                               args.timeout_ms)
        print(f"{bars} bars opened: {summary(out['open'])}", file=sys.stderr, flush=True)
        watch = Watch(binary, window, args.exclude, args.idle_ms, args.timeout_ms)
        watch.idle()
        out["memory"] = window_memory(run)
        focus(window)
        # The document opens with the caret at its end: step back over half its entries.
        started = time.monotonic()
        press(["Left"] * (bars // 2 * len(typing_scripts.BAR)), delay_ms=args.move_delay_ms)
        watch.idle()
        out["caretToMiddleSeconds"] = round(time.monotonic() - started, 1)
        out["kinds"] = {}
        for kind in args.kinds:
            prepare, key, restore = KINDS[kind]
            f = timed(watch, prepare, key, restore, args.reps)
            print(f"{bars} bars {kind}: {summary(f)}", file=sys.stderr, flush=True)
            out["kinds"][kind] = f
        if bars == args.select_bars and args.select_counts:
            out["selection"] = selection_figures(watch, args.select_counts, args.reps)
            print(f"{bars} bars selection: {out['selection']}", file=sys.stderr, flush=True)
        if run.proc.poll() is not None:
            out["error"] = f"the program ended (exit {run.proc.returncode})"
    except (RuntimeError, subprocess.CalledProcessError) as e:
        out["error"] = str(e)
        print(f"{bars} bars: {e}", file=sys.stderr, flush=True)
    finally:
        if run:
            run.close()
        shutil.rmtree(folder, ignore_errors=True)
    return out


def summary(f):
    if "settledMs" in f:
        s = f["settledMs"]
        return f"{s['median']} ms ({s['min']}-{s['max']})"
    return {k: v for k, v in f.items() if k != "changeList"}


def rows(figures, sizes):
    """(label, {size: (median, low, high) or None}) for the table."""
    def at(get):
        out = {}
        for n in sizes:
            try:
                out[n] = get(figures["sizes"][str(n)])
            except (KeyError, TypeError):
                out[n] = None
        return out

    def key_row(kind):
        def get(s):
            k = s["kinds"][kind]
            if k.get("noChange"):
                return "no change"
            v = k["settledMs"]
            return (v["median"], v["min"], v["max"])
        return get

    yield "open: first change (ms)", at(lambda s: (s["open"]["firstChangeMs"],) * 3)
    yield "open: last change (ms)", at(lambda s: (s["open"]["lastChangeMs"],) * 3)
    yield "memory PSS, all processes (MiB)", at(lambda s: (s["memory"]["pssMiB"],) * 3)
    yield "memory RSS, all processes (MiB)", at(lambda s: (s["memory"]["rssMiB"],) * 3)
    kinds = [k for k in KINDS if any(k in figures["sizes"].get(str(n), {}).get("kinds", {}) for n in sizes)]
    for kind in kinds:
        yield f"key {kind} (ms)", at(key_row(kind))
    for n in sizes:
        for count, f in figures["sizes"].get(str(n), {}).get("selection", {}).items():
            v = f.get("settledMs")
            yield f"{n} bars: extend selection of {count} bars (ms)", {n: (v["median"], v["min"], v["max"]) if v else
                                                                       "no change"}


def table(figures, sizes):
    base = sizes[0]
    head = ["what"] + [f"{n} bars" for n in sizes] + [f"{n}/{base}" for n in sizes[1:]]
    lines = [" | ".join(head), " | ".join("---" for _ in head)]
    for label, cells in rows(figures, sizes):
        row = [label]
        for n in sizes:
            c = cells.get(n)
            if c is None or isinstance(c, str):
                row.append(c or "")
            elif c[1] == c[2]:
                row.append(f"{c[0]:g}")
            else:
                row.append(f"{c[0]:g} ({c[1]:g}-{c[2]:g})")
        for n in sizes[1:]:
            a, b = cells.get(base), cells.get(n)
            ok = isinstance(a, tuple) and isinstance(b, tuple) and a[0] > 0
            row.append(f"{b[0] / a[0]:.1f}" if ok else "")
        lines.append(" | ".join(row))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--app", default=os.path.join(ROOT, "build/host/quillbar"), help="the quillbar program")
    ap.add_argument("--cli", default=os.path.join(ROOT, "build/quillbar-cli"),
                    help="quillbar-cli, which writes the documents")
    ap.add_argument("--timer-source", default=TIMER_SOURCE, help="keysettle.c, built into build/tools when missing")
    ap.add_argument("--sizes", default="17,257,1000", help="score lengths in bars; ratios are to the first")
    ap.add_argument("--kinds", default=",".join(KINDS), help="kinds of edit to time: " + ", ".join(KINDS))
    ap.add_argument("--varied", action="store_true",
                    help="score bars that differ from one another, not one bar repeated")
    ap.add_argument("--reps", type=int, default=5, help="timed presses per case (median and range)")
    ap.add_argument("--select-bars", type=int, default=1000, help="score length on which to time selections")
    ap.add_argument("--select-counts", default="1,11,300", help="bars selected before the timed extension")
    ap.add_argument("--idle-ms", type=int, default=3500,
                    help="quiet time that counts as idle before a timed key (longer than a notice shows)")
    ap.add_argument("--open-settle-ms", type=int, default=5000, help="quiet time that ends the opening figure")
    ap.add_argument("--timeout-ms", type=int, default=60000, help="longest wait for one key or the opening")
    ap.add_argument("--move-delay-ms", type=int, default=10, help="gap between the untimed caret moves")
    ap.add_argument("--exclude", action="append", default=[], metavar="X,Y,W,H",
                    help="a rectangle of the window left out of the comparison (repeatable)")
    ap.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    args = ap.parse_args()
    args.kinds = [k for k in args.kinds.split(",") if k]
    unknown = [k for k in args.kinds if k not in KINDS]
    if unknown:
        ap.error(f"unknown kinds {unknown}; known: {', '.join(KINDS)}")
    args.select_counts = [int(c) for c in args.select_counts.split(",") if c]
    sizes = [int(s) for s in args.sizes.split(",") if s]
    binary = timer(args.timer_source)
    env = {"ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf", **dict(e.split("=", 1) for e in args.env)}
    server = own_display()
    env["DISPLAY"] = os.environ["DISPLAY"]
    autorepeat_off()
    figures = {"app": os.path.abspath(args.app), "env": env, "reps": args.reps, "idleMs": args.idle_ms,
               "exclude": args.exclude, "load": os.getloadavg(), "sizes": {},
               "memoryNote": "pssMiB: proportional set size summed over the window's processes (Xvfb left out)"}
    try:
        for bars in sizes:
            figures["sizes"][str(bars)] = measure_size(args, binary, bars, env)
    finally:
        server.terminate()
        server.wait()
    figures["loadAfter"] = os.getloadavg()
    print(table(figures, sizes), file=sys.stderr)
    json.dump(figures, sys.stdout)
    print()


if __name__ == "__main__":
    main()
