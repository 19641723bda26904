#!/usr/bin/env python3
"""package_test.py — builds the release with scripts/package into a scratch folder and reads it
as a sysop would: the folder carries the version, it holds exactly the files the guide lists,
the DOS text files are CR LF ASCII, FILE_ID.DIZ fits a file list, BOPSLATE.INI has its two
colour lines first, the manual pages lint clean and showscreen works under its shipped name.
Usage: package_test.py SOURCE_ROOT"""
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import guide
import manlint

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "linux"))
from linuxrun import check, finish, version as release_version  # noqa: E402

DIZ_COLUMNS, DIZ_LINES = 45, 10
LINUX_PROGRAMS = ["linux/bopslate", "linux/sniprow", "linux/anonview", "linux/bopslate-export", "linux/showscreen", "linux/bopslate-guest"]


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
                  for d, _, names in os.walk(folder) for f in names)


def dos_text_problems(data):
    """What makes bytes fail as DOS text: a line end that is not CR LF, a byte beyond ASCII."""
    problems = []
    if not data.endswith(b"\r\n"):
        problems.append("does not end in CR LF")
    if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
        problems.append("has a line end that is not CR LF")
    if any(b >= 128 for b in data):
        problems.append("holds bytes beyond ASCII")
    if b"@VERSION@" in data:
        problems.append("still holds @VERSION@")
    return problems


def main():
    root = sys.argv[1]
    version = release_version(root)
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([os.path.join(root, "scripts", "package"), "--no-build", out],
                             capture_output=True, text=True)
        if not check(run.returncode == 0, "scripts/package did not make a release"):
            print(run.stdout + run.stderr)
            finish("package: no release")
        name = f"bopslate-{version}"
        release = os.path.join(out, name)
        check(os.path.isdir(release), f"no folder {name}: the release folder must carry the version")
        shipped = files_under(release)

        # The guide's list and the folder, both ways.
        listed = guide.release_files(guide.read_lines(os.path.join(release, "SYSOP.TXT")))
        for path in listed:
            check(path in shipped, f"the guide lists {path}, the release lacks it")
        for path in shipped:
            check(path in listed, f"the release holds {path}, the guide does not list it")

        with tarfile.open(os.path.join(out, name + ".tar.gz")) as tar:
            packed = sorted(m.name[len(name) + 1:] for m in tar.getmembers() if m.isfile())
        check(packed == shipped, f"the .tar.gz holds {packed}")
        if os.path.exists(os.path.join(out, name + ".zip")):
            with zipfile.ZipFile(os.path.join(out, name + ".zip")) as z:
                zipped = sorted(n for n in z.namelist() if not n.endswith("/"))
            check(zipped == shipped, f"the .zip does not hold the release's files at its top: {zipped}")

        for path in shipped:
            data = open(os.path.join(release, path), "rb").read()
            if path.startswith("linux/"):
                if path in LINUX_PROGRAMS:
                    check(os.access(os.path.join(release, path), os.X_OK), f"{path} is not executable")
                if not data.startswith(b"\x7fELF"):
                    check(b"\r" not in data, f"{path} has CR in it: Linux text keeps LF line ends")
                check(b"@VERSION@" not in data, f"{path} still holds @VERSION@")
            elif path.endswith(".EXE"):
                check(data[:2] == b"MZ", f"{path} is not a DOS .EXE")
            else:
                for problem in dos_text_problems(data):
                    check(False, f"{path} {problem}")

        lines = guide.read_lines(os.path.join(release, "SYSOP.TXT"))
        check(version in lines[0], f"SYSOP.TXT's first line does not name version {version}: {lines[0]!r}")
        for number, line in enumerate(lines, 1):
            check(len(line) <= guide.MAX_COLUMNS, f"SYSOP.TXT line {number} has {len(line)} columns")

        diz = guide.read_lines(os.path.join(release, "FILE_ID.DIZ"))
        check(0 < len(diz) <= DIZ_LINES, f"FILE_ID.DIZ has {len(diz)} lines (at most {DIZ_LINES})")
        for number, line in enumerate(diz, 1):
            check(len(line) <= DIZ_COLUMNS, f"FILE_ID.DIZ line {number} has {len(line)} columns (at most {DIZ_COLUMNS})")
        check(diz and version in diz[0], f"FILE_ID.DIZ's first line does not name version {version}")

        ini = guide.read_lines(os.path.join(release, "BOPSLATE.INI"))
        check(len(ini) > 2 and all(re.fullmatch(r"\d{1,2}", line) and int(line) < 16 for line in ini[:2]),
              f"BOPSLATE.INI does not start with two colour numbers and comments: {ini[:3]}")

        for page, complaint in manlint.lint(os.path.join(release, "linux", "man")):
            check(False, f"linux/man/man1/{page}: {complaint}")

        # showscreen under the name the guide gives it, on a dump with a word in its top row.
        dump = os.path.join(out, "screen.dat")
        cells = bytearray(b" \x07" * 2000)
        cells[0:10:2] = b"WALL!"
        open(dump, "wb").write(bytes(cells) + bytes([1, 1, 7]))
        shown = subprocess.run([os.path.join(release, "linux", "showscreen"), "--plain", dump],
                               capture_output=True, text=True)
        check(shown.returncode == 0 and shown.stdout.startswith("WALL!"),
              f"linux/showscreen --plain: {shown.returncode} {shown.stdout[:40]!r} {shown.stderr}")
    finish(f"package: {name}, {len(shipped)} files")


main()
