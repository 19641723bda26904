#!/usr/bin/env python3
"""PICKUP's telnet negotiation on DOSBox's modem, byte for byte, with scripted callers (the real
clients are in pickup_node.py), each in its own DOSBox, all at once. PICKUP answers, then
POLLECHO greets the caller and echoes what comes, so any byte of the negotiation that PICKUP
left unread would come back after the greeting.

- full: a client that raises everything a telnet client raises on port 23 (TTYPE, NAWS, STATUS,
  a NAWS subnegotiation with a doubled 255 inside, its own WILL ECHO, NOP, IAC IAC, an early
  key) and answers PICKUP's offers: PICKUP asks the terminal type it offered (SB TTYPE SEND),
  refuses each other option once, in order, with the right verb, and sends nothing else; the
  client never names its terminal, so after two seconds the line is CP437;
- named: clients that name their terminal (IS xterm-256color, ANSI-BBS, vt100, ...) or refuse
  the option: /V writes the batch file that hands the door /U for UTF-8 terminals only;
- silent: a raw caller that answers nothing: PICKUP gives up on telnet after a few seconds and
  the call goes on;
- gone: a caller that hangs up in the middle of the negotiation: PICKUP goes back to waiting
  and answers the next call.
"""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import Caller, DosRun, check, exit_code_ladder  # noqa: E402

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
ECHO, SGA, STATUS, TTYPE, NAWS = 1, 3, 5, 24, 31


def telnet(*codes):
    return bytes(codes)


OFFERS = telnet(IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, DO, TTYPE)
ASK_TYPE = telnet(IAC, SB, TTYPE, 1, IAC, SE)
ANSWERS = telnet(IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA)
CLIENT = (telnet(IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, DO, STATUS)
          + telnet(IAC, SB, NAWS, 0, 255, 255, 0, 24, IAC, SE)           # 255 columns: doubled inside
          + telnet(IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA)          # the answers to the offers
          + telnet(IAC, WILL, ECHO, IAC, NOP, IAC, IAC) + b"x")          # its own echo, a NOP, a 255, a key
REFUSALS = ASK_TYPE + telnet(IAC, DONT, NAWS, IAC, WONT, STATUS, IAC, DONT, ECHO)
GREETING = b"echo ready\r\n"
# (how the client answers DO TTYPE, the name it gives when asked, the batch file /V writes)
TYPES = [
    ("xterm", b"xterm-256color", b"set CHARSET=/U\r\n"),
    ("bbs", b"ANSI-BBS", b"set CHARSET=\r\n"),
    ("vt", b"VT100", b"set CHARSET=/U\r\n"),
    ("unknown", b"UNKNOWN", b"set CHARSET=\r\n"),
    ("refused", None, b"set CHARSET=\r\n"),
]


def naming(name):
    """A client that answers the offers and DO TTYPE; asked, it names its terminal."""
    if name is None:
        return [(OFFERS, ANSWERS + telnet(IAC, WONT, TTYPE)), (GREETING, b"k\r"), (b"k\r", b"")]
    return [(OFFERS, ANSWERS + telnet(IAC, WILL, TTYPE)), (ASK_TYPE, telnet(IAC, SB, TTYPE, 0) + name + telnet(IAC, SE)),
            (GREETING, b"k\r"), (b"k\r", b"")]



build_dos = sys.argv[1]
results = {}
plans = {
    "full": lambda run: [Caller(run, [(OFFERS, CLIENT[:20]), (b"", CLIENT[20:]), (GREETING, b"after\r"), (b"after\r", b"")])],
    "silent": lambda run: [Caller(run, [(GREETING, b"plain\r"), (b"plain\r", b"")])],
    "gone": lambda run: [Caller(run, [(OFFERS, b"")], linger_seconds=0),
                         Caller(run, [(GREETING, b"again\r"), (b"again\r", b"")])],
}
for label, name, _ in TYPES:
    plans[label] = (lambda name: lambda run: [Caller(run, naming(name))])(name)


def start(name):
    """PICKUP, then POLLECHO, with the plan's callers calling one after the other."""
    run = DosRun(f"pickuptel{name}", build_dos, cycles="max", modem=True)
    run.program("PICKUP", "POLLECHO")
    callers = plans[name](run)

    def play():
        for caller in callers:
            caller.start()
            caller.join(40)

    player = threading.Thread(target=play)
    player.start()
    run.run(["PICKUP /W:40 /V:LINE.BAT > PICKUP.LOG"] + exit_code_ladder("PICKEXIT.TXT") + ["POLLECHO"])
    player.join(5)
    results[name] = (run, callers)


threads = [threading.Thread(target=start, args=(name,)) for name in plans]
for t in threads:
    t.start()
for t in threads:
    t.join()
try:
    check(len(results) == len(plans), "a DOSBox run did not finish")

    def said(run):
        return (run.get("PICKUP.LOG") or b"").decode("ascii", "replace")

    run, (caller,) = results["full"]
    check(caller.error is None, f"full: caller: {caller.error}")
    check(run.exit_code("PICKEXIT.TXT") == 0, f"full: PICKUP exit code {run.exit_code('PICKEXIT.TXT')}")
    before, _, after = caller.received.partition(GREETING)
    check(before == OFFERS + REFUSALS, f"full: PICKUP sent {before!r}, expected {OFFERS + REFUSALS!r}")
    check(after == b"after\r", f"full: after the greeting came {after!r}: negotiation bytes left for the door?")
    check("character mode" in said(run) and "terminal not named: CP437" in said(run), f"full: {said(run)!r}")
    check(run.get("LINE.BAT") == b"set CHARSET=\r\n", f"full: LINE.BAT holds {run.get('LINE.BAT')!r}")

    for label, name, line_file in TYPES:
        run, (caller,) = results[label]
        check(caller.error is None, f"{label}: caller: {caller.error}")
        check(run.exit_code("PICKEXIT.TXT") == 0, f"{label}: PICKUP exit code {run.exit_code('PICKEXIT.TXT')}")
        check(run.get("LINE.BAT") == line_file, f"{label}: LINE.BAT holds {run.get('LINE.BAT')!r}, expected {line_file!r}")
        check(caller.received.endswith(GREETING + b"k\r"), f"{label}: negotiation bytes left for the door? {caller.received!r}")
        if name:
            check(f"terminal {name.decode()}" in said(run), f"{label}: the terminal type is not in {said(run)!r}")

    run, (caller,) = results["silent"]
    check(caller.error is None, f"silent: caller: {caller.error}")
    check(run.exit_code("PICKEXIT.TXT") == 0, f"silent: PICKUP exit code {run.exit_code('PICKEXIT.TXT')}")
    check(caller.received == OFFERS + GREETING + b"plain\r", f"silent: got {caller.received!r}")
    check("no telnet replies" in said(run), f"silent: {said(run)!r}")

    run, (first, second) = results["gone"]
    check(first.error is None and second.error is None, f"gone: callers: {first.error}, {second.error}")
    check(run.exit_code("PICKEXIT.TXT") == 0, f"gone: PICKUP exit code {run.exit_code('PICKEXIT.TXT')}")
    check(second.received == OFFERS + GREETING + b"again\r", f"gone: the second call got {second.received!r}")
    check("hung up before the door started; waiting again" in said(run), f"gone: {said(run)!r}")
    print(f"ok: options refused once each, nothing left for the door; {len(TYPES)} terminal types gave their "
          "character sets; a silent caller and a caller who left mid-negotiation handled")
finally:
    for run, _ in results.values():
        run.cleanup()
