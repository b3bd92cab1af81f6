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


def page_process(pid):
    """The process id of the program's page (WebKit's web process), or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == pid and name.startswith("WebKitWebProc"):
            return int(entry)
    return None


def page_crash_recovered(c, app):
    """The page's process killed under a running window: the window loads the page again,
    which reopens the work from this window's own copy (and, being a self-test run, types
    its script once more: twice the notes)."""
    c.context = "page crash"
    home = tempfile.mkdtemp(prefix="quillbar-e2e-crash-home-")
    p = Program(app, script="3 5 7", results=False, name="crashed", home=home)
    try:
        c.check(p.main_window() is not None, "the window opens")
        c.check(wait_until(lambda: copied_entries(home) == 3, 60, 0.2), "the typed work is copied for recovery")
        page = page_process(p.proc.pid)
        if not c.check(page is not None, "the page has a process of its own"):
            return
        os.kill(page, signal.SIGKILL)
        c.check(wait_until(lambda: copied_entries(home) == 6, 90, 0.2),
                "the page loads again with the work recovered", f"{copied_entries(home)} entries\n{p.state_text()}")
        c.check(p.alive(), "the program keeps running")
    finally:
        p.close()
        shutil.rmtree(home, ignore_errors=True)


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
