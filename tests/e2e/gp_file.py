"""A small reader of Guitar Pro 7 files (a zip holding Content/score.gpif), independent of the
notation engine, and the check of an exported exercise against what was typed."""
import zipfile
import xml.etree.ElementTree as ET

import exercise

NOTE_VALUES = {"Whole": 1, "Half": 2, "Quarter": 4, "Eighth": 8, "16th": 16, "32nd": 32}


def _ids(text):
    return [int(x) for x in (text or "").split()]


def read_score(path):
    """The first track as a list of bars: {time, repeatStart, repeatEnd, count, endings, simile, beats},
    each beat {value, dots, notes: [(string from the lowest, fret, tie destination)]}; and the title."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("Content/score.gpif"))
    by_id = {}
    for kind in ("Bar", "Voice", "Beat", "Note", "Rhythm"):
        by_id[kind] = {int(e.get("id")): e for e in root.iter(kind) if e.get("id") is not None}
    bars = []
    for mb in root.find("MasterBars").findall("MasterBar"):
        bar = by_id["Bar"][_ids(mb.findtext("Bars"))[0]]
        rep = mb.find("Repeat")
        beats = []
        voice_id = next((v for v in _ids(bar.findtext("Voices")) if v >= 0), None)
        if voice_id is not None:
            for beat_id in _ids(by_id["Voice"][voice_id].findtext("Beats")):
                beat = by_id["Beat"][beat_id]
                rhythm = by_id["Rhythm"][int(beat.find("Rhythm").get("ref"))]
                dot = rhythm.find("AugmentationDot")
                notes = []
                for note_id in _ids(beat.findtext("Notes")):
                    note = by_id["Note"][note_id]
                    props = {p.get("name"): p for p in note.iter("Property")}
                    tie = note.find("Tie")
                    notes.append((int(props["String"].findtext("String")), int(props["Fret"].findtext("Fret")),
                                  tie is not None and tie.get("destination") == "true"))
                beats.append({"value": NOTE_VALUES.get(rhythm.findtext("NoteValue")),
                              "dots": int(dot.get("count")) if dot is not None else 0,
                              "notes": sorted(notes)})
        bars.append({
            "time": mb.findtext("Time"),
            "repeatStart": rep is not None and rep.get("start") == "true",
            "repeatEnd": rep is not None and rep.get("end") == "true",
            "count": int(rep.get("count")) if rep is not None and rep.get("end") == "true" else 0,
            "endings": _ids(mb.findtext("AlternateEndings")),
            "simile": bar.findtext("SimileMark"),
            "beats": beats,
        })
    title = root.findtext("Score/Title") or ""
    return bars, title.strip()


def check_against_exercise(c, path, title):
    c.context = "gp file"
    try:
        bars, found_title = read_score(path)
    except (zipfile.BadZipFile, KeyError, ET.ParseError, AttributeError, ValueError) as e:
        c.check(False, "Guitar Pro file readable", repr(e))
        return
    c.equal(found_title, title, "title is the document's base name")
    with zipfile.ZipFile(path) as z:
        dates = {i.filename: i.date_time for i in z.infolist()}
    c.check(all(d[0] >= 2020 and 1 <= d[1] <= 12 and 1 <= d[2] <= 31 for d in dates.values()),
            "the files in the archive carry a valid date", repr(dates))
    c.equal(len(bars), len(exercise.EXPECTED_BARS), "bar count")
    c.equal({b["time"] for b in bars}, {"4/4"}, "time signature of every bar")
    for i, (bar, expected) in enumerate(zip(bars, exercise.EXPECTED_BARS)):
        where = f"bar {i + 1}"
        want_start = exercise.REPEATS.get(i, ("",))[0] == "start"
        want_end = exercise.REPEATS.get(i, ("",))[0] == "end"
        c.equal((bar["repeatStart"], bar["repeatEnd"]), (want_start, want_end), f"{where}: repeat signs")
        if want_end:
            c.equal(bar["count"], exercise.REPEATS[i][1], f"{where}: repeat count")
        c.equal(bar["endings"], exercise.ENDINGS.get(i, []), f"{where}: endings")
        if expected is None:
            c.equal(bar["simile"], "Simple", f"{where}: bar-repeat sign")
            continue
        got = [([(s, f) for s, f, _ in b["notes"]], b["value"], b["dots"], any(t for _, _, t in b["notes"]))
               for b in bar["beats"]]
        want = [(sorted(n), v, 1 if (i, j) in exercise.DOTTED else 0, tied)
                for j, (n, v, tied) in enumerate(expected)]
        c.equal(got, want, f"{where}: notes (string, fret), note values, dots and ties")
