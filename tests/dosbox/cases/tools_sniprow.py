#!/usr/bin/env python3
"""SNIPROW 2 with "y" in the keyboard buffer removes line 2 of an 18-line wall, and DOSBox's
screen afterwards is byte for byte the host build's for the same wall and key."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, compare_screens, exit_code_ladder, wall_record  # noqa: E402


wall = [wall_record(f"line {n} ~1of the wall", f"caller {n}", f"caller {n}") for n in range(1, 19)]
build_dos, build_host = sys.argv[1], sys.argv[2]
sniprow = os.path.join(build_host, "sniprow")
check(os.path.exists(sniprow), f"{sniprow} was not built")

with tempfile.TemporaryDirectory() as scratch:
    with open(os.path.join(scratch, "BOPSLATE.DAT"), "wb") as f:
        f.write(b"".join(wall))
    dump = os.path.join(scratch, "host.dat")
    result = subprocess.run([sniprow, "2"], input=b"y", cwd=scratch, timeout=30,
                            env=dict(os.environ, PCSIM_HEADLESS="1", PCSIM_SCREEN=dump),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, f"host sniprow exit code {result.returncode}: {result.stdout[-2000:]!r}")
    want = open(dump, "rb").read()
    host_wall = open(os.path.join(scratch, "BOPSLATE.DAT"), "rb").read()

run = DosRun("sniprow2", build_dos)
try:
    run.program("SNIPROW", "KEYS", "SCRDUMP")
    run.put("BOPSLATE.DAT", b"".join(wall))
    seconds = run.run(["KEYS y", "SNIPROW 2"] + exit_code_ladder("EXIT.TXT") + ["SCRDUMP SCREEN.DAT"])
    check(run.exit_code() == 0, f"SNIPROW exit code {run.exit_code()}, expected 0")
    check(run.get("BOPSLATE.DAT") == b"".join(wall[:1] + wall[2:]), "the wall is not the old one without line 2")
    check(host_wall == run.get("BOPSLATE.DAT"), "the host build left a different wall")
    difference = compare_screens(run.get("SCREEN.DAT"), want)
    check(difference is None, "DOSBox's screen differs from the host's:\n" + str(difference))
    print(f"ok: line 2 removed (1989 bytes left), screens agree ({seconds:.2f} s)")
finally:
    run.cleanup()
