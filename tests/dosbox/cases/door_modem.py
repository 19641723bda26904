#!/usr/bin/env python3
"""BOPSLATE.EXE with a caller on DOSBox's emulated modem, in two calls run side by side:

- add: the caller answers Y, N, types a line and Enter. The new record is appended to the four
  seeds, DOOR.SYS line 19 holds the minutes left, the exit code is 0.
- hang-up: the caller hangs up in the middle of the line. Exit 0, nothing stored, DOOR.SYS as
  the BBS wrote it, and the local screen that DOSBox leaves (the wall, the dialog, the half
  line) is byte for byte the host build's for the same call.
- read only (/R): the wall and its closing rule, no question; exit 0, nothing stored, DOOR.SYS
  rewritten as after any call, and the local screen the host build's.

Both calls must leave COM1's interrupt vector (0Ch), the Ctrl-Break vector (1Bh), the 8259's
mask and COM1's IER and LCR as they were before the door: VECDUMP writes them before and after.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import (AT_FIRST_QUESTION, ESC, SEED_WALL, Caller, DosRun, check, check_answered_call,  # noqa: E402
                       compare_screens, door_sys, exit_code_ladder, host_door_call, side_by_side, wall_record)

AT_LINE = ESC + b"68D" + ESC + b"0;37m"  # back from "John Doe" (8) + 60 to column 3
HANGUP_STEPS = [(AT_FIRST_QUESTION, b"Y"), (b"Wanna be Anonymous?", b"N"), (AT_LINE, b"cut off mid"),
                (b"cut off mid", b"")]


def door_sys_left(run):
    with open(os.path.join(run.drive, "BBS", "NODE1", "DOOR.SYS"), "rb") as f:
        return f.read()


def dos_call(name, steps, options=""):
    run = DosRun(name, build_dos, cycles="max", modem=True)
    run.program("PICKUP", "BOPSLATE", "SCRDUMP", "VECDUMP")
    run.put("BBS/NODE1/DOOR.SYS", door_sys("COM1:"))
    caller = Caller(run, steps)
    caller.start()
    run.run(["SET vORTaLiX=C:\\BBS", "PICKUP /R > PICKUP.LOG"] + exit_code_ladder("ANSWEXIT.TXT") +
            ["VECDUMP VECBEFOR.DAT", "BOPSLATE /N1" + options] + exit_code_ladder("EXIT.TXT") +
            ["SCRDUMP SCREEN.DAT", "VECDUMP VECAFTER.DAT", "PICKUP /H"])  # the door's last bytes out, then hang up
    caller.join(10)
    return run, caller


def check_given_back(name, run):
    """The vectors, the 8259 mask and the UART registers VECDUMP saw before and after the door."""
    before, after = run.get("VECBEFOR.DAT"), run.get("VECAFTER.DAT")
    check(before is not None and len(before) == 11, f"{name}: VECDUMP wrote no file before the door")
    check(after is not None and len(after) == 11, f"{name}: VECDUMP wrote no file after the door")
    for what, at in (("INT 0Ch", slice(0, 4)), ("INT 1Bh", slice(4, 8)), ("8259 mask", slice(8, 9)),
                     ("COM1 IER", slice(9, 10)), ("COM1 LCR", slice(10, 11))):
        check(before[at] == after[at], f"{name}: {what} was {before[at].hex()} before the door, {after[at].hex()} after")


build_dos, build_host = sys.argv[1], sys.argv[2]
ADD_STEPS = [(AT_FIRST_QUESTION, b"Y"), (b"Wanna be Anonymous?", b"N"), (AT_LINE, b"Over the modem!\r"),
             (b"Over the modem!", b""), (ESC + b"2J" + ESC + b"H", b"")]
READ_ONLY_STEPS = [(b"Wempel!\r\n" + ESC + b"0;34m." + b"-" * 76 + b".\r\n", b"")]
results, host = side_by_side({"add": lambda: dos_call("door-add", ADD_STEPS),
                              "hangup": lambda: dos_call("door-hangup", HANGUP_STEPS),
                              "readonly": lambda: dos_call("door-readonly", READ_ONLY_STEPS, " /R")},
                             lambda: host_door_call(build_host, HANGUP_STEPS))

try:
    run, caller = results["add"]
    check_answered_call("add", run, caller)
    check(run.get("BOPSLATE.DAT") == SEED_WALL + wall_record("Over the modem!", "John Doe", "John Doe"),
          "add: the wall is not the seeds and the new line")
    line19 = door_sys_left(run).split(b"\r\n")[18]
    check(line19 in (b"60", b"59"), f"add: DOOR.SYS line 19 is {line19!r}")
    check_given_back("add", run)

    run2, caller2 = results["hangup"]
    check(caller2.error is None, f"hang-up: caller: {caller2.error}")
    check(run2.exit_code() == 0, f"hang-up: exit code {run2.exit_code()}, expected 0")
    check(run2.get("BOPSLATE.DAT") == SEED_WALL, "hang-up: the wall changed")
    check(door_sys_left(run2) == door_sys("COM1:").encode(), "hang-up: DOOR.SYS was rewritten")
    check_given_back("hang-up", run2)
    rc, screen, wall, _ = host
    check(rc == 0, f"hang-up on the host: exit code {rc}")
    check(wall == SEED_WALL, "hang-up on the host: the wall changed")
    difference = compare_screens(run2.get("SCREEN.DAT"), screen)
    check(difference is None, "hang-up: DOSBox's screen differs from the host's:\n" + str(difference))
    run3, caller3 = results["readonly"]
    check_answered_call("read only", run3, caller3)
    check(b"Wanna Add A Line?" not in caller3.received, "read only: the caller was asked for a line")
    check(run3.get("BOPSLATE.DAT") == SEED_WALL, "read only: the wall changed")
    check(door_sys_left(run3).split(b"\r\n")[18] in (b"60", b"59"), "read only: DOOR.SYS was not rewritten")
    check_given_back("read only", run3)
    rc3, screen3, _, _ = host_door_call(build_host, READ_ONLY_STEPS, args=("/N1", "/R"))
    check(rc3 == 0, f"read only on the host: exit code {rc3}")
    difference = compare_screens(run3.get("SCREEN.DAT"), screen3)
    check(difference is None, "read only: DOSBox's screen differs from the host's:\n" + str(difference))
    print("ok: line added over the modem with the minutes written back; hang-up stores nothing, "
          "and the screens agree; read only shows the wall alone")
finally:
    for key in results:
        results[key][0].cleanup()
