#!/usr/bin/env python3
"""End-to-end checks of the real program in a real (virtual) window.

usage: e2e_test.py GROUP [--xvfb] --app build/host/quillbar --cli build/quillbar-cli [--build build]
GROUP: host (the host itself, driven from inside by a test page: its commands and what it serves,
the native dialogs, close requests with and without unsaved changes, audio outputs coming and
going; --app is build/host/quillbar-window-test, the host with that page packed), edges (key-script
edge cases; the program started as a user would, its window and closing it), long (a realistic
exercise and key timings), dialogs (save, open, new, both exports and printing to PDF through the
native dialogs, checked on disk; closing a changed document: Cancel keeps it, Discard ends the
program), song (a song recording loaded, saved with the document and found again), recovery (a
window killed with SIGKILL after typing; the next one opens its work; the page's process killed, the
window loads the page again with the work), startfile (the document or
score named on the command line), install (cmake --install seen by the desktop tools; needs --build,
no display), package (the Debian package: contents, apt, its program in a window; needs --build).
Runs under the current X display, or with --xvfb under a virtual display of its own."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from checks import Checks  # noqa: E402
from x_window import own_display  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("group", choices=["host", "edges", "long", "dialogs", "song", "recovery", "startfile", "install",
                                      "package"])
    ap.add_argument("--app", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--build", help="the build folder (install and package)")
    ap.add_argument("--xvfb", action="store_true", help="start a virtual display for the run")
    args = ap.parse_args()
    if args.group == "install":
        run_group(args)
        return
    server = own_display() if args.xvfb else None
    if not os.environ.get("DISPLAY"):
        print("needs an X display: pass --xvfb or run through xvfb-run -a")
        sys.exit(1)
    try:
        run_group(args)
    finally:
        if server:
            server.terminate()
            server.wait()


def run_group(args):
    c = Checks()
    t0 = time.monotonic()
    if args.group == "host":
        import host_commands
        host_commands.host_page(c, args.app)
    elif args.group == "edges":
        import selftest_runs
        selftest_runs.edge_cases(c, args.app)
    elif args.group == "long":
        import selftest_runs
        import exercise
        exercise.long_script(c, args.app)
        selftest_runs.timings(c, args.app)
    elif args.group == "recovery":
        import recovery_run
        recovery_run.killed_and_recovered(c, args.app)
        recovery_run.page_crash_recovered(c, args.app)
    elif args.group == "song":
        import song_flow
        song_flow.song_round_trip(c, args.app)
    elif args.group in ("startfile", "install", "package"):
        import desktop
        if args.group == "startfile":
            desktop.command_line_file(c, args.app, args.cli)
        elif args.group == "install":
            desktop.installed_tree(c, args.build, args.cli)
        else:
            desktop.debian_package(c, args.build, args.cli)
    else:
        import dialogs
        dialogs.dialog_round_trip(c, args.app, args.cli)
    print(f"{args.group}: {time.monotonic() - t0:.1f} s", flush=True)
    c.finish()


if __name__ == "__main__":
    main()
