#!/usr/bin/env python3
"""End-to-end checks of the real program in a real (virtual) window.

usage: e2e_test.py GROUP --app build/host/quillbar --cli build/quillbar-cli
GROUP: edges (key-script edge cases), long (a realistic exercise and key timings),
dialogs (save, open, new, both exports and printing to PDF through the native dialogs, checked on
disk; closing a changed document: Cancel keeps it, Discard ends the program).
Run under an X display, e.g. xvfb-run -a."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checks  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("group", choices=["edges", "long", "dialogs", "song"])
    ap.add_argument("--app", required=True)
    ap.add_argument("--cli", required=True)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs an X display: run through xvfb-run -a")
        sys.exit(1)
    c = Checks()
    t0 = time.monotonic()
    if args.group == "edges":
        import selftest_runs
        selftest_runs.edge_cases(c, args.app)
    elif args.group == "long":
        import selftest_runs
        import exercise
        exercise.long_script(c, args.app)
        selftest_runs.timings(c, args.app)
    elif args.group == "song":
        import song_flow
        song_flow.song_round_trip(c, args.app)
    else:
        import dialogs
        dialogs.dialog_round_trip(c, args.app, args.cli)
    print(f"{args.group}: {time.monotonic() - t0:.1f} s", flush=True)
    c.finish()


if __name__ == "__main__":
    main()
