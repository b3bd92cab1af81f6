"""Typing figures in the real window: starts the program under a virtual display in
self-test mode, once per figure, and reads the results; samples the CPU and memory of
the program's processes from /proc. Prints JSON of the figures."""
import argparse
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import typing_scripts  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/e2e"))
from desktop import document_text  # noqa: E402
from program import Program  # noqa: E402
from x_window import own_display  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def stat_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    # The command name may hold spaces: fields start after its closing parenthesis.
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return {"name": name, "ppid": int(fields[1]), "ticks": int(fields[11]) + int(fields[12])}


def tree(root):
    """The root process and all its descendants: pid -> name."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            s = stat_of(int(entry))
            if s:
                parents[int(entry)] = (s["ppid"], s["name"])
    found = {root: parents.get(root, (0, "?"))[1]}
    grew = True
    while grew:
        grew = False
        for pid, (ppid, name) in parents.items():
            if ppid in found and pid not in found:
                found[pid] = name
                grew = True
    return found


def ticks(pids):
    out = {}
    for pid in pids:
        s = stat_of(pid)
        if s:
            out[pid] = s["ticks"]
    return out


def thread_ticks(pids):
    """(process name, thread name) -> ticks, summed over like-named threads."""
    out = {}
    for pid, pname in pids.items():
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            s = stat_of(f"{pid}/task/{tid}")
            if s:
                key = f"{pname}/{s['name']}"
                out[key] = out.get(key, 0) + s["ticks"]
    return out


def memory(pids):
    """Per process name: RSS and PSS in MiB (from smaps_rollup)."""
    out = {}
    for pid, name in pids.items():
        vals = {}
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key in ("Rss", "Pss"):
                        vals[key] = int(rest.split()[0]) / 1024
        except OSError:
            continue
        row = out.setdefault(name, {"Rss": 0.0, "Pss": 0.0})
        for k in vals:
            row[k] += vals[k]
    return out


def start(app, script, display, extra_env, args=()):
    """One start of the program as the end-to-end tests start it: a scratch home, a null
    sound device, self-test results."""
    env = {"DISPLAY": display, "ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf", **extra_env}
    return Program(app, script=script, name="measure", args=args, extra_env=env)


def results_of(run):
    text = run.results_text()
    try:
        return json.loads(text) if text else None
    except ValueError:
        return None


def failed(run, error):
    return {"error": error, "log": run.log_text()[-2000:]}


def finished(app, script, display, env, timeout, args=()):
    """Runs a self-test script to its end: (results, None), or (None, what went wrong)."""
    run = start(app, script, display, env, args)
    try:
        code = run.proc.wait(timeout=timeout)
        r = results_of(run)
        return (r, None) if code == 0 and r is not None else (None, failed(run, f"exit {code}"))
    except subprocess.TimeoutExpired:
        return None, failed(run, f"no end within {timeout} s")
    finally:
        run.close()


def marker_opened(path):
    """True once the program has opened the marker FIFO for reading; lets it read an empty file."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        return False
    os.close(fd)
    return True


def key_figure(app, display, env, bars, where, timeout, runs, script=None):
    """One key timed in `runs` starts of the program: the median, and every run's time."""
    started = time.monotonic()
    times = []
    for _ in range(runs):
        r, error = finished(app, script or typing_scripts.key_script(bars, where), display, env, timeout)
        if error:
            return error
        times.append(r["lastKeyMs"])
    return {"lastKeyMs": statistics.median_low(times), "runsMs": times, "entries": r["entries"],
            "runSeconds": round(time.monotonic() - started)}


