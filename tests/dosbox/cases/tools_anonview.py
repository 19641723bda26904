#!/usr/bin/env python3
"""ANONVIEW on a wall with 12 anonymous lines (so the one pause comes, answered by a key in the
keyboard buffer, and the screen scrolls): DOSBox's screen is byte for byte the host build's,
and the wall file is unchanged."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, compare_screens, exit_code_ladder, wall_record  # noqa: E402


anonymous = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 15, 18}
wall = b"".join(wall_record(f"line {n}", "Anonymous!" if n in anonymous else "anonymous!", f"author {n}")
                for n in range(1, 19))
build_dos, build_host = sys.argv[1], sys.argv[2]
anonview = os.path.join(build_host, "anonview")
check(os.path.exists(anonview), f"{anonview} was not built")

with tempfile.TemporaryDirectory() as scratch:
    with open(os.path.join(scratch, "BOPSLATE.DAT"), "wb") as f:
        f.write(wall)
    dump = os.path.join(scratch, "host.dat")
    result = subprocess.run([anonview], input=b" ", cwd=scratch, timeout=30,
                            env=dict(os.environ, PCSIM_HEADLESS="1", PCSIM_SCREEN=dump),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, f"host anonview exit code {result.returncode}: {result.stdout[-2000:]!r}")
    want = open(dump, "rb").read()

run = DosRun("anonview", build_dos)
try:
    run.program("ANONVIEW", "KEYS", "SCRDUMP")
    run.put("BOPSLATE.DAT", wall)
    seconds = run.run(["KEYS {Space}", "ANONVIEW"] + exit_code_ladder("EXIT.TXT") + ["SCRDUMP SCREEN.DAT"])
    check(run.exit_code() == 0, f"ANONVIEW exit code {run.exit_code()}, expected 0")
    check(run.get("BOPSLATE.DAT") == wall, "the wall file changed")
    difference = compare_screens(run.get("SCREEN.DAT"), want)
    check(difference is None, "DOSBox's screen differs from the host's:\n" + str(difference))
    print(f"ok: 12 listed with one pause, screens agree ({seconds:.2f} s)")
finally:
    run.cleanup()
