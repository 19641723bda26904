#!/usr/bin/env python3
"""The console check's writes leave the same screen (cells and cursor) in DOSBox as on the
simulated PC: CONSCHK then SCRDUMP in DOSBox, against the host test's dump of the same writes."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, compare_screens, exit_code_ladder  # noqa: E402

build_dos, build_host = sys.argv[1], sys.argv[2]
unit_tests = os.path.join(build_host, "tests", "unit_tests")
check(os.path.exists(unit_tests), f"{unit_tests} was not built")

with tempfile.TemporaryDirectory() as scratch:
    host_dump = os.path.join(scratch, "host.dat")
    result = subprocess.run([unit_tests, "--gtest_filter=ConsoleCheck.LeavesTheScreenTheRulesGive"],
                            env=dict(os.environ, CONSCHECK_SCREEN=host_dump),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    check(result.returncode == 0, "the host's console check failed:\n" + result.stdout.decode()[-3000:])
    want = open(host_dump, "rb").read()

run = DosRun("conschk", build_dos)
try:
    run.program("CONSCHK", "SCRDUMP")
    seconds = run.run(["CONSCHK"] + exit_code_ladder("EXIT.TXT") + ["SCRDUMP SCREEN.DAT"])
    check(run.exit_code() == 0, f"CONSCHK exit code {run.exit_code()}, expected 0")
    difference = compare_screens(run.get("SCREEN.DAT"), want)
    check(difference is None, "DOSBox's screen differs from the host's:\n" + str(difference))
    print(f"ok: 4002 bytes of screen and cursor agree ({seconds:.2f} s)")
finally:
    run.cleanup()
