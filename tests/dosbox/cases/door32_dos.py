#!/usr/bin/env python3
"""BOPSLATE.EXE with DOOR32.SYS, in two DOSBox sessions side by side:

- modem: DOOR32.SYS of comm type 1 on COM1, named with /D: a caller on DOSBox's emulated modem
  (answered by PICKUP) sees the wall and adds a line under the handle of line 7; exit 0, and
  DOOR32.SYS is byte for byte as the BBS wrote it (the minutes are not written back).
- local: DOOR32.SYS of comm type 2 ends with the fatal screen and its message (a DOS program
  has no sockets), exit 99; the node's DOOR32.SYS is read where its DOOR.SYS is missing (a local
  call, a line typed at the keyboard, exit 0); and a missing node is named as the sysop wrote
  vORTaLiX.
"""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import (AT_FIRST_QUESTION, ESC, Caller, DosRun, check, exit_code_ladder, screen_rows,  # noqa: E402
                       wall_record)

SEEDS = 4


def door32(comm_type, port_or_handle, handle_name="Jane"):
    lines = [str(comm_type), str(port_or_handle), "38400", "Demo BBS", "42", "Jane Caller", handle_name,
             "100", "45", "1", "1"]
    return "".join(line + "\r\n" for line in lines)


build_dos = sys.argv[1]
results = {}


def modem_session():
    run = DosRun("door32-modem", build_dos, cycles="max", modem=True)
    run.program("PICKUP", "BOPSLATE")
    run.put("DROP/DOOR32.SYS", door32(1, 1))
    caller = Caller(run, [(AT_FIRST_QUESTION, b"Y"), (b"Wanna be Anonymous?", b"N"),
                          (b"Jane", b"From DOOR32.SYS\r"), (ESC + b"2J" + ESC + b"H", b"")])
    caller.start()
    run.run(["PICKUP /R > PICKUP.LOG"] + exit_code_ladder("ANSWEXIT.TXT") +
            ["BOPSLATE /D:C:\\DROP\\DOOR32.SYS"] + exit_code_ladder("EXIT.TXT") + ["PICKUP /H"])
    caller.join(10)
    results["modem"] = (run, caller)


def local_session():
    run = DosRun("door32-local", build_dos, cycles="max")
    run.program("BOPSLATE", "KEYS", "SCRDUMP")
    run.put("DROP/DOOR32.SYS", door32(2, 5))
    run.put("BBS/NODE2/DOOR32.SYS", door32(0, 0, "Local Sysop"))
    run.run(["cls", "BOPSLATE -d C:\\DROP\\DOOR32.SYS"] + exit_code_ladder("SOCKET.RC") + ["SCRDUMP SOCKET.SCR",
             "SET vORTaLiX=c:\\bbs", "cls", "KEYS y n h i {Enter}", "BOPSLATE /N2"] + exit_code_ladder("NODE2.RC") +
            ["cls", "BOPSLATE /N9"] + exit_code_ladder("NODE9.RC") + ["SCRDUMP NODE9.SCR"])
    results["local"] = run


threads = [threading.Thread(target=modem_session), threading.Thread(target=local_session)]
for t in threads:
    t.start()
for t in threads:
    t.join()

try:
    run, caller = results["modem"]
    check(caller.error is None, f"modem: caller: {caller.error}")
    check(run.exit_code("ANSWEXIT.TXT") == 0, "modem: PICKUP did not answer the call")
    check(run.exit_code() == 0, f"modem: exit code {run.exit_code()}")
    wall = run.get("BOPSLATE.DAT") or b""
    check(len(wall) == (SEEDS + 1) * 117 and wall[-117:] == wall_record("From DOOR32.SYS", "Jane", "Jane"),
          f"modem: the wall's last record is {wall[-117:]!r}")
    with open(os.path.join(run.drive, "DROP", "DOOR32.SYS"), "rb") as f:
        check(f.read() == door32(1, 1).encode(), "modem: DOOR32.SYS was rewritten")

    local = results["local"]
    check(local.exit_code("SOCKET.RC") == 99, f"comm type 2: exit code {local.exit_code('SOCKET.RC')}")
    rows = [r.rstrip() for r in screen_rows(local.get("SOCKET.SCR"))]
    check(rows[0].startswith("-GURU-MEDiTATiON") and
          rows[1] == "No sockets in DOS: DOOR32.SYS comm type 2 needs the Linux door.", f"comm type 2: {rows[:2]}")
    check(local.exit_code("NODE2.RC") == 0, f"the node's DOOR32.SYS: exit code {local.exit_code('NODE2.RC')}")
    wall = local.get("BOPSLATE.DAT") or b""
    check(wall[-117:] == wall_record("hi", "Local Sysop", "Local Sysop"),
          f"the node's DOOR32.SYS: the wall's last record is {wall[-117:]!r}")
    check(local.exit_code("NODE9.RC") == 99, f"no node 9: exit code {local.exit_code('NODE9.RC')}")
    rows = [r.rstrip() for r in screen_rows(local.get("NODE9.SCR"))]
    check(rows[1] == "Can't read: c:\\bbs\\NODE9\\DOOR.SYS", f"no node 9: {rows[:2]}")
    print("ok: DOOR32.SYS comm type 1 on the modem, not rewritten; comm type 2 fatal; the node's "
          "DOOR32.SYS; paths as written")
finally:
    results["modem"][0].cleanup()
    results["local"].cleanup()
