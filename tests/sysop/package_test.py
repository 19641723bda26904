#!/usr/bin/env python3
"""package_test.py — builds the release with scripts/package into a scratch folder and reads it
as a sysop would: scripts/package names in its last lines exactly the archives the guide names,
one per machine; the DOS zip has FILE_ID.DIZ as its first entry and its files at the top, each
Linux archive one folder named as the archive, with the programs for its machine; every archive
holds exactly the files the guide lists for it; the DOS text files are CR LF ASCII,
FILE_ID.DIZ fits a file list, BOPSLATE.INI has its two colour lines first, the manual pages
lint clean and showscreen works under its shipped name.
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
ELF_PROGRAMS = ["linux/bopslate", "linux/sniprow", "linux/anonview", "linux/bopslate-export"]
ELF_MACHINE = {"x86_64": 62, "aarch64": 183, "armhf": 40}  # e_machine: EM_X86_64, EM_AARCH64, EM_ARM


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


def check_files(where, folder, wanted):
    """The files of an unpacked archive against the guide's list, and each as its kind wants."""
    shipped = files_under(folder)
    for path in wanted:
        check(path in shipped, f"the guide lists {path} for {where}, it lacks it")
    for path in shipped:
        check(path in wanted, f"{where} holds {path}, the guide does not list it there")
    for path in shipped:
        data = open(os.path.join(folder, path), "rb").read()
        if path.startswith("linux/"):
            if path in LINUX_PROGRAMS:
                check(os.access(os.path.join(folder, path), os.X_OK), f"{where}: {path} is not executable")
            if not data.startswith(b"\x7fELF"):
                check(b"\r" not in data, f"{where}: {path} has CR in it: Linux text keeps LF line ends")
            check(b"@VERSION@" not in data, f"{where}: {path} still holds @VERSION@")
        elif path.endswith(".EXE"):
            check(data[:2] == b"MZ", f"{where}: {path} is not a DOS .EXE")
        else:
            for problem in dos_text_problems(data):
                check(False, f"{where}: {path} {problem}")
    return shipped


def check_dos_archive(path, unpacked, wanted):
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        check(names[:1] == ["FILE_ID.DIZ"], f"the DOS zip's first entry is {names[:1]}, not FILE_ID.DIZ")
        check(all(not n.startswith(("bopslate", "/")) for n in names), f"the DOS zip keeps its files in a folder: {names}")
        z.extractall(unpacked)
    check_files("the DOS zip", unpacked, wanted)


def check_linux_archive(path, unpacked, wanted, machine, top):
    with tarfile.open(path) as tar:
        members = tar.getmembers()
        check(all(m.name == top or m.name.startswith(top + "/") for m in members),
              f"{os.path.basename(path)} is not one folder {top}: {[m.name for m in members][:5]}")
        tar.extractall(unpacked)
    folder = os.path.join(unpacked, top)
    check_files(os.path.basename(path), folder, wanted)
    for program in ELF_PROGRAMS:
        data = open(os.path.join(folder, program), "rb").read(20)
        check(data[:4] == b"\x7fELF" and int.from_bytes(data[18:20], "little") == ELF_MACHINE[machine],
              f"{os.path.basename(path)}: {program} is not a program for {machine}")
    return folder


def main():
    root = sys.argv[1]
    version = release_version(root)
    source_lines = guide.read_lines(os.path.join(root, "release", "SYSOP.TXT"))
    archives = guide.release_archives(source_lines, version)
    common = guide.release_list(source_lines, guide.COMMON_LEAD)
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([os.path.join(root, "scripts", "package"), "--no-build", out],
                             capture_output=True, text=True)
        if not check(run.returncode == 0, "scripts/package did not make a release"):
            print(run.stdout + run.stderr)
            finish("package: no release")
        made = run.stdout.strip().splitlines()[-len(archives):]
        check(made == [os.path.join(out, a) for a in archives],
              f"scripts/package's last lines do not name the guide's archives {archives}: {made}")
        check(sorted(os.listdir(out)) == sorted(archives), f"scripts/package made {sorted(os.listdir(out))}")
        name = f"bopslate-{version}"
        dos = os.path.join(out, "unpacked-dos")
        check_dos_archive(os.path.join(out, f"{name}-dos.zip"), dos, common + guide.release_list(source_lines, guide.DOS_LEAD))
        linux_folders = []
        for machine in ELF_MACHINE:
            top = f"{name}-linux-{machine}"
            if not check(f"{top}.tar.gz" in archives, f"the guide names no archive {top}.tar.gz"):
                continue
            linux_folders.append(check_linux_archive(os.path.join(out, f"{top}.tar.gz"), os.path.join(out, "unpacked-" + machine),
                                                     common + guide.release_list(source_lines, guide.LINUX_LEAD), machine, top))

        lines = guide.read_lines(os.path.join(dos, "SYSOP.TXT"))
        check(version in lines[0], f"SYSOP.TXT's first line does not name version {version}: {lines[0]!r}")
        for number, line in enumerate(lines, 1):
            check(len(line) <= guide.MAX_COLUMNS, f"SYSOP.TXT line {number} has {len(line)} columns")
        check(all(f"@VERSION@" not in line for line in lines), "SYSOP.TXT still holds @VERSION@")

        diz = guide.read_lines(os.path.join(dos, "FILE_ID.DIZ"))
        check(0 < len(diz) <= DIZ_LINES, f"FILE_ID.DIZ has {len(diz)} lines (at most {DIZ_LINES})")
        for number, line in enumerate(diz, 1):
            check(len(line) <= DIZ_COLUMNS, f"FILE_ID.DIZ line {number} has {len(line)} columns (at most {DIZ_COLUMNS})")
        check(diz and version in diz[0], f"FILE_ID.DIZ's first line does not name version {version}")

        ini = guide.read_lines(os.path.join(dos, "BOPSLATE.INI"))
        check(len(ini) > 2 and all(re.fullmatch(r"\d{1,2}", line) and int(line) < 16 for line in ini[:2]),
              f"BOPSLATE.INI does not start with two colour numbers and comments: {ini[:3]}")

        for folder in linux_folders[:1]:
            for page, complaint in manlint.lint(os.path.join(folder, "linux", "man")):
                check(False, f"linux/man/man1/{page}: {complaint}")

            # showscreen under the name the guide gives it, on a dump with a word in its top row.
            dump = os.path.join(out, "screen.dat")
            cells = bytearray(b" \x07" * 2000)
            cells[0:10:2] = b"WALL!"
            open(dump, "wb").write(bytes(cells) + bytes([1, 1, 7]))
            shown = subprocess.run([os.path.join(folder, "linux", "showscreen"), "--plain", dump],
                                   capture_output=True, text=True)
            check(shown.returncode == 0 and shown.stdout.startswith("WALL!"),
                  f"linux/showscreen --plain: {shown.returncode} {shown.stdout[:40]!r} {shown.stderr}")
            os.remove(dump)
    finish(f"package: {name}, {len(archives)} archives")

main()
