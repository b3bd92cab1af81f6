"""Quillbar on a Linux desktop: the installed tree (desktop entry, file types, both programs), the
Debian package made from the same install rules, and the real window opening the document named
on its command line."""
import gzip
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor

import x_window
from program import Program

ENTRY = "share/applications/app.quillbar.Quillbar.desktop"
ICON = "share/icons/hicolor/scalable/apps/app.quillbar.Quillbar.svg"
MIME = "share/mime/packages/app.quillbar.Quillbar.xml"
METAINFO = "share/metainfo/app.quillbar.Quillbar.metainfo.xml"
DOCS = ["share/doc/quillbar/copyright", "share/doc/quillbar/changelog.gz", "share/man/man1/quillbar.1.gz",
        "share/man/man1/quillbar-cli.1.gz", METAINFO]
# Every part bundled into the program, as the copyright file must name it with its licence.
BUNDLED = {"alphaTab": "MPL-2.0", "Bravura": "OFL-1.1", "Sonivox": "Apache-2.0", "Inter Tight": "OFL-1.1",
           "Anton": "OFL-1.1", "Barlow": "OFL-1.1", "Special Elite": "Apache-2.0"}
SCORE_TYPES = ["application/x-quillbar", "application/x-guitar-pro", "application/vnd.recordare.musicxml+xml",
               "application/vnd.recordare.musicxml", "application/x-capella",
               "application/vnd.recordare.musicxml3+xml", "application/vnd.recordare.musicxml3"]
# What another notation program installs on some systems: its own name for MusicXML, weighted
# to win over the shared one. Quillbar must still be offered for the file.
OTHER_PROGRAM_MIME = """<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/vnd.recordare.musicxml3+xml">
    <comment>MusicXML 3 score</comment>
    <sub-class-of type="application/xml"/>
    <glob pattern="*.musicxml" weight="90"/>
  </mime-type>
</mime-info>
"""
TITLE_SUFFIX = " \u2014 Quillbar"
# A Guitar Pro 7 file made by the page's Export Guitar Pro from the document these keys type.
RIFF_GP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "riff.gp")
RIFF_KEYS = ["3", "5", "Shift+3", "Ctrl+2", "Ctrl+4", "Alt+1"]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def document_text(cli, keys):
    """A document file as the engine writes it, after these key presses."""
    out = run([cli, "run"], input=json.dumps(keys), check=True).stdout
    return json.loads(out)["file"]


def write(folder, name, content):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(content.encode() if isinstance(content, str) else content)
    return path


