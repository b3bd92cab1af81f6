"""Starting the real program under the current X display and watching it from outside."""
import os
import shutil
import signal
import subprocess
import tempfile
import time


def wait_until(pred, timeout, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


class Program:
    """One run of the program in a scratch home, so settings and caches never leak."""

    START_TIMEOUT = 120  # WebKit starts slowly on a busy two-core machine

    def __init__(self, app, script=None, results=True, name="run", home=None, args=(), cwd=None, extra_env=None):
        """`home`: a home folder of an earlier run to start in (its settings and recovery files);
        `extra_env`: more environment variables for the program."""
        self.dir = tempfile.mkdtemp(prefix=f"quillbar-e2e-{name}-")
        home = home or os.path.join(self.dir, "home")
        self.home = home
        os.makedirs(home, exist_ok=True)
        # No sound card on the test machines: a null ALSA device keeps media quiet.
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        env = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "GSETTINGS_BACKEND": "memory",
        }
        for keep in ("DISPLAY", "PATH", "XAUTHORITY", "LANG", "ALSA_CONFIG_PATH"):
            if keep in os.environ:
                env[keep] = os.environ[keep]
        env.update(extra_env or {})
        if script is not None:
            env["QUILLBAR_SELFTEST"] = script
        self.results_path = os.path.join(self.dir, "results.json")
        if results:
            env["QUILLBAR_RESULTS"] = self.results_path
        self.log = open(os.path.join(self.dir, "log.txt"), "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([os.path.abspath(app), *args], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True, cwd=cwd or self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def alive(self):
        return self.proc.poll() is None

    def results_text(self):
        try:
            with open(self.results_path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def main_window(self, timeout=START_TIMEOUT):
        """The id of the main window, once the page has titled it after the document."""
        def find():
            out = [w for w in self.windows() if Program.title(w).endswith(" \u2014 Quillbar")]
            return out[0] if out else None
        return wait_until(find, timeout, 0.25)

    def windows(self):
        """The program's visible top-level windows: those with a title (no window manager runs).
        --all: both conditions, or xdotool answers every named window on the display, other programs' too."""
        return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "."],
                              capture_output=True, text=True).stdout.split()

    def titles(self):
        """The titles of the program's visible windows, found afresh by its process id."""
        return {w: Program.title(w) for w in self.windows()}

    def window_titled(self, title, timeout, exclude=()):
        """A window of the program with exactly this title, waited for."""
        def find():
            return next((w for w, t in self.titles().items() if t == title and w not in exclude), None)
        return wait_until(find, timeout, 0.25)

    @staticmethod
    def title(window):
        return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.rstrip("\n")

    @staticmethod
    def size(window):
        """(width, height) of the window, or None when it is gone."""
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
        fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return (int(fields["WIDTH"]), int(fields["HEIGHT"])) if "WIDTH" in fields else None

    def log_text(self):
        self.log.flush()
        with open(self.path("log.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def state_text(self):
        """What a failed check prints: whether the program still runs, and the end of its log."""
        code = self.proc.poll()
        head = "still running" if code is None else f"exited with code {code}"
        return f"program {head} {time.monotonic() - self.started:.1f} s after start; log:\n{self.log_text()[-3000:]}"

    def close(self, keep_log=False):
        """Ends the program if it still runs (its whole process group: WebKit's helpers too)."""
        if self.alive():
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.log.close()
        if keep_log:
            return
        shutil.rmtree(self.dir, ignore_errors=True)
