"""Opening a score from another program against opening the same song as a .quillbar
document, in the real window under a virtual display: from Open with a picked path to the
first screen drawn, with the phases the page marks on the way (read, reader, walk, load;
the rest is the first drawing). Cold: a fresh program for every open, as a person opens a
file; warm: the two opened in turn in one program, a small score between them so that each
draws afresh. Prints JSON of the medians and ratios.
  python3 tools/measure/open_window.py --app build/host/quillbar --cli build/quillbar-cli FILE"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure_window import finished  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/e2e"))
from x_window import own_display  # noqa: E402


SMALL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/page/import_fixtures/tab_second_staff.musicxml")


def opens(app, display, paths, timeout):
    # The window settles first, as it has by the time a person picks a file.
    script = "@wait:3000 " + " ".join(f"@open:{p}" for p in paths) + " @wait:0"
    r, error = finished(app, script, display, {}, timeout)
    if error:
        raise RuntimeError(json.dumps(error))
    return r["opens"]


def summary(rows):
    phases = sorted({k for r in rows for k in r["phases"]})
    return {
        "ms": round(statistics.median(r["ms"] for r in rows)),
        "all": [r["ms"] for r in rows],
        "phases": {k: round(statistics.median(r["phases"].get(k, 0) for r in rows)) for k in phases},
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--cli", required=True, help="quillbar-cli, which writes the same song as a document")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("file")
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="quillbar-open-")
    foreign = os.path.join(folder, os.path.basename(args.file).replace(" ", "_"))
    shutil.copy(args.file, foreign)
    document = os.path.join(folder, "song.quillbar")
    with open(document, "w", encoding="utf-8") as f:
        f.write(subprocess.run([args.cli, "export", "--to", "quillbar", foreign], check=True,
                               capture_output=True, text=True).stdout)
    small = os.path.join(folder, "small.quillbar")
    with open(small, "w", encoding="utf-8") as f:
        f.write(subprocess.run([args.cli, "export", "--to", "quillbar", SMALL], check=True,
                               capture_output=True, text=True).stdout)
    server = own_display()
    display = os.environ["DISPLAY"]
    out = {"file": os.path.basename(args.file), "load": os.getloadavg()}
    try:
        cold = {"foreign": [], "document": []}
        for _ in range(args.runs):
            cold["foreign"] += opens(args.app, display, [foreign], args.timeout)
            cold["document"] += opens(args.app, display, [document], args.timeout)
        # A small score between the two, so that each draws afresh: the view keeps the
        # drawing of runs that did not change, and the two are the same song.
        warm_rows = opens(args.app, display, [foreign, small, document, small] * args.runs, args.timeout)
        warm = {"foreign": warm_rows[0::4], "document": warm_rows[2::4]}
        for name, rows in (("cold", cold), ("warm", warm)):
            f, d = summary(rows["foreign"]), summary(rows["document"])
            out[name] = {"foreign": f, "document": d, "ratio": round(f["ms"] / d["ms"], 2)}
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    out["loadAfter"] = os.getloadavg()
    json.dump(out, sys.stdout)
    print()


if __name__ == "__main__":
    main()
