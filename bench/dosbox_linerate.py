#!/usr/bin/env python3
"""dosbox_linerate.py — the DOS door's full wall screen against the line rate, in emulated time.

DOSBox 0.74 with cycles=fixed N (20000 unless --cycles says otherwise: 2000 and 1000 stand for
slower PCs) and core=normal, so emulated time is an instruction count in effect and repeats
run after run. A caller on the emulated modem (a TCP connection on
127.0.0.1) is answered by PICKUP.EXE; STAMPRUN.EXE then runs BOPSLATE.EXE and stamps each of
its DOS calls with the 8254's counter and the BIOS tick count (0.84 us steps). The screen is
timed from the door's last DOS call before it (finding BOPSLATE.DAT) to its first idle call
(INT 28h, the wait for the first key), which comes once the last byte is in the UART; one
character time is added for that byte to leave. The bytes are what the caller received up to
the cursor move and colour of the first question; on the wire each takes 10 bits (8N1).

    bench/dosbox_linerate.py DOS_BUILD [--cycles N] [--rates R,R...] [--local] [--repeat N] [--smoke]
prints one row per rate (38400 and 115200 unless --rates says otherwise, run side by side);
--local adds a row for a local call (no serial line: the time the door takes to draw the wall
on the local screen alone, timed the same way); --smoke runs 115200 alone and only checks that
the figures came. --repeat N runs each measurement N times and prints the median with the
lowest and highest (with fixed cycles they agree: the spread shows that they do).
"""
import argparse
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "dosbox"))
from dosboxrun import AT_FIRST_QUESTION, ESC, Caller, DosRun, check, door_sys, wall_record  # noqa: E402

PIT_HERTZ = 1193182          # the 8254's input clock
PIT_COUNTS_PER_TICK = 65536  # one BIOS tick, 18.2 a second
BITS_PER_BYTE = 10           # start, 8 data, stop
WALL_LINES = 18
IDLE_TAG, FIND_FIRST_TAG = 0xFE, 0x4E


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


def screen_microseconds(run, label):
    """The door's time from its search for BOPSLATE.DAT to its first idle call."""
    text = run.get("STAMPS.TXT")
    check(text is not None, f"{label}: STAMPRUN wrote no stamps")
    check(b"exit 00" in text, f"{label}: the door did not end with 0:\n{text.decode()}")
    calls = stamps(text)
    idle = next(i for i, (tag, _) in enumerate(calls) if tag == IDLE_TAG)
    start = max(i for i, (tag, _) in enumerate(calls[:idle]) if tag == FIND_FIRST_TAG)
    return calls[idle][1] - calls[start][1]


def measure_local(build_dos, cycles, result):
    """A local call: the wall drawn on the local screen only; the key N ends the door."""
    run = DosRun("linerate-local", build_dos, cycles=f"fixed {cycles}")
    try:
        run.program("KEYS", "BOPSLATE", "STAMPRUN")
        run.put("BBS/NODE1/DOOR.SYS", door_sys(port="COM0:", rate="0"))
        run.put("BOPSLATE.DAT", WALL)
        run.run(["SET vORTaLiX=C:\\BBS", "KEYS N", "STAMPRUN STAMPS.TXT BOPSLATE.EXE /N1"])
        result.setdefault("local", []).append((None, screen_microseconds(run, "local"), None))
    finally:
        run.cleanup()


def measure(build_dos, rate, cycles, result):
    run = DosRun(f"linerate{rate}", build_dos, cycles=f"fixed {cycles}", modem=True)
    try:
        run.program("PICKUP", "BOPSLATE", "STAMPRUN")
        run.put("BBS/NODE1/DOOR.SYS", door_sys(rate=rate))
        run.put("BOPSLATE.DAT", WALL)
        caller = Caller(run, [(AT_FIRST_QUESTION, b"N")], linger_seconds=0.2)
        caller.start()
        run.run(["SET vORTaLiX=C:\\BBS", "PICKUP /R", "STAMPRUN STAMPS.TXT BOPSLATE.EXE /N1"])
        caller.join(10)
        check(caller.error is None, f"{rate}: caller: {caller.error}")
        screen_us = screen_microseconds(run, str(rate))
        screen = caller.received[:caller.received.find(AT_FIRST_QUESTION) + len(AT_FIRST_QUESTION)]
        check(screen.startswith(ESC + b"2J"), f"{rate}: the screen does not start with a clear")
        check(screen.count(b"\r\n") == WALL_LINES + 6, f"{rate}: not {WALL_LINES} wall lines and the box")
        char_us = BITS_PER_BYTE * 1e6 / rate
        door_us = screen_us + char_us
        wire_us = len(screen) * char_us
        result.setdefault(rate, []).append((len(screen), door_us, wire_us))
    finally:
        run.cleanup()


def main():
    parser = argparse.ArgumentParser(description="The DOS door's wall screen in DOSBox against the line rate.")
    parser.add_argument("build_dos")
    parser.add_argument("--cycles", type=int, default=20000, help="DOSBox cycles=fixed N (default 20000)")
    parser.add_argument("--rates", default="38400,115200", help="line rates, comma-separated")
    parser.add_argument("--local", action="store_true", help="also time a local call (no line)")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each measurement")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    rates = [115200] if args.smoke else [int(r) for r in args.rates.split(",") if r]
    result = {}
    def repeated(target, *target_args):
        for _ in range(args.repeat):
            target(*target_args)
    threads = [threading.Thread(target=repeated, args=(measure, args.build_dos, r, args.cycles, result)) for r in rates]
    if args.local:
        threads.append(threading.Thread(target=repeated, args=(measure_local, args.build_dos, args.cycles, result)))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(all(len(result.get(r, [])) == args.repeat for r in rates + (["local"] if args.local else [])),
          "a measurement failed (see above)")
    if args.smoke:
        print("ok: DOSBox line-rate measurement ran")
        return
    def spread(values, form):
        return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values), max(values))
    print("%-8s %7s %-24s %10s %-24s   cycles=fixed %d, %d run(s) each" %
          ("bps", "bytes", "door ms", "wire ms", "of line rate", args.cycles, args.repeat))
    for r in rates:
        n, wire_us = result[r][0][0], result[r][0][2]
        door = [d / 1000 for _, d, _ in result[r]]
        share = [100 * w / d for _, d, w in result[r]]
        print("%-8d %7d %-24s %10.2f %-24s" % (r, n, spread(door, "%.2f"), wire_us / 1000, spread(share, "%.1f") + " %"))
    if args.local:
        print("%-8s %7s %-24s" % ("local", "", spread([d / 1000 for _, d, _ in result["local"]], "%.2f")))


if __name__ == "__main__":
    main()
