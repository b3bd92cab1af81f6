"""A small collector of failed checks, so one run reports everything that is wrong with it."""
import sys


class Checks:
    def __init__(self):
        self.failures = []
        self.context = ""

    def check(self, ok, what, detail=""):
        if not ok:
            line = f"FAIL [{self.context}] {what}"
            if detail:
                line += f"\n    {detail}"
            self.failures.append(line)
            print(line, flush=True)
        return ok

    def equal(self, actual, expected, what):
        return self.check(actual == expected, what, f"expected {expected!r}\n    actual   {actual!r}")

    def contains(self, text, part, what):
        return self.check(isinstance(text, str) and part in text, what, f"{part!r} not in {text!r}")

    def finish(self):
        if self.failures:
            print(f"\n{len(self.failures)} check(s) failed", flush=True)
            sys.exit(1)
        print("all checks passed", flush=True)
