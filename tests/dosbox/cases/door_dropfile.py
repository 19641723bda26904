#!/usr/bin/env python3
"""BOPSLATE.EXE on drop files that real BBSes write, in one DOSBox session:

- node 1: a DOOR.SYS of 300 lines of 250 characters (75 KB) with BBS notes after a Ctrl-Z.
  The door reads it (only the lines it reads are held, so memory does not limit it), stores
  the line and rewrites DOOR.SYS through DOOR.TMP: line 19 changed, every other byte as it was.
- node 2: a DOOR.SYS with LF line ends (a Linux tool's) and 40000 minutes: read line by line,
  the call is not ended at the first wait, and line 19 comes back as 40000 less the call's
  minutes (an unlimited account stays unlimited), with its LF.

Both stores go through the region lock, which DOSBox 0.74 answers with 1 (no SHARE): the door
goes on without it.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import SEED_WALL, DosRun, check, door_sys_lines, exit_code_ladder, wall_record  # noqa: E402


def lines_of(name, minutes):
    """A local call's DOOR.SYS lines."""
    return door_sys_lines(port="COM0:", rate="0", name=name, minutes=minutes)


long_lines = lines_of("Long Lines", "45") + [f"extra {n}" for n in range(53, 301)]
read_by_the_door = (0, 4, 9, 18, 40)
long_lines = [line if n in read_by_the_door else line + "." * (250 - len(line)) for n, line in enumerate(long_lines)]
tail = b"\x1aBBS notes\r\nkept as they are\r\n"
node1 = "".join(line + "\r\n" for line in long_lines).encode("cp437") + tail
node2_lines = lines_of("Linux Tool", "40000")
node2 = "".join(line + "\n" for line in node2_lines).encode("cp437")


def with_line19(lines, value, end):
    changed = list(lines)
    changed[18] = value
    return "".join(line + end for line in changed).encode("cp437")


build_dos = sys.argv[1]
run = DosRun("door-dropfile", build_dos, cycles="max")
try:
    run.program("KEYS", "BOPSLATE")
    run.put("BBS/NODE1/DOOR.SYS", node1)
    run.put("BBS/NODE2/DOOR.SYS", node2)
    seconds = run.run(["SET vORTaLiX=C:\\BBS", "KEYS ynLong{Space}one{Enter}", "BOPSLATE /N1"] +
                      exit_code_ladder("EXIT1.TXT") +
                      ["KEYS ynLF{Space}only{Enter}", "BOPSLATE /N2"] + exit_code_ladder("EXIT2.TXT"))
    check(run.exit_code("EXIT1.TXT") == 0, f"node 1: exit code {run.exit_code('EXIT1.TXT')}, expected 0")
    check(run.exit_code("EXIT2.TXT") == 0, f"node 2: exit code {run.exit_code('EXIT2.TXT')}, expected 0")
    wall = run.get("BOPSLATE.DAT")
    check(wall == SEED_WALL + wall_record("Long one", "Long Lines", "Long Lines") +
          wall_record("LF only", "Linux Tool", "Linux Tool"), "the wall is not the seeds and both new lines")
    with open(os.path.join(run.drive, "BBS", "NODE1", "DOOR.SYS"), "rb") as f:
        back1 = f.read()
    check(back1 in (with_line19(long_lines, "45", "\r\n") + tail, with_line19(long_lines, "44", "\r\n") + tail),
          f"node 1: DOOR.SYS is not the BBS's with line 19 rewritten ({len(back1)} bytes, {len(node1)} before)")
    with open(os.path.join(run.drive, "BBS", "NODE2", "DOOR.SYS"), "rb") as f:
        back2 = f.read()
    check(back2 in (with_line19(node2_lines, "40000", "\n"), with_line19(node2_lines, "39999", "\n")),
          f"node 2: DOOR.SYS line 19 and line ends: {back2[:200]!r}")
    for node in (1, 2):
        check(not os.path.exists(os.path.join(run.drive, "BBS", f"NODE{node}", "DOOR.TMP")),
              f"node {node}: DOOR.TMP was left behind")
    print(f"ok: 75 KB DOOR.SYS and an LF-only one read, stored and rewritten ({seconds:.2f} s)")
finally:
    run.cleanup()
