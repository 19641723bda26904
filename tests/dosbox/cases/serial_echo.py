#!/usr/bin/env python3
"""The interrupt-driven serial driver on DOSBox's emulated modem: PICKUP /R takes the call, SERECHO
turns the 16550's FIFO on (as a BBS may leave it), opens COM1 at 1200 bps through the driver
and echoes; the caller's bytes come back whole and in
order at 1200 bps (half the 2400 that PICKUP /B:2400 left, so a divisor that did not take shows as
speed), the caller's hang-up drops DCD and ends SERECHO, and SERECHO's own check finds vector 0Ch
and the 8259 mask as they were (its exit code 42 says so; 90 to 94 name the check that failed)."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import Caller, DosRun, check, exit_code_ladder  # noqa: E402

RATE_BPS = 1200
BITS_PER_BYTE = 10  # start, 8 data, stop
GOOD_EXIT = 42
GREETING = b"SERECHO\r\n"
# Every byte value but XON/XOFF (flow control, never echoed), "+" (the modem's escape) and FFh
# (a telnet escape to some modems), twice over, then a short text to wait for.
PAYLOAD = bytes(b for b in range(256) if b not in (0x11, 0x13, 0x2B, 0xFF)) * 2 + b"<END>"


class TimedCaller(Caller):
    """A Caller that notes when each of its waits ended."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.ends = []

    def _read_until(self, sock, needle, deadline):
        found = super()._read_until(sock, needle, deadline)
        self.ends.append(time.monotonic())
        return found


build_dos = sys.argv[1]
run = DosRun("serecho", build_dos, cycles="max", modem=True)
try:
    run.program("PICKUP", "SERECHO")
    caller = TimedCaller(run, [(GREETING, PAYLOAD), (b"<END>", b"")])
    caller.start()
    seconds = run.run(["PICKUP /R /B:2400"] + exit_code_ladder("ANSWER.TXT")
                      + [f"SERECHO {RATE_BPS} {GOOD_EXIT} O"] + exit_code_ladder("EXIT.TXT"))
    caller.join(5)
    check(run.exit_code("ANSWER.TXT") == 0, f"PICKUP exit code {run.exit_code('ANSWER.TXT')}")
    check(caller.error is None, f"caller: {caller.error}")
    echoed = caller.received[caller.received.find(GREETING) + len(GREETING):]
    check(echoed == PAYLOAD, f"echo differs: sent {len(PAYLOAD)} bytes, got {len(echoed)}: {echoed[:80]!r}...")
    code = run.exit_code()
    check(code == GOOD_EXIT, f"SERECHO exit code {code}, expected {GOOD_EXIT}")

    # Sending and echoing overlap, so the round trip takes at least one pass of the payload
    # over the line; at 2400 bps it would take half that.
    least = len(PAYLOAD) * BITS_PER_BYTE / RATE_BPS
    took = caller.ends[1] - caller.ends[0]  # the last entry is the linger after the script
    check(took >= 0.85 * least, f"echo took {took:.2f} s, the line at {RATE_BPS} bps needs {least:.2f} s")
    print(f"ok: {len(PAYLOAD)} bytes echoed in {took:.2f} s (>= {least:.2f} s at {RATE_BPS} bps), "
          f"exit {code}, DOSBox {seconds:.2f} s")
finally:
    run.cleanup()
