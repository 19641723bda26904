#!/usr/bin/env python3
"""A call on DOSBox's emulated modem: PICKUP /R picks it up (DTR, ATS0=1, carrier, CONNECT line,
no telnet: the caller is a raw socket), POLLECHO then echoes the caller's bytes by port polling and ends when the caller hangs up."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import Caller, DosRun, check, exit_code_ladder  # noqa: E402

build_dos = sys.argv[1]
run = DosRun("modem", build_dos, modem=True)
try:
    run.program("PICKUP", "POLLECHO")
    message = b"hello from 127.0.0.1 \x01\x7f\xfe"
    caller = Caller(run, [(b"echo ready\r\n", message), (message, b"")])
    caller.start()
    seconds = run.run(["PICKUP /R"] + exit_code_ladder("ANSWEXIT.TXT") + ["POLLECHO"] + exit_code_ladder("EXIT.TXT"))
    caller.join(5)
    check(caller.error is None, f"caller: {caller.error}")
    check(run.exit_code("ANSWEXIT.TXT") == 0, f"PICKUP exit code {run.exit_code('ANSWEXIT.TXT')} (1: no call, 2: no modem)")
    check(run.exit_code() == 0, f"POLLECHO exit code {run.exit_code()}, expected 0 (carrier lost); 1 is a quiet line")
    echoed = caller.received.split(b"echo ready\r\n", 1)[1]
    check(echoed == message, f"echoed {echoed!r}, expected {message!r}")
    print(f"ok: answered, echoed {len(message)} bytes in order, carrier loss ended it ({seconds:.2f} s)")
finally:
    run.cleanup()