def zip_bytes(first_entry):
    """A zip archive whose first entry has this name (what tells a Guitar Pro 7 file from other zips)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(first_entry, "7.0" if first_entry == "VERSION" else "<score/>")
    return out.getvalue()


def file_type_cases(cli):
    """(file name, content, the type a desktop must see). Names without the type's extension are
    known by their content; the .gpx and .gp extensions are shared with other formats."""
    doc = document_text(cli, ["3", "5"])
    gps = '<?xml version="1.0"?>\n<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"></gpx>\n'
    return [
        ("riff.quillbar", doc, "application/x-quillbar"),
        ("riff", doc, "application/x-quillbar"),
        ("hand-written", '{"format":"quillbar","version":2,"doc":{}}', "application/x-quillbar"),
        ("settings", '{\n  "stringModifiers": {}\n}', None),
        ("song.gp3", b"\x18FICHIER GUITAR PRO v3.00", "application/x-guitar-pro"),
        ("song.gp5", b"\x18FICHIER GUITAR PRO v5.00", "application/x-guitar-pro"),
        ("song.gpx", b"BCFZ\x00\x10\x00\x00", "application/x-guitar-pro"),
        ("track.gpx", gps, "application/gpx+xml"),
        ("song.gp", zip_bytes("VERSION"), "application/x-guitar-pro"),
        ("plot.gp", "set terminal png\nplot sin(x)\n", "application/x-gnuplot"),
        ("song.musicxml", '<?xml version="1.0"?>\n<score-partwise version="4.0"/>\n',
         "application/vnd.recordare.musicxml+xml"),
        ("song.mxl", zip_bytes("META-INF/container.xml"), "application/vnd.recordare.musicxml"),
        ("song.capx", zip_bytes("score.xml"), "application/x-capella"),
    ]


def desktop_env(share, scratch):
    """A desktop that sees the system's data and the installed tree, and no user's own settings."""
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION")}
    env.update({"XDG_DATA_DIRS": f"{share}:/usr/share", "XDG_DATA_HOME": os.path.join(scratch, "data"),
                "XDG_CONFIG_HOME": os.path.join(scratch, "config"), "HOME": scratch})
    return env


def check_entry(c, entry_path):
    v = run(["desktop-file-validate", entry_path])
    c.check(v.returncode == 0 and v.stdout.strip() == "", "desktop-file-validate accepts the entry",
            v.stdout + v.stderr)
    with open(entry_path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    c.check("Exec=quillbar %f" in lines, "the entry opens the file it is given", repr(lines))
    mime = next((l.split("=", 1)[1] for l in lines if l.startswith("MimeType=")), "")
    c.equal([t for t in mime.split(";") if t], SCORE_TYPES, "the entry's file types")


def installed_tree(c, build, cli):
    """cmake --install into a scratch prefix, then ask the desktop tools what they make of it."""
    scratch = tempfile.mkdtemp(prefix="quillbar-install-")
    try:
        prefix = os.path.join(scratch, "prefix")
        r = run(["cmake", "--install", build, "--prefix", prefix])
        if not c.check(r.returncode == 0, "cmake --install succeeds", r.stdout + r.stderr):
            return
        for f in ["bin/quillbar", "bin/quillbar-cli", ENTRY, ICON, MIME] + DOCS:
            c.check(os.path.isfile(os.path.join(prefix, f)), f"installed: {f}")
        # The install refreshed the prefix's caches: no step left for the user.
        c.check(os.path.isfile(os.path.join(prefix, "share/mime/mime.cache")), "file-type cache built")
        c.check(os.path.isfile(os.path.join(prefix, "share/applications/mimeinfo.cache")), "desktop-entry cache built")
        check_entry(c, os.path.join(prefix, ENTRY))

        other = os.path.join(scratch, "other-program")
        os.makedirs(os.path.join(other, "mime", "packages"))
        write(os.path.join(other, "mime", "packages"), "other.xml", OTHER_PROGRAM_MIME)
        c.check(run(["update-mime-database", os.path.join(other, "mime")]).returncode == 0,
                "another program's file types registered")
        env = desktop_env(os.path.join(prefix, "share") + ":" + other, scratch)
        files = os.path.join(scratch, "files")
        os.makedirs(files)
        for name, content, want in file_type_cases(cli):
            path = write(files, name, content)
            got = run(["xdg-mime", "query", "filetype", path], env=env).stdout.strip()
            if want is None:
                c.check(got != "application/x-quillbar", f"{name}: not taken for a document", got)
            elif want in SCORE_TYPES:
                # Which name wins depends on what else is installed; what counts is that a
                # double-click on the file offers Quillbar.
                opener = run(["xdg-mime", "query", "default", got], env=env).stdout.strip()
                c.check(got in SCORE_TYPES and opener == "app.quillbar.Quillbar.desktop",
                        f"{name} ({got}) opens in Quillbar", opener)
            else:
                c.check(got not in SCORE_TYPES, f"{name}: not taken for a score", got)
        for t in SCORE_TYPES:
            got = run(["xdg-mime", "query", "default", t], env=env).stdout.strip()
            c.equal(got, "app.quillbar.Quillbar.desktop", f"a double-click on {t} opens Quillbar")

        # The installed command-line tool reads a document.
        doc = write(files, "cli.quillbar", document_text(cli, ["3"]))
        tex = run([os.path.join(prefix, "bin/quillbar-cli"), "export", "--to", "tex", doc])
        c.check(tex.returncode == 0 and " 3.4.4" in tex.stdout, "installed quillbar-cli exports", tex.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M)
    return m.group(1) if m else "?"


def opens_by_title(app, path, title, name, cwd=None, program_args=None, changed=False):
    """Starts the program on `path` and waits for the window titled after it; closing must end the
    program, or ask about unsaved changes when the opened file counts as `changed`. Answers a
    problem text or None."""
    p = Program(app, results=False, name=name, args=program_args or [path], cwd=cwd)
    try:
        w = p.window_titled(title, Program.START_TIMEOUT)
        if not w:
            return f"no window titled {title!r} (titles {p.titles()!r})\n{p.log_text()[-2000:]}"
        x_window.request_close(w)
        if changed:
            asked = p.window_titled("Unsaved changes", 60)
            return None if asked else f"closing the changed document did not ask (titles {p.titles()!r})"
        code = p.wait_exit(60)
        return None if code == 0 else f"closing the opened document: exit {code}"
    finally:
        p.close()


def debian_package(c, build, cli):
    """The package from the same install rules: its contents and fields, apt accepting it, and the
    program it installs starting in a window."""
    scratch = tempfile.mkdtemp(prefix="quillbar-deb-")
    try:
        r = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", scratch])
        deb = os.path.join(scratch, f"quillbar_{project_version(build)}_amd64.deb")
        if not c.check(r.returncode == 0 and os.path.isfile(deb), "cpack makes " + os.path.basename(deb),
                       r.stdout[-2000:] + r.stderr[-2000:]):
            return
        listing = run(["dpkg-deb", "--contents", deb]).stdout
        paths = {line.split()[-1] for line in listing.splitlines() if line.strip()}
        for f in ["bin/quillbar", "bin/quillbar-cli", ENTRY, ICON, MIME] + DOCS:
            c.check(f"./usr/{f}" in paths, f"packaged: /usr/{f}", listing)
        c.check(all(p.startswith("./usr/") or p == "./" or p == "./usr/" for p in paths), "everything under /usr",
                listing)
        fields = {k: run(["dpkg-deb", "-f", deb, k]).stdout.strip() for k in ("Package", "Architecture", "Depends")}
        c.equal(fields["Package"], "quillbar", "package name")
        c.equal(fields["Architecture"], "amd64", "architecture")
        depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
        for need in ["libwebkit2gtk-4.1-0", "libgtk-3-0", "gstreamer1.0-plugins-good", "gstreamer1.0-libav"]:
            c.check(need in depends, f"depends on {need}", fields["Depends"])

        # What a user's package manager does with the downloaded file, without changing this machine.
        sim = run(["apt-get", "install", "--simulate", "-q", deb])
        c.check(sim.returncode == 0 and re.search(r"^Inst quillbar ", sim.stdout, re.M) is not None,
                "apt-get install --simulate accepts the package", sim.stdout[-2000:] + sim.stderr[-2000:])

        # The installed tree, unpacked where it can be run: its entry is valid and its program starts.
        root = os.path.join(scratch, "root")
        c.check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, "the package unpacks")
        check_entry(c, os.path.join(root, "usr", ENTRY))
        check_package_papers(c, deb, os.path.join(root, "usr"))
        doc = write(scratch, "packaged.quillbar", document_text(cli, ["3"]))
        problem = opens_by_title(os.path.join(root, "usr/bin/quillbar"), doc, "packaged.quillbar" + TITLE_SUFFIX,
                                 "deb")
        c.check(problem is None, "the packaged program starts and opens a document", problem or "")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def check_package_papers(c, deb, usr):
    """What Debian asks of a package beside the programs: lintian finds no error, software centres
    accept the AppStream data, and the copyright file names every bundled part with its licence."""
    lint = run(["lintian", "--no-tag-display-limit", deb])
    errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
    c.check(lint.returncode in (0, 1) and errors == [], "lintian finds no error", lint.stdout[-3000:] + lint.stderr)
    warnings = sorted({l.split()[2] for l in lint.stdout.splitlines() if l.startswith("W:")})
    print("lintian warnings:", ", ".join(warnings) or "none", flush=True)
    v = run(["appstreamcli", "validate", "--no-net", os.path.join(usr, METAINFO)])
    c.check(v.returncode == 0, "appstreamcli validate accepts the metadata", v.stdout + v.stderr)
    with open(os.path.join(usr, "share/doc/quillbar/copyright"), encoding="utf-8") as f:
        text = f.read()
    c.check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
            "the copyright file is machine-readable", text[:200])
    paragraphs = text.split("\n\n")
    for part, licence in BUNDLED.items():
        named = [p for p in paragraphs if part.lower() in p.lower() and f"License: {licence}" in p]
        c.check(named != [], f"the copyright file names {part} under {licence}")
        c.check(f"\nLicense: {licence}\n" in "\n" + text, f"the {licence} text is in the copyright file")
    for name in ("quillbar", "quillbar-cli"):
        with gzip.open(os.path.join(usr, f"share/man/man1/{name}.1.gz"), "rt", encoding="utf-8") as f:
            page = f.read()
        c.check(page.startswith(f".TH {name.upper()} 1 ") and "@PROJECT_VERSION@" not in page,
                f"the manual page of {name}", page[:200])


def selftest_results(app, args, name, cwd=None):
    """A run that plays no key and writes its results right after start-up. Answers (exit code, results)."""
    p = Program(app, script=" ", name=name, args=args, cwd=cwd)
    try:
        code = p.wait_exit(180)
        text = p.results_text()
        if code != 0 or text is None:
            print(f"--- {name}: exit {code}, log:\n{p.log_text()[-3000:]}")
        return code, json.loads(text) if text else None
    finally:
        p.close()


def command_line_file(c, app, cli):
    """`quillbar FILE` starts on that document; a missing or refused one starts on an empty document."""
    scratch = tempfile.mkdtemp(prefix="quillbar-startfile-")
    try:
        # A folder and name a shell would take apart: the path is used exactly as given.
        folder = os.path.join(scratch, "my songs $(touch x)")
        os.makedirs(folder)
        doc = write(folder, "riff; ls.quillbar", document_text(cli, ["3", "Shift+5", "Ctrl+7"]))
        expected_tex = run([cli, "export", "--to", "tex", doc], check=True).stdout
        write(folder, "notes.txt", "just some notes")
        score = os.path.join(folder, "riff.gp")
        shutil.copyfile(RIFF_GP, score)
        riff = write(scratch, "riff.quillbar", document_text(cli, RIFF_KEYS))
        expected_score_tex = run([cli, "export", "--to", "tex", riff], check=True).stdout
        runs = {
            "document": ([doc], None),
            "relative": (["riff; ls.quillbar"], folder),
            "missing": ([os.path.join(folder, "gone.quillbar")], None),
            "refused": ([os.path.join(folder, "notes.txt")], None),
            "score": ([score], None),
        }
        with ThreadPoolExecutor(max_workers=3) as pool:
            done = {n: pool.submit(selftest_results, app, a, "startfile-" + n, cwd) for n, (a, cwd) in runs.items()}
            titled = pool.submit(opens_by_title, app, doc, "riff; ls.quillbar" + TITLE_SUFFIX, "startfile-title")
            score_titled = pool.submit(opens_by_title, app, score, "\u25cf riff" + TITLE_SUFFIX, "startfile-score-title",
                                       changed=True)
            results = {n: f.result() for n, f in done.items()}
            title_problem = titled.result()
            score_title_problem = score_titled.result()
        for name, (code, r) in results.items():
            c.context = name
            c.equal(code, 0, "the run ends with code 0")
            if r is None:
                c.check(False, "results written")
                continue
            if name == "score":
                # An imported score has no path of its own: it starts changed, to be saved as a document.
                c.equal(r["status"].get("dirty"), True, "the imported score counts as changed")
                c.equal(r["tex"], expected_score_tex, "the window shows the score's notation")
                c.contains(" | ".join(r["notices"]), 'Opened riff.gp: track 1 of 1, "Bass"', "the import notice")
                continue
            c.equal(r["status"].get("dirty"), False, "the document is unchanged")
            if name in ("document", "relative"):
                c.equal(r["tex"], expected_tex, "the window shows the document's notation")
                c.equal(r["entries"], 3, "its three notes")
            else:
                c.equal(r["entries"], 0, "an empty document")
        c.context = "title"
        c.check(title_problem is None, "the window is titled after the opened document", title_problem or "")
        c.check(score_title_problem is None, "the window is titled after the score file, marked changed",
                score_title_problem or "")
        c.check(not os.path.exists(os.path.join(scratch, "x")) and not os.path.exists(os.path.join(folder, "x")),
                "nothing in the path was run")

        c.context = "two files"
        two = run([app, doc, doc], timeout=60)
        c.equal((two.returncode, two.stderr), (2, "usage: quillbar [FILE]\n"), "two files are refused with the usage")
        command_line_questions(c, app, cli)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def command_line_questions(c, app, cli):
    """--help and --version answer on standard output and end without a window (one would
    outlive the timeout); a wrong call still ends with code 2 and the usage on standard error."""
    c.context = "questions"
    for program, name in ((app, "quillbar"), (cli, "quillbar-cli")):
        h = run([program, "--help"], timeout=30)
        c.check(h.returncode == 0 and h.stdout.startswith(f"usage: {name} ") and h.stderr == "",
                f"{name} --help prints its usage and ends", repr((h.returncode, h.stdout[:200], h.stderr[:200])))
        v = run([program, "--version"], timeout=30)
        c.check(v.returncode == 0 and re.fullmatch(rf"{name} \d+\.\d+\.\d+\n", v.stdout) is not None,
                f"{name} --version", repr((v.returncode, v.stdout, v.stderr)))
        w = run([program, "--no-such-option"], timeout=30)
        c.check(w.returncode == 2 and w.stdout == "" and w.stderr.startswith(f"usage: {name} "),
                f"{name} refuses a wrong call with its usage on standard error",
                repr((w.returncode, w.stdout, w.stderr)))
