#!/usr/bin/env python3
"""The serial driver's full ring on DOSBox's emulated 16550: SERECHO (F) reads nothing until
1024 bytes wait, so the 60 bytes the caller sends after them find the ring full and are dropped;
then the 1024 come back whole and in order, and a text sent afterwards is still received (the
handler read and discarded the dropped bytes, so the edge-triggered 8259 kept its interrupts
coming)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import Caller, DosRun, check, exit_code_ladder  # noqa: E402

RATE_BPS = 9600
RING_CAPACITY = 1024
GOOD_EXIT = 43
GREETING = b"SERECHO\r\n"
PLAIN = bytes(b for b in range(0x20, 0x7F) if b not in (0x23, 0x2B, 0x3C, 0x3E))  # no "#+<>"
KEPT = (PLAIN * 12)[:RING_CAPACITY - 5] + b"<FUL>"
DROPPED = b"#" * 60
AFTER = b"<AFTER>"

build_dos = sys.argv[1]
run = DosRun("serechof", build_dos, cycles="max", modem=True)
try:
    run.program("PICKUP", "SERECHO")
    caller = Caller(run, [(GREETING, KEPT + DROPPED), (b"<FUL>", AFTER), (AFTER, b"")])
    caller.start()
    seconds = run.run(["PICKUP /R /B:2400"] + exit_code_ladder("ANSWER.TXT")
                      + [f"SERECHO {RATE_BPS} {GOOD_EXIT} F"] + exit_code_ladder("EXIT.TXT"))
    caller.join(5)
    check(run.exit_code("ANSWER.TXT") == 0, f"PICKUP exit code {run.exit_code('ANSWER.TXT')}")
    echoed = caller.received[caller.received.find(GREETING) + len(GREETING):]
    check(caller.error is None, f"caller: {caller.error}; {len(echoed)} bytes came back")
    check(echoed == KEPT + AFTER,
          f"expected the 1024 kept bytes and {AFTER!r}; got {len(echoed)} bytes ending {echoed[-40:]!r}")
    code = run.exit_code()
    check(code == GOOD_EXIT, f"SERECHO exit code {code}, expected {GOOD_EXIT}")
    print(f"ok: 1024 kept, {len(DROPPED)} dropped, reception went on; DOSBox {seconds:.2f} s")
finally:
    run.cleanup()
