"""Key scripts that build long scores the way a person would: one bar typed, then
whole bars selected and duplicated until the score is long enough."""
import json
import sys

BAR = ["3", "5", "Shift+3", "Shift+5"]  # four quarter notes: one full bar of 4/4
SIZES = (17, 257, 1000)


def build(bars):
    """Tokens that leave a score of `bars` bars with the caret at its end."""
    tokens = list(BAR)
    have = 1
    while have < bars:
        take = min(have, bars - have)
        tokens += ["Esc"] + ["Mod+Shift+Left"] * take + ["Mod+D"]
        have += take
    return tokens + ["Esc"]


def varied(bars):
    """Tokens that type `bars` bars of four quarter notes, each bar unlike the one before
    (the frets move by one a bar, so ten bars pass before one repeats): an edit that moves
    notes across barlines then changes what every later bar shows."""
    tokens = []
    for b in range(bars):
        tokens += [str(b % 10), f"Shift+{(b + 3) % 10}", str((b + 5) % 10), f"Shift+{(b + 7) % 10}"]
    return tokens


def caret_at(where, bars):
    """Tokens that move the caret from the end to `where` (end or middle) without editing."""
    if where == "end":
        return []
    return ["Mod+Shift+Left"] * (bars // 2) + ["Esc"]


def key_script(bars, where):
    """A score of `bars` bars, then one note key at `where`: the self-test times that last key.
    The key comes after a pause, as a person's would: right after the building keys the
    page is still painting and collecting what the whole score's drawing left. The key
    is a fret no bar holds, so it changes the score wherever it lands."""
    return " ".join(build(bars) + caret_at(where, bars) + [f"@wait:{settle_ms(bars)}", "7"])


# Edits timed in the middle of a score: the tokens that prepare each (untimed; "@settle"
# waits for the drawing), then the key the self-test times. Most move every later entry.
EDITS = {
    "note": ([], "7"),
    "delete": ([], "Backspace"),
    "delete-forward": ([], "Delete"),
    "rest": ([], "Space"),
    "insert": (["Mod+I"], "7"),
    "dot": ([], "."),
    "tie": ([], "'"),
    "triplet": ([";"], "7"),
    "delete-bars": (["Mod+Shift+Left", "Mod+Shift+Left"], "Backspace"),
    # Paste writes over what follows; duplicating is how bars go in.
    "duplicate-bars": (["Mod+Shift+Left", "Mod+Shift+Left"], "Mod+D"),
    "undo-delete": (["Backspace", "@settle"], "Mod+Z"),
    "redo-delete": (["Backspace", "@settle", "Mod+Z", "@settle"], "Mod+Shift+Z"),
}


def edit_script(bars, kind):
    """A score of `bars` bars, the caret in its middle, then one edit of `kind` timed."""
    prepare, key = EDITS[kind]
    wait = f"@wait:{settle_ms(bars)}"
    tokens = [wait if t == "@settle" else t for t in prepare]
    return " ".join(build(bars) + caret_at("middle", bars) + tokens + [wait, key])


def mixed_keys(count, seed=1):
    """A transcriber's keys: notes on all strings, moves, rests, deletions, undo and redo.
    The same seed gives the same keys."""
    choices = (["3", "5", "7", "Shift+3", "Shift+5", "Ctrl+7", "Alt+2"] * 4
               + ["Left", "Right", "Left", "Space", "Backspace", "Backspace", "Tab", "Mod+Z", "Mod+Shift+Z"])
    state = seed
    keys = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2147483648
        keys.append(choices[state % len(choices)])
    return keys


def sustained_script(bars, keys, gap_ms, first, typed):
    """A score of `bars` bars, a pause, a marker file read, then `keys` mixed keys typed
    `gap_ms` apart from a mark (the self-test times from it until the view settled after
    the last key) and another marker read right after the last key."""
    tokens = build(bars) + [f"@wait:{settle_ms(bars)}", f"@audio:{first}", "@wait:2000", "@mark"]
    for k in mixed_keys(keys):
        tokens += [k, f"@wait:{gap_ms}"]
    return " ".join(tokens[:-1] + [f"@audio:{typed}", "@wait:0"])


def settle_ms(bars):
    """A pause after building or typing long enough for the drawing to end."""
    return max(8000, bars * 40)


def typing_script(bars, marker_first, marker_typed, keys=1000, gap_ms=30):
    """One note key on a score of `bars` bars, a pause until it has settled, then a marker
    file read (the harness notes when); later `keys` keys (note, Backspace, ...) typed
    `gap_ms` apart, another pause and marker. The pauses after the markers leave time
    for the failed song load's notice to go and for an idle measurement."""
    settle = settle_ms(bars)
    tokens = build(bars) + ["3", f"@wait:{settle}", f"@audio:{marker_first}", "@wait:16000"]
    for i in range(keys):
        tokens += ["3" if i % 2 == 0 else "Backspace", f"@wait:{gap_ms}"]
    tokens += [f"@wait:{settle}", f"@audio:{marker_typed}", "@wait:4000", "Right"]
    return " ".join(tokens)


def burst_script(bars, keys=10, gap_ms=30):
    """A score of `bars` bars, a pause for its drawing, then a mark and `keys` note keys
    typed `gap_ms` apart; the self-test times from the mark (the first key) and from the
    last key until the score settled."""
    typed = []
    for i in range(keys):
        typed += ["7" if i % 2 == 0 else "9"] + ([f"@wait:{gap_ms}"] if i < keys - 1 else [])
    return " ".join(build(bars) + [f"@wait:{settle_ms(bars)}", "@mark"] + typed + ["@wait:0"])


if __name__ == "__main__":
    # The scripts the browser run needs, as JSON.
    sizes = [int(s) for s in sys.argv[1].split(",")] if len(sys.argv) > 1 else SIZES
    out = {f"{n}-{w}": key_script(n, w) for n in sizes for w in ("end", "middle")}
    out.update({f"build-{n}": " ".join(build(n)) for n in sizes})
    json.dump(out, sys.stdout)
