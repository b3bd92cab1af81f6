"""Typing figures in the real window: starts the program under a virtual display in
self-test mode, once per figure, and reads the results; samples the CPU and memory of
the program's processes from /proc. Prints JSON of the figures."""
import argparse
import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import typing_scripts  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def own_display():
    """Xvfb on a display number it picks itself, so runs never share one."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return server, ":" + number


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


class Run:
    """One start of the program in a scratch home with a null sound device."""

    def __init__(self, app, script, display, extra_env, args=()):
        self.dir = tempfile.mkdtemp(prefix="quillbar-measure-")
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        env = {"HOME": home, "XDG_CONFIG_HOME": f"{home}/config", "XDG_CACHE_HOME": f"{home}/cache",
               "XDG_DATA_HOME": f"{home}/data", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
               "GSETTINGS_BACKEND": "memory", "DISPLAY": display, "ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf",
               "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "QUILLBAR_SELFTEST": script,
               "QUILLBAR_RESULTS": os.path.join(self.dir, "results.json")}
        for k in ("LANG",):
            if k in os.environ:
                env[k] = os.environ[k]
        env.update(extra_env)
        self.log = open(os.path.join(self.dir, "log.txt"), "wb")
        self.proc = subprocess.Popen([os.path.abspath(app), *args], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True, cwd=self.dir)

    def results(self):
        try:
            with open(os.path.join(self.dir, "results.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def log_tail(self):
        self.log.flush()
        with open(os.path.join(self.dir, "log.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()[-2000:]

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def marker_opened(path):
    """True once the program has opened the marker FIFO for reading; lets it read an empty file."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        return False
    os.close(fd)
    return True


def key_figure(app, display, env, bars, where, timeout):
    run = Run(app, typing_scripts.key_script(bars, where), display, env)
    try:
        started = time.monotonic()
        code = run.proc.wait(timeout=timeout)
        r = run.results()
        if code != 0 or r is None:
            return {"error": f"exit {code}", "log": run.log_tail()}
        return {"lastKeyMs": r["lastKeyMs"], "entries": r["entries"], "runSeconds": round(time.monotonic() - started)}
    except subprocess.TimeoutExpired:
        return {"error": f"no end within {timeout} s", "log": run.log_tail()}
    finally:
        run.close()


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
    run = Run(app, typing_scripts.typing_script(bars, first, typed, keys), display, env)
    out = {}
    try:
        if not wait_marker(run, first, timeout):
            return {"error": "the first marker was never read", "log": run.log_tail()}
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
            return {**out, "error": "the second marker was never read", "log": run.log_tail()}
        out["afterKeys"] = memory({**tree(run.proc.pid), server_pid: "Xvfb"})
        out["keys"] = keys
        code = run.proc.wait(timeout=timeout)
        if code != 0:
            out["error"] = f"exit {code}"
        return out
    finally:
        run.close()


def burst_figure(app, display, env, bars, timeout):
    """Ten keys typed 30 ms apart: from the first key, and from the tenth, until the score
    settled after the tenth (the self-test times both from its "@mark" token)."""
    run = Run(app, typing_scripts.burst_script(bars), display, env)
    try:
        code = run.proc.wait(timeout=timeout)
        r = run.results()
        if code != 0 or r is None or "marked" not in r:
            return {"error": f"exit {code}", "log": run.log_tail()}
        return {"firstKeyToSettledMs": r["marked"]["fromMarkMs"], "lastKeyToSettledMs": r["marked"]["fromLastKeyMs"]}
    except subprocess.TimeoutExpired:
        return {"error": f"no end within {timeout} s", "log": run.log_tail()}
    finally:
        run.close()


def open_figure(app, cli, display, env, bars, timeout):
    """A document of `bars` bars named on the command line: how long its drawing took until
    the first screen was drawn and until all of it was, from the moment the view got it."""
    steps = json.dumps(typing_scripts.build(bars))
    made = subprocess.run([cli, "run"], input=steps, capture_output=True, text=True, check=True)
    folder = tempfile.mkdtemp(prefix="quillbar-open-")
    path = os.path.join(folder, f"{bars} bars.quillbar")
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.loads(made.stdout)["file"])
    run = Run(app, "@mark @wait:0", display, env, args=[path])
    try:
        code = run.proc.wait(timeout=timeout)
        r = run.results()
        draws = [d for d in (r or {}).get("marked", {}).get("draws", []) if d["bars"] == bars]
        if code != 0 or not draws:
            return {"error": f"exit {code}", "log": run.log_tail()}
        return {"firstScreenMs": round(draws[0]["firstScreenMs"]), "allDrawnMs": round(draws[0]["ms"])}
    except subprocess.TimeoutExpired:
        return {"error": f"no end within {timeout} s", "log": run.log_tail()}
    finally:
        run.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True, help="the quillbar program")
    ap.add_argument("--cli", help="quillbar-cli, which writes the document the open figure opens")
    ap.add_argument("--open-bars", type=int, default=1000)
    ap.add_argument("--label", default="window")
    ap.add_argument("--sizes", default="17,257,1000")
    ap.add_argument("--typing-bars", type=int, default=257)
    ap.add_argument("--keys", type=int, default=1000)
    ap.add_argument("--skip-typing", action="store_true")
    ap.add_argument("--burst-bars", type=int, default=257)
    ap.add_argument("--skip-burst", action="store_true")
    ap.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    ap.add_argument("--timeout", type=int, default=900)
    args = ap.parse_args()
    env = dict(e.split("=", 1) for e in args.env)
    server, display = own_display()
    figures = {"label": args.label, "app": os.path.abspath(args.app), "env": env, "keys": {}, "load": os.getloadavg()}
    try:
        for bars in (int(s) for s in args.sizes.split(",") if s):
            for where in ("end", "middle"):
                f = key_figure(args.app, display, env, bars, where, args.timeout)
                print(f"window {args.label} {bars} bars {where}: {f}", file=sys.stderr, flush=True)
                figures["keys"][f"{bars}-{where}"] = f
        if args.cli:
            f = open_figure(args.app, args.cli, display, env, args.open_bars, args.timeout)
            print(f"window {args.label} opening: {f}", file=sys.stderr, flush=True)
            figures["open"] = {"bars": args.open_bars, **f}
        if not args.skip_burst:
            f = burst_figure(args.app, display, env, args.burst_bars, args.timeout)
            print(f"window {args.label} ten keys: {f}", file=sys.stderr, flush=True)
            figures["burst"] = {"bars": args.burst_bars, **f}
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
