#!/usr/bin/env python3
"""BOPSLATE.EXE /U with callers on DOSBox's emulated modem whose terminals speak UTF-8, in two
calls run side by side. Each caller answers Y, N and types, in UTF-8, accents, the wall's own
PÅVEN, box drawing, a shade and a Gamma (their last bytes 91h and 93h: XON and XOFF but for the
top bit), what CP437 lacks (a euro sign, an emoji) and a sequence broken off by the next key.

- add: Enter. Everything the door sent is UTF-8 (the seeded wall's PÅVEN and the echo of the
  line included), and the record holds the CP437 bytes, one "?" for each character CP437 lacks
  and one for the broken sequence.
- hang-up: the caller hangs up after the echo. Nothing stored, and the local screen that DOSBox
  leaves (the sysop's, in CP437) is byte for byte the host build's for the same call with /U.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import (AT_FIRST_QUESTION, ESC, SEED_WALL, Caller, DosRun, check, check_answered_call,  # noqa: E402
                       compare_screens, door_sys, exit_code_ladder, fail, host_door_call, screen_rows,
                       side_by_side, wall_record)

AT_LINE = ESC + b"68D" + ESC + b"0;37m"  # back from "John Doe" (8) + 60 to column 3
TYPED = ("J\u00fcrgen P\u00c5VEN \u2554\u2550\u2557\u2591\u0393 \u20ac\U0001F600 ".encode("utf-8")
         + b"\xc3!")                   # the last: a lead byte that "!" breaks off
STORED = b"J\x81rgen P\x8fVEN \xc9\xcd\xbb\xb0\xe2 ?? ?!"
ECHO = "J\u00fcrgen P\u00c5VEN \u2554\u2550\u2557\u2591\u0393 ?? ?!".encode("utf-8")
TO_THE_LINE = [(AT_FIRST_QUESTION, b"Y"), (b"Wanna be Anonymous?", b"N")]
ADD_STEPS = TO_THE_LINE + [(AT_LINE, TYPED + b"\r"), (ECHO, b""), (ESC + b"2J", b"")]
HANGUP_STEPS = TO_THE_LINE + [(AT_LINE, TYPED), (ECHO, b"")]
WALL_SHOWN = "K0000LER THAN P\u00c5VEN!? ;)".encode("utf-8")


def dos_call(name, steps):
    run = DosRun(name, build_dos, cycles="max", modem=True)
    run.program("PICKUP", "BOPSLATE", "SCRDUMP")
    run.put("BBS/NODE1/DOOR.SYS", door_sys("COM1:"))
    caller = Caller(run, steps)
    caller.start()
    run.run(["SET vORTaLiX=C:\\BBS", "PICKUP /R > PICKUP.LOG"] + exit_code_ladder("ANSWEXIT.TXT") +
            ["BOPSLATE /N1 /U"] + exit_code_ladder("EXIT.TXT") + ["SCRDUMP SCREEN.DAT", "PICKUP /H"])
    caller.join(10)
    return run, caller


build_dos, build_host = sys.argv[1], sys.argv[2]
results, host = side_by_side({"add": lambda: dos_call("door-utf8add", ADD_STEPS),
                               "hangup": lambda: dos_call("door-utf8cut", HANGUP_STEPS)},
                              lambda: host_door_call(build_host, HANGUP_STEPS, ("/N1", "/U")))

try:
    run, caller = results["add"]
    check_answered_call("add", run, caller)
    expected_wall = SEED_WALL + wall_record(STORED.decode("cp437"), "John Doe", "John Doe")
    got_wall = run.get("BOPSLATE.DAT")
    check(got_wall == expected_wall,
          f"add: the wall is not the seeds and the line in CP437: last record {got_wall[len(SEED_WALL):]!r}")

    # The door's part of the line: from its first control sequence (PICKUP's telnet offers before
    # it are no characters) to the hang-up, all of it UTF-8, and never a CP437 byte as it stands.
    door_bytes = caller.received[caller.received.find(ESC):]
    try:
        door_bytes.decode("utf-8")
    except UnicodeDecodeError as e:
        fail(f"add: the door sent a byte that is not UTF-8 at {e.start}: {door_bytes[max(0, e.start - 20):e.start + 20]!r}")
    check(WALL_SHOWN in door_bytes, f"add: the seeded wall's PÅVEN did not come as UTF-8: {door_bytes[:600]!r}")
    check(ECHO in door_bytes, "add: the typed line was not echoed in UTF-8")

    run2, caller2 = results["hangup"]
    check(caller2.error is None, f"hang-up: caller: {caller2.error}")
    check(run2.exit_code() == 0, f"hang-up: exit code {run2.exit_code()}, expected 0")
    check(run2.get("BOPSLATE.DAT") == SEED_WALL, "hang-up: the wall changed")
    dos_screen = run2.get("SCREEN.DAT")
    check(dos_screen is not None and STORED in b"".join(row.encode("cp437") for row in screen_rows(dos_screen)),
          "hang-up: the local screen does not show the line in CP437:\n" + "\n".join(screen_rows(dos_screen or b"")))
    rc, screen, wall, _ = host
    check(rc == 0, f"hang-up on the host: exit code {rc}")
    check(wall == SEED_WALL, "hang-up on the host: the wall changed")
    difference = compare_screens(dos_screen, screen)
    check(difference is None, "hang-up: DOSBox's screen differs from the host's:\n" + str(difference))
    print("ok: a UTF-8 caller on the modem with /U sees UTF-8 and stores CP437 "
          f"({len(door_bytes)} bytes from the door, all UTF-8); screens agree")
finally:
    for key in results:
        results[key][0].cleanup()