def wait_marker(run, path, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end and run.proc.poll() is None:
        if marker_opened(path):
            return True
        time.sleep(0.02)
    return False


@contextlib.contextmanager
def markers(names):
    """FIFOs the program reads as song files: the harness sees the moment each is opened."""
    tmp = tempfile.mkdtemp(prefix="quillbar-markers-")
    paths = [os.path.join(tmp, n) for n in names]
    for p in paths:
        os.mkfifo(p)
    try:
        yield paths
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def typing_figures(app, display, env, bars, keys, timeout, server_pid):
    """Memory after the first key, idle CPU after it settled, memory after `keys` keys."""
    with markers(["first", "typed"]) as (first, typed):
        return typing_run(app, display, env, bars, keys, timeout, server_pid, first, typed)


def typing_run(app, display, env, bars, keys, timeout, server_pid, first, typed):
    run = start(app, typing_scripts.typing_script(bars, first, typed, keys), display, env)
    out = {}
    try:
        if not wait_marker(run, first, timeout):
            return failed(run, "the first marker was never read")
        pids = {**tree(run.proc.pid), server_pid: "Xvfb"}
        out["afterFirstKey"] = memory(pids)
        # The failed song load shows a notice for 2.7 s: measure idle after it has gone.
        time.sleep(4)
        pids = {**tree(run.proc.pid), server_pid: "Xvfb"}
        t0, a, ta = time.monotonic(), ticks(pids), thread_ticks(pids)
        time.sleep(10)
        t1, b, tb = time.monotonic(), ticks(pids), thread_ticks(pids)
        busy = sorted(((tb[k] - ta[k], k) for k in tb if k in ta), reverse=True)[:5]
        out["idleBusiestThreads"] = {k: round(d / TICKS / (t1 - t0) * 100, 1) for d, k in busy if d > 0}
        idle = {}
        for pid, name in pids.items():
            if pid in a and pid in b:
                idle[name] = idle.get(name, 0.0) + (b[pid] - a[pid]) / TICKS / (t1 - t0) * 100
        out["idleCpuPercent"] = idle
        if not wait_marker(run, typed, timeout):
            return {**out, **failed(run, "the second marker was never read")}
        out["afterKeys"] = memory({**tree(run.proc.pid), server_pid: "Xvfb"})
        out["keys"] = keys
        code = run.proc.wait(timeout=timeout)
        if code != 0:
            out["error"] = f"exit {code}"
        return out
    finally:
        run.close()


def sustained_figure(app, cli, display, env, bars, keys, gap_ms, timeout, server_pid):
    """`keys` mixed keys typed `gap_ms` apart: how long after the last key the view settled,
    the CPU per key of all the window's processes, and whether the result equals what
    quillbar-cli gives for the same keys (no key lost or applied twice)."""
    with markers(["first", "typed"]) as (first, typed):
        run = start(app, typing_scripts.sustained_script(bars, keys, gap_ms, first, typed), display, env)
        out = {"keys": keys, "gapMs": gap_ms}
        try:
            if not wait_marker(run, first, timeout):
                return failed(run, "the first marker was never read")
            pids = {**tree(run.proc.pid), server_pid: "Xvfb"}
            a = ticks(pids)
            if not wait_marker(run, typed, timeout):
                return failed(run, "the second marker was never read")
            pids = {**tree(run.proc.pid), server_pid: "Xvfb"}
            b = ticks(pids)
            out["cpuMsPerKey"] = round(sum(b[p] - a.get(p, 0) for p in b) / TICKS * 1000 / keys, 1)
            code = run.proc.wait(timeout=timeout)
            r = results_of(run)
            if code != 0 or not r:
                return {**out, **failed(run, f"exit {code}")}
        finally:
            run.close()
    if "marked" in r:
        # From the last key as sent: keys whose handling outlasted the gap send the rest
        # late, so the mark's time less the keys' nominal span overstates the wait.
        out["settledAfterLastKeyMs"] = r["marked"]["fromLastKeyMs"]
        out["behindScheduleMs"] = r["marked"]["fromMarkMs"] - keys * gap_ms - r["marked"]["fromLastKeyMs"]
    if cli:
        steps = typing_scripts.build(bars) + typing_scripts.mixed_keys(keys)
        expected = json.loads(subprocess.run([cli, "run"], input=json.dumps(steps), capture_output=True,
                                             text=True, check=True).stdout)["tex"]
        out["sameAsCli"] = expected == r["tex"]
    return out


def burst_figure(app, display, env, bars, timeout):
    """Ten keys typed 30 ms apart: from the first key, and from the tenth, until the score
    settled after the tenth (the self-test times both from its "@mark" token)."""
    r, error = finished(app, typing_scripts.burst_script(bars), display, env, timeout)
    if error or "marked" not in r:
        return error or {"error": "no marked figures"}
    return {"firstKeyToSettledMs": r["marked"]["fromMarkMs"], "lastKeyToSettledMs": r["marked"]["fromLastKeyMs"]}


def open_figure(app, cli, display, env, bars, timeout):
    """A document of `bars` bars named on the command line: how long its drawing took until
    the first screen was drawn and until all of it was, from the moment the view got it."""
    folder = tempfile.mkdtemp(prefix="quillbar-open-")
    path = os.path.join(folder, f"{bars} bars.quillbar")
    with open(path, "w", encoding="utf-8") as f:
        f.write(document_text(cli, typing_scripts.build(bars)))
    try:
        r, error = finished(app, "@mark @wait:0", display, env, timeout, args=[path])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    draws = [d for d in (r or {}).get("marked", {}).get("draws", []) if d["bars"] == bars]
    if error or not draws:
        return error or {"error": f"no drawing of {bars} bars"}
    return {"firstScreenMs": round(draws[0]["firstScreenMs"]), "allDrawnMs": round(draws[0]["ms"])}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True, help="the quillbar program")
    ap.add_argument("--cli", help="quillbar-cli, which writes the document the open figure opens")
    ap.add_argument("--open-bars", type=int, default=1000)
    ap.add_argument("--label", default="window")
    ap.add_argument("--sizes", default="17,257,1000")
    ap.add_argument("--runs", type=int, default=5, help="program starts per key figure (the median is reported)")
    ap.add_argument("--typing-bars", type=int, default=257)
    ap.add_argument("--keys", type=int, default=1000)
    ap.add_argument("--skip-typing", action="store_true")
    ap.add_argument("--burst-bars", type=int, default=257)
    ap.add_argument("--skip-burst", action="store_true")
    ap.add_argument("--edits", default="", help="edit kinds to time in the middle (typing_scripts.EDITS)")
    ap.add_argument("--edit-sizes", default="17,257")
    ap.add_argument("--edit-runs", type=int, default=3)
    ap.add_argument("--sustained", default="", help="score lengths for the sustained typing run, e.g. 17,257")
    ap.add_argument("--sustained-keys", type=int, default=2000)
    ap.add_argument("--sustained-gap", type=int, default=100)
    ap.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    ap.add_argument("--timeout", type=int, default=900)
    args = ap.parse_args()
    env = dict(e.split("=", 1) for e in args.env)
    server = own_display()
    display = os.environ["DISPLAY"]
    figures = {"label": args.label, "app": os.path.abspath(args.app), "env": env, "keys": {}, "load": os.getloadavg()}
    try:
        for bars in (int(s) for s in args.sizes.split(",") if s):
            for where in ("end", "middle"):
                f = key_figure(args.app, display, env, bars, where, args.timeout, args.runs)
                print(f"window {args.label} {bars} bars {where}: {f}", file=sys.stderr, flush=True)
                figures["keys"][f"{bars}-{where}"] = f
        for bars in (int(s) for s in args.edit_sizes.split(",") if s):
            for kind in (k for k in args.edits.split(",") if k):
                f = key_figure(args.app, display, env, bars, "middle", args.timeout, args.edit_runs,
                               typing_scripts.edit_script(bars, kind))
                print(f"window {args.label} {bars} bars {kind}: {f}", file=sys.stderr, flush=True)
                figures["keys"][f"{bars}-middle-{kind}"] = f
        if args.cli:
            f = open_figure(args.app, args.cli, display, env, args.open_bars, args.timeout)
            print(f"window {args.label} opening: {f}", file=sys.stderr, flush=True)
            figures["open"] = {"bars": args.open_bars, **f}
        if not args.skip_burst:
            f = burst_figure(args.app, display, env, args.burst_bars, args.timeout)
            print(f"window {args.label} ten keys: {f}", file=sys.stderr, flush=True)
            figures["burst"] = {"bars": args.burst_bars, **f}
        for bars in (int(s) for s in args.sustained.split(",") if s):
            f = sustained_figure(args.app, args.cli, display, env, bars, args.sustained_keys, args.sustained_gap,
                                 args.timeout, server.pid)
            print(f"window {args.label} sustained typing {bars} bars: {f}", file=sys.stderr, flush=True)
            figures.setdefault("sustained", {})[str(bars)] = f
        if not args.skip_typing:
            f = typing_figures(args.app, display, env, args.typing_bars, args.keys, args.timeout,
                               server.pid)
            print(f"window {args.label} typing: {f}", file=sys.stderr, flush=True)
            figures["typing"] = {"bars": args.typing_bars, **f}
    finally:
        server.terminate()
        server.wait()
    figures["loadAfter"] = os.getloadavg()
    json.dump(figures, sys.stdout)


if __name__ == "__main__":
    main()
