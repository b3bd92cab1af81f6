"""A two-section bass exercise written through the self-test's key script, and what it must give."""
import re

from selftest_runs import check_caret, check_results_shape, run_to_end

# Default bass tuning (E A D G): no modifier plays the E string, Shift A, Ctrl D, Alt G.
BARS = [
    "@section:Verse_1",
    "m 3 5 m Shift+3 Shift+5",                    # 1: palm-muted E3 E5, A3 A5
    "Ctrl+2 Ctrl+4 h Alt+1 Alt+3 s",              # 2: hammer-on to D4, slide from G3
    "/ 3 5 5 Return f 1 3 4 Return Shift+Return Tab ` ` Shift+Tab Space",  # 3: fingered chord twice, eighths, rest
    "7 7 5 5",                                    # 4
    # Repeat bars 3-4 twice: select their nine entries, count field with its default, back to the end.
    "Shift+Left " * 9 + "Mod+R Return Left" + " Right" * 10,
    "Mod+E",                                      # bar 4 becomes the first ending
    "3 3 5 5 Mod+E",                              # 5: the second ending
    "@section:Chorus",
    "Alt+5 v Alt+7 Ctrl+5 x Ctrl+7",              # 6: vibrato, dead note
    "Mod+Shift+D",                                # 7: bar 6 again
    "5 5 5 Shift+Tab 3 Tab",                      # 8: a half note over the barline, tied on
    "Shift+2 ' Alt+5",                            # 9: a tied A2, then G5
    "Shift+Tab Alt+7 . Tab Alt+5",                # 10: a dotted half, a quarter
]
SCRIPT = " ".join(BARS)
ENTRIES = 35

# What the score must hold, bar by bar: (notes as (string from the lowest, fret), note value, tied).
E, A, D, G = 0, 1, 2, 3
Q, H, EIGHTH = 4, 2, 8
CHORD = [(E, 3), (A, 5), (D, 5)]
EXPECTED_BARS = [
    [([(E, 3)], Q, False), ([(E, 5)], Q, False), ([(A, 3)], Q, False), ([(A, 5)], Q, False)],
    [([(D, 2)], Q, False), ([(D, 4)], Q, False), ([(G, 1)], Q, False), ([(G, 3)], Q, False)],
    [(CHORD, Q, False), (CHORD, Q, False), ([(E, 0)], EIGHTH, False), ([(E, 0)], EIGHTH, False), ([], Q, False)],
    [([(E, 7)], Q, False), ([(E, 7)], Q, False), ([(E, 5)], Q, False), ([(E, 5)], Q, False)],
    [([(E, 3)], Q, False), ([(E, 3)], Q, False), ([(E, 5)], Q, False), ([(E, 5)], Q, False)],
    # The dead note is written as x in the notation text, so the file carries it at fret 0.
    [([(G, 5)], Q, False), ([(G, 7)], Q, False), ([(D, 0)], Q, False), ([(D, 7)], Q, False)],
    None,  # the bar-repeat sign
    [([(E, 5)], Q, False), ([(E, 5)], Q, False), ([(E, 5)], Q, False), ([(E, 3)], Q, False)],
    [([(E, 3)], Q, True), ([(A, 2)], Q, False), ([(A, 2)], Q, True), ([(G, 5)], Q, False)],
    [([(G, 7)], H, False), ([(G, 5)], Q, False)],
]
DOTTED = {(9, 0)}  # (bar, beat) of the dotted notes
REPEATS = {2: ("start",), 3: ("end", 2)}
ENDINGS = {3: [1], 4: [2]}


def long_script(c, app):
    c.context = "exercise"
    code, text, seconds = run_to_end(app, SCRIPT, "exercise")
    print(f"exercise: exit {code} after {seconds:.1f} s", flush=True)
    c.equal(code, 0, "exits with code 0")
    r = check_results_shape(c, text, SCRIPT) if text else None
    if r is None:
        c.check(False, "results written")
        return
    tex = r["tex"]
    print("exercise tex:\n" + tex)
    c.equal(r["entries"], ENTRIES, "entries")
    c.equal(r["cursor"], ENTRIES, "caret at the end")
    for part, what in [('\\section "Verse 1"', "first section"), ('\\section "Chorus"', "second section"),
                       ("\\ro", "repeat opens"), ("\\rc 2", "repeat closes, played twice"),
                       ("\\ae (1)", "first ending"), ("\\ae (2)", "second ending"),
                       ("\\simile simple", "bar-repeat sign")]:
        c.contains(tex, part, what)
    # Notation strings count from the highest: G 1, D 2, A 3, E 4.
    fx = r"(\{[^}]*\})?"
    for pattern, what in [(r"3\.4\{pm\}", "palm mute"), (r"4\.2\{h\}", "hammer-on"), (r"3\.1\{sl\}", "slide"),
                          (r"5\.1\{v\}", "vibrato"), (r"x\.2", "dead note"),
                          (rf"\(3\.4{fx} 5\.3{fx} 5\.2{fx}\)", "chord E3 A5 D5"),
                          (r"\(3\.4\{lf \d\} 5\.3\{lf \d\} 5\.2\{lf \d\}\)", "fingered chord"),
                          (r"-\.4", "half note tied over the barline"), (r"-\.3", "tied A2"),
                          (r"7\.1\.2\{d\}", "dotted half")]:
        c.check(re.search(pattern, tex) is not None, what, pattern)
    c.equal(r["statusText"], EXPECTED_STATUS, "status strip")
    c.equal(r["status"].get("duration"), 4, "back at quarter notes")
    c.equal(r["status"].get("dirty"), True, "document changed")
    check_caret(c, r)
    print(f"exercise: lastKeyMs {r['lastKeyMs']} ms, gpBytes {r['gpBytes']}, status {r['statusText']!r}", flush=True)


EXPECTED_STATUS = "quarteroverwrite"
