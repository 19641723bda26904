#!/usr/bin/env python3
"""The DOS build with odd input, in DOSBox sessions side by side:

- ANONVIEW on a damaged wall of 65,538 records reads to the end and counts the anonymous lines
  past record 65,535 too ("Found 4", not 3); the wall is unchanged.
- DOOR32.SYS whose comm type line is no clean number ("x", a number past 32 bits) ends with the
  fatal screen quoting the line, exit 99; one with a byte-order mark and blanks around "0" is a
  local call.
- DOOR.SYS with a caller's name holding ESC[2J and BEL, and 99999 minutes (an unlimited
  account): the stored name has spaces where the control bytes were, and line 19 comes back as
  99999 less the call's minutes, not 32767.
"""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, door_sys, exit_code_ladder, screen_rows, wall_record  # noqa: E402

build_dos = sys.argv[1]
results = {}
RECORDS = 65538
ANONYMOUS = (1, 2, 65535, 65537)


def door32(comm_type):
    lines = [comm_type, "0", "38400", "Demo BBS", "42", "Jane Caller", "Jane", "100", "45", "1", "1"]
    return "".join(line + "\r\n" for line in lines)


def big_wall():
    plain = wall_record("x", "Somebody", "Somebody")
    records = [plain] * RECORDS
    for n in ANONYMOUS:
        records[n - 1] = wall_record(f"secret {n}", "Anonymous!", f"author {n}")
    return b"".join(records)


def anonview_session():
    run = DosRun("odd-anonview", build_dos, cycles="max")
    run.program("ANONVIEW", "SCRDUMP")
    wall = big_wall()
    run.put("BOPSLATE.DAT", wall)
    run.run(["ANONVIEW"] + exit_code_ladder("EXIT.TXT") + ["SCRDUMP SCREEN.DAT"])
    results["anonview"] = (run, wall)


def door32_session():
    run = DosRun("odd-door32", build_dos, cycles="max")
    run.program("BOPSLATE", "KEYS", "SCRDUMP")
    run.put("X/DOOR32.SYS", door32("x"))
    run.put("BIG/DOOR32.SYS", door32("4294967298"))
    run.put("BOM/DOOR32.SYS", door32("\ufeff 0 ").encode("utf-8"))
    run.run(["cls", "BOPSLATE /D:C:\\X\\DOOR32.SYS"] + exit_code_ladder("X.RC") + ["SCRDUMP X.SCR", "cls",
             "BOPSLATE /D:C:\\BIG\\DOOR32.SYS"] + exit_code_ladder("BIG.RC") + ["SCRDUMP BIG.SCR", "cls",
             "KEYS y n m a r k {Enter}", "BOPSLATE /D:C:\\BOM\\DOOR32.SYS"] + exit_code_ladder("BOM.RC"))
    results["door32"] = run


def doorsys_session():
    run = DosRun("odd-doorsys", build_dos, cycles="max")
    run.program("BOPSLATE", "KEYS")
    run.put("BBS/NODE1/DOOR.SYS", door_sys("COM0:", "0", "Evil\x1b[2J\x07Guy", "99999"))
    run.run(["SET vORTaLiX=c:\\bbs", "KEYS y n h i {Enter}", "BOPSLATE /N1"] + exit_code_ladder("EXIT.TXT"))
    results["doorsys"] = run


threads = [threading.Thread(target=f) for f in (anonview_session, door32_session, doorsys_session)]
for t in threads:
    t.start()
for t in threads:
    t.join()

try:
    run, wall = results["anonview"]
    check(run.exit_code() == 0, f"ANONVIEW: exit code {run.exit_code()}")
    rows = [r.rstrip() for r in screen_rows(run.get("SCREEN.DAT"))]
    listed = [r for r in rows if r.startswith("secret ")]
    check([r.split()[1] for r in listed] == [str(n) for n in ANONYMOUS], f"ANONVIEW listed {listed}")
    check("Found 4 anonymous statement(s)!" in rows, f"ANONVIEW: {rows[12:20]}")
    check(run.get("BOPSLATE.DAT") == wall, "ANONVIEW changed the wall")

    run = results["door32"]
    for name, text in (("X", "x"), ("BIG", "4294967298")):
        check(run.exit_code(f"{name}.RC") == 99, f"comm type {text}: exit code {run.exit_code(name + '.RC')}")
        rows = [r.rstrip() for r in screen_rows(run.get(f"{name}.SCR"))]
        check(rows[0].startswith("-GURU-MEDiTATiON") and rows[1] == f'Can\'t use comm type: "{text}" (DOOR32.SYS line 1)',
              f"comm type {text}: {rows[:2]}")
    check(run.exit_code("BOM.RC") == 0, f"a byte-order mark before 0: exit code {run.exit_code('BOM.RC')}")
    stored = run.get("BOPSLATE.DAT") or b""
    check(stored[-117:] == wall_record("mark", "Jane", "Jane"), f"a byte-order mark before 0: {stored[-117:]!r}")

    run = results["doorsys"]
    check(run.exit_code() == 0, f"DOOR.SYS: exit code {run.exit_code()}")
    stored = run.get("BOPSLATE.DAT") or b""
    check(stored[-117:] == wall_record("hi", "Evil [2J Guy", "Evil [2J Guy"), f"the stored name: {stored[-117:]!r}")
    with open(os.path.join(run.drive, "BBS", "NODE1", "DOOR.SYS"), "rb") as f:
        line19 = f.read().split(b"\r\n")[18]
    check(line19 in (b"99999", b"99998"), f"line 19 came back as {line19!r}")
    print("ok: ANONVIEW past 65,535 records; damaged DOOR32.SYS comm types; control bytes in a name; 99999 minutes kept")
finally:
    for value in results.values():
        (value[0] if isinstance(value, tuple) else value).cleanup()
