#!/usr/bin/env python3
"""BOPSLATE.EXE with the call log (/L, /L:path): four local calls in a row. Three append their
lines (a named line added, a call declined, an anonymous line logged into a folder), each with
DOS's date and time; the fourth names a log in a folder that is not there, which changes
nothing else: the line is stored and the exit code is 0. The lines past the date and time are
the host build's for the same calls."""
import datetime
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, door_sys, exit_code_ladder, wall_record  # noqa: E402

STAMP = re.compile(rb"^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d) ")
CALLS = [  # keys, log option
    ("ynHi all{Enter}", "/L", b"ynHi all\r"),
    ("x", "/l", b"x"),
    ("yy~1psst{Enter}", "/L:LOGS\\WALL.LOG", b"yy~1psst\r"),
    ("ynstill stored{Enter}", "/L:NOWHERE\\WALL.LOG", b"ynstill stored\r"),
]
EXPECTED = {
    "BOPSLATE.LOG": [b"node 1 | Sysop Local | added a line (named): Hi all\r\n", b"node 1 | Sysop Local | declined\r\n"],
    "LOGS/WALL.LOG": [b"node 1 | Sysop Local | added a line (anonymous): ~1psst\r\n"],
}


def lines_after_stamps(text, when):
    """The lines without their date and time; checks each stamp is a date and time of `when`."""
    rest = []
    for line in text.splitlines(keepends=True):
        stamp = STAMP.match(line)
        check(stamp is not None, f"no date and time at the start of {line!r}")
        year, month, day, hour, minute = (int(g) for g in stamp.groups())
        logged = datetime.datetime(year, month, day, hour, minute)
        check(abs((logged - when).total_seconds()) < 600, f"logged at {logged}, the calls ran at {when}")
        rest.append(line[stamp.end():])
    return rest


def prepare(drive):
    os.makedirs(os.path.join(drive, "BBS", "NODE1"), exist_ok=True)
    os.makedirs(os.path.join(drive, "LOGS"), exist_ok=True)
    with open(os.path.join(drive, "BBS", "NODE1", "DOOR.SYS"), "w", newline="") as f:
        f.write(door_sys(port="COM0:", rate="0", name="Sysop Local", minutes="45"))
    with open(os.path.join(drive, "BOPSLATE.DAT"), "wb") as f:
        f.write(wall_record("first", "caller", "caller"))


def logs(drive):
    found = {}
    for name in EXPECTED:
        path = os.path.join(drive, *name.split("/"))
        found[name] = open(path, "rb").read() if os.path.exists(path) else None
    return found


build_dos, build_host = sys.argv[1], sys.argv[2]
now = datetime.datetime.now()
expected_wall = (wall_record("first", "caller", "caller") + wall_record("Hi all", "Sysop Local", "Sysop Local") +
                 wall_record("~1psst", "Anonymous!", "Sysop Local") +
                 wall_record("still stored", "Sysop Local", "Sysop Local"))

bopslate = os.path.join(build_host, "bopslate")
check(os.path.exists(bopslate), f"{bopslate} was not built")
with tempfile.TemporaryDirectory() as drive:
    prepare(drive)
    for _, option, keys in CALLS:
        result = subprocess.run([bopslate, "/N1", option], input=keys, cwd=drive, timeout=30,
                                env=dict(os.environ, PCSIM_HEADLESS="1", PCSIM_DRIVE_C=drive, vORTaLiX="C:\\BBS"),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check(result.returncode == 0, f"host bopslate {option}: exit code {result.returncode}: {result.stderr!r}")
    host_logs = logs(drive)
    host_wall = open(os.path.join(drive, "BOPSLATE.DAT"), "rb").read()

run = DosRun("door-calllog", build_dos, cycles="max")
try:
    run.program("KEYS", "BOPSLATE")
    prepare(run.drive)
    batch = ["SET vORTaLiX=C:\\BBS"]
    for number, (keys, option, _) in enumerate(CALLS, 1):
        batch += [f"KEYS {keys.replace(' ', '{Space}')}", f"BOPSLATE /N1 {option}"] + exit_code_ladder(f"EXIT{number}.TXT")
    seconds = run.run(batch)
    for number, (_, option, _) in enumerate(CALLS, 1):
        check(run.exit_code(f"EXIT{number}.TXT") == 0, f"BOPSLATE {option}: exit code {run.exit_code(f'EXIT{number}.TXT')}")
    check(run.get("BOPSLATE.DAT") == expected_wall, "the wall does not hold the three lines added")
    check(host_wall == expected_wall, "the host build left a different wall")
    dos_logs = logs(run.drive)
    check(not os.path.exists(os.path.join(run.drive, "NOWHERE")), "a folder was made for the log")
    for name, lines in EXPECTED.items():
        check(dos_logs[name] is not None, f"DOS: no {name}")
        check(lines_after_stamps(dos_logs[name], now) == lines, f"DOS {name}: {dos_logs[name]!r}")
        check(lines_after_stamps(host_logs[name], now) == lines, f"host {name}: {host_logs[name]!r}")
    print(f"ok: four calls logged on DOS as on the host, a log that cannot be made passed over ({seconds:.2f} s)")
finally:
    run.cleanup()
