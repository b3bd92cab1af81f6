"""Recovery after a kill: a window that types and is then killed with SIGKILL leaves its
work in a recovery file; the next window opens it, changed, and says so."""
import glob
import json
import os
import signal
import tempfile
import shutil

from program import Program, wait_until

RUN_TIMEOUT = 180


def recovery_files(home):
    return sorted(glob.glob(os.path.join(home, "config", "app.quillbar.Quillbar", "recovery", "*")))


def copied_entries(home):
    """How many entries the newest recovery copy holds (0 when there is none yet)."""
    for path in recovery_files(home):
        if not path.endswith(".recovery"):
            continue
        try:
            with open(path, encoding="utf-8") as f:
                copy = json.load(f)
            return len(json.loads(copy["file"])["doc"]["tracks"][0]["entries"])
        except (OSError, ValueError, KeyError, IndexError):
            return 0
    return 0


def killed_and_recovered(c, app):
    c.context = "recovery"
    home = tempfile.mkdtemp(prefix="quillbar-e2e-recovery-home-")
    try:
        # No results file: the run types its keys, cannot save results, and stays open.
        first = Program(app, script="3 5 7", results=False, name="killed", home=home)
        try:
            c.check(first.main_window() is not None, "the first window opens")
            c.check(wait_until(lambda: copied_entries(home) == 3, 60, 0.2), "the typed work is copied for recovery",
                    repr(recovery_files(home)))
            os.killpg(first.proc.pid, signal.SIGKILL)
            first.proc.wait()
        finally:
            first.close()
        c.equal(len(recovery_files(home)), 1, "the killed window's copy is left behind")

        second = Program(app, script="@wait:100", name="recovered", home=home)
        try:
            code = second.wait_exit(RUN_TIMEOUT)
            text = second.results_text()
            if not c.check(code == 0 and text is not None, "the second window writes results and exits",
                           f"exit {code}\n{second.log_text()[-3000:]}"):
                return
            r = json.loads(text)
            c.equal(r["entries"], 3, "the recovered entries")
            c.equal(r["status"]["dirty"], True, "the recovered document is changed")
            c.check(any(n.startswith("Recovered unsaved changes from ") for n in r["notices"]),
                    "the notice says the work was recovered", repr(r["notices"]))
        finally:
            second.close()
        # The self-test quits in order: nothing is left to recover next time.
        c.equal([p for p in recovery_files(home) if p.endswith(".recovery")], [], "an orderly exit removes the copy")
    finally:
        shutil.rmtree(home, ignore_errors=True)
