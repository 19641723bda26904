#!/usr/bin/env python3
"""BOPSLATE.EXE on a local call (DOOR.SYS port COM0:), with the sysop's keys stuffed into the
BIOS keyboard buffer: Y, Y (anonymous), a line, Enter. The wall, DOOR.SYS and the local screen
DOSBox leaves are the same as the host build's for the same keys."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, compare_screens, door_sys, exit_code_ladder, wall_record  # noqa: E402


def local_door_sys():
    return door_sys(port="COM0:", rate="0", name="Sysop Local", minutes="45")


def without_line19(text):
    lines = text.split(b"\r\n")
    return lines[:18] + lines[19:], lines[18]


build_dos, build_host = sys.argv[1], sys.argv[2]
start_wall = b"".join(wall_record(f"line {n}", f"caller {n}", f"caller {n}") for n in range(1, 19))
expected_wall = start_wall[117:] + wall_record("Local line", "Anonymous!", "Sysop Local")

bopslate = os.path.join(build_host, "bopslate")
check(os.path.exists(bopslate), f"{bopslate} was not built")
with tempfile.TemporaryDirectory() as drive:
    os.makedirs(os.path.join(drive, "BBS", "NODE1"))
    with open(os.path.join(drive, "BBS", "NODE1", "DOOR.SYS"), "w", newline="") as f:
        f.write(local_door_sys())
    with open(os.path.join(drive, "BOPSLATE.DAT"), "wb") as f:
        f.write(start_wall)
    dump = os.path.join(drive, "screen.dat")
    result = subprocess.run([bopslate, "/N1"], input=b"yyLocal line\r", cwd=drive, timeout=30,
                            env=dict(os.environ, PCSIM_HEADLESS="1", PCSIM_SCREEN=dump, PCSIM_DRIVE_C=drive,
                                     vORTaLiX="C:\\BBS"),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, f"host bopslate exit code {result.returncode}: {result.stdout[-2000:]!r}")
    host_screen = open(dump, "rb").read()
    host_wall = open(os.path.join(drive, "BOPSLATE.DAT"), "rb").read()
    host_door_sys = open(os.path.join(drive, "BBS", "NODE1", "DOOR.SYS"), "rb").read()

run = DosRun("door-local", build_dos, cycles="max")
try:
    run.program("KEYS", "BOPSLATE", "SCRDUMP")
    run.put("BBS/NODE1/DOOR.SYS", local_door_sys())
    run.put("BOPSLATE.DAT", start_wall)
    seconds = run.run(["SET vORTaLiX=C:\\BBS", "KEYS yyLocal{Space}line{Enter}", "BOPSLATE /N1"] +
                      exit_code_ladder("EXIT.TXT") + ["SCRDUMP SCREEN.DAT"])
    check(run.exit_code() == 0, f"BOPSLATE exit code {run.exit_code()}, expected 0")
    check(run.get("BOPSLATE.DAT") == expected_wall, "the wall is not old lines 2 to 18 and the new one")
    check(host_wall == expected_wall, "the host build left a different wall")
    with open(os.path.join(run.drive, "BBS", "NODE1", "DOOR.SYS"), "rb") as f:
        dos_lines, dos_minutes = without_line19(f.read())
    host_lines, host_minutes = without_line19(host_door_sys)
    check(dos_lines == host_lines, "DOOR.SYS differs beyond line 19")
    check(dos_minutes in (b"45", b"44") and host_minutes in (b"45", b"44"),
          f"minutes left {dos_minutes!r} (DOS) and {host_minutes!r} (host)")
    difference = compare_screens(run.get("SCREEN.DAT"), host_screen)
    check(difference is None, "DOSBox's screen differs from the host's:\n" + str(difference))
    print(f"ok: local call rotated and added the line, files and screens agree ({seconds:.2f} s)")
finally:
    run.cleanup()
