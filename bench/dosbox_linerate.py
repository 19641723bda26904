#!/usr/bin/env python3
"""dosbox_linerate.py — the DOS door's full wall screen against the line rate, in emulated time.

DOSBox 0.74 with cycles=fixed 20000 and core=normal, so emulated time is an instruction count
in effect and repeats run after run. A caller on the emulated modem (a TCP connection on
127.0.0.1) is answered by PICKUP.EXE; STAMPRUN.EXE then runs BOPSLATE.EXE and stamps each of
its DOS calls with the 8254's counter and the BIOS tick count (0.84 us steps). The screen is
timed from the door's last DOS call before it (finding BOPSLATE.DAT) to its first idle call
(INT 28h, the wait for the first key), which comes once the last byte is in the UART; one
character time is added for that byte to leave. The bytes are what the caller received up to
the cursor move and colour of the first question; on the wire each takes 10 bits (8N1).

    bench/dosbox_linerate.py DOS_BUILD [--smoke]
prints one row per rate (38400 and 115200, run side by side); --smoke runs 115200 alone and
only checks that the figures came.
"""
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "dosbox"))
from dosboxrun import Caller, DosRun, check, door_sys, wall_record  # noqa: E402

PIT_HERTZ = 1193182          # the 8254's input clock
PIT_COUNTS_PER_TICK = 65536  # one BIOS tick, 18.2 a second
BITS_PER_BYTE = 10           # start, 8 data, stop
WALL_LINES = 18
IDLE_TAG, FIND_FIRST_TAG = 0xFE, 0x4E
ESC = b"\x1b["
AT_FIRST_QUESTION = ESC + b"2A" + ESC + b"20C" + ESC + b"0;32m"  # the door's last bytes before its first wait


# A full wall of lines of typical length, a few of them with colour codes.
WALL = b"".join(wall_record((f"~{i % 3 + 1}" if i % 4 == 0 else "") + f"Line {i + 1}: the callers' graffiti, long enough to fill",
                       f"Caller {i + 1}", f"Caller {i + 1}") for i in range(WALL_LINES))


def stamps(text):
    """(tag, microseconds) per stamped DOS call, in order."""
    out = []
    for line in text.decode("ascii").splitlines():
        parts = line.split()
        if len(parts) != 4:
            continue
        tag, irr, count, ticks = int(parts[0], 16), int(parts[1], 16), int(parts[2], 16), int(parts[3], 16)
        into_tick = (PIT_COUNTS_PER_TICK - count) % PIT_COUNTS_PER_TICK
        if irr & 1 and into_tick < PIT_COUNTS_PER_TICK // 2:
            ticks += 1  # the counter wrapped; its tick waits behind our stub's closed interrupts
        out.append((tag, (ticks * PIT_COUNTS_PER_TICK + into_tick) * 1e6 / PIT_HERTZ))
    return out


def measure(build_dos, rate, result):
    run = DosRun(f"linerate{rate}", build_dos, cycles="fixed 20000", modem=True)
    try:
        run.program("PICKUP", "BOPSLATE", "STAMPRUN")
        run.put("BBS/NODE1/DOOR.SYS", door_sys(rate=rate))
        run.put("BOPSLATE.DAT", WALL)
        caller = Caller(run, [(AT_FIRST_QUESTION, b"N")], linger_seconds=0.2)
        caller.start()
        run.run(["SET vORTaLiX=C:\\BBS", "PICKUP /R", "STAMPRUN STAMPS.TXT BOPSLATE.EXE /N1"])
        caller.join(10)
        check(caller.error is None, f"{rate}: caller: {caller.error}")
        text = run.get("STAMPS.TXT")
        check(text is not None, f"{rate}: STAMPRUN wrote no stamps")
        check(b"exit 00" in text, f"{rate}: the door did not end with 0:\n{text.decode()}")
        calls = stamps(text)
        idle = next(i for i, (tag, _) in enumerate(calls) if tag == IDLE_TAG)
        start = max(i for i, (tag, _) in enumerate(calls[:idle]) if tag == FIND_FIRST_TAG)
        screen = caller.received[:caller.received.find(AT_FIRST_QUESTION) + len(AT_FIRST_QUESTION)]
        check(screen.startswith(ESC + b"2J"), f"{rate}: the screen does not start with a clear")
        check(screen.count(b"\r\n") == WALL_LINES + 6, f"{rate}: not {WALL_LINES} wall lines and the box")
        char_us = BITS_PER_BYTE * 1e6 / rate
        door_us = calls[idle][1] - calls[start][1] + char_us
        wire_us = len(screen) * char_us
        result[rate] = (len(screen), door_us, wire_us)
    finally:
        run.cleanup()


def main():
    build_dos = sys.argv[1]
    smoke = "--smoke" in sys.argv[2:]
    rates = [115200] if smoke else [38400, 115200]
    result = {}
    threads = [threading.Thread(target=measure, args=(build_dos, r, result)) for r in rates]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(all(r in result for r in rates), "a measurement failed (see above)")
    if smoke:
        print("ok: DOSBox line-rate measurement ran")
        return
    print("%-8s %7s %12s %12s %12s" % ("bps", "bytes", "door ms", "wire ms", "of line rate"))
    for r in rates:
        n, door_us, wire_us = result[r]
        print("%-8d %7d %12.2f %12.2f %11.1f%%" % (r, n, door_us / 1000, wire_us / 1000, 100 * wire_us / door_us))


if __name__ == "__main__":
    main()
