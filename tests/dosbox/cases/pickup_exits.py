#!/usr/bin/env python3
"""PICKUP's exit codes and messages, as a batch file sees them: a table of command lines run
in one DOSBox with the emulated modem on COM1 and no caller, and the no-modem ends in a second
DOSBox whose COM1 is not there at all (both at once)."""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, exit_code_ladder  # noqa: E402

# (batch lines before PICKUP, PICKUP's arguments, exit code, text its output must hold)
WITH_MODEM = [
    ([], "/?", 0, "Exit codes: 0 a caller is on line"),
    ([], "/X", 3, "PICKUP: unknown option: /X"),
    ([], "COM1", 3, "PICKUP: not an option: COM1"),
    ([], "/C:5", 3, "/C takes a COM port from 1 to 4: /C:5"),
    ([], "/C:", 3, "/C takes a COM port from 1 to 4: /C:"),
    ([], "/W:-1", 3, "/W takes seconds from 0 (for ever) to 86400: /W:-1"),
    ([], "/W:86401", 3, "/W takes seconds"),
    ([], "/B:10", 3, "/B takes a rate from 50 to 115200"),
    ([], "/Rx", 3, "PICKUP: unknown option: /Rx"),
    ([], "/H /W:5", 3, "/H hangs up and takes no option but /C"),
    ([], "/W:1", 1, "PICKUP: no call within 1 s."),
    ([], "-c1 -w1 -b2400", 1, "waiting for a call on COM1 for 1 s"),  # any case, "-", no colon
    (["KEYS {Esc}"], "", 4, "PICKUP: stopped at the keyboard."),   # /W:0 waits for ever: Esc ends it
    (["KEYS {2E03}"], "/W:30", 4, "PICKUP: stopped at the keyboard."),  # Ctrl-C comes as a key in DOSBox
    ([], "/H", 0, "PICKUP: hung up, COM1 is free."),
]
WITHOUT_MODEM = [
    ([], "/W:1", 2, "no modem answers on COM1: sent ATE0V1Q0S0=1, got nothing back (3 tries)."),
    ([], "/W:1", 2, "the line serial1=modem listenport:PORT in [serial]"),
    ([], "/C:2 /W:1", 2, "no modem answers on COM2"),
    ([], "/C:2 /W:1", 2, "the line serial2=modem listenport:PORT"),
]


def run_table(name, modem, table, results):
    run = DosRun(name, build_dos, cycles="max", modem=modem)
    run.program("PICKUP", "KEYS")
    batch = []
    for n, (before, arguments, _, _) in enumerate(table):
        batch += before + [f"PICKUP {arguments} > OUT{n}.TXT"] + exit_code_ladder(f"EXIT{n}.TXT")
    run.run(batch)
    results[name] = run


build_dos = sys.argv[1]
results = {}
threads = [threading.Thread(target=run_table, args=("pickupexits", True, WITH_MODEM, results)),
           threading.Thread(target=run_table, args=("pickupnomodem", False, WITHOUT_MODEM, results))]
for t in threads:
    t.start()
for t in threads:
    t.join()
try:
    check(len(results) == 2, "a DOSBox run did not finish")
    for name, table in (("pickupexits", WITH_MODEM), ("pickupnomodem", WITHOUT_MODEM)):
        run = results[name]
        for n, (before, arguments, code, text) in enumerate(table):
            said = (run.get(f"OUT{n}.TXT") or b"").decode("ascii", "replace")
            got = run.exit_code(f"EXIT{n}.TXT")
            check(got == code, f"{' '.join(before)} PICKUP {arguments}: exit code {got}, expected {code}; it said {said!r}")
            check(text in said, f"PICKUP {arguments}: {text!r} is not in {said!r}")
    print(f"ok: {len(WITH_MODEM) + len(WITHOUT_MODEM)} command lines gave their exit codes and messages")
finally:
    for run in results.values():
        run.cleanup()
