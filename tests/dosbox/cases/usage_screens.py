#!/usr/bin/env python3
"""/? on each of the three DOS programs: the usage screen with the program's name, the version
of common/version.h and its command line, exit code 0, no BBS needed (no vORTaLiX, no drop file,
no wall); and each screen is byte for byte the host build's for the same /?."""
import os
import subprocess
import sys
import tempfile

tests = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(tests, "dosbox"))
sys.path.insert(0, os.path.join(tests, "linux"))
from dosboxrun import DosRun, check, compare_screens, exit_code_ladder, screen_rows  # noqa: E402
from linuxrun import version  # noqa: E402

VERSION = version()
PROGRAMS = {  # name: (first row, second row)
    "BOPSLATE": (f"BOPSLATE {VERSION} - the graffiti wall door", "Usage: BOPSLATE [/Nn] [/D:path] [/L[:path]] [/R] [/U]"),
    "SNIPROW": (f"SNIPROW {VERSION} - removes one line from the wall", "Usage: SNIPROW n | /L"),
    "ANONVIEW": (f"ANONVIEW {VERSION} - who wrote the anonymous lines", "Usage: ANONVIEW"),
}
build_dos, build_host = sys.argv[1], sys.argv[2]


def host_screen(program, scratch):
    dump = os.path.join(scratch, program + ".dat")
    result = subprocess.run([os.path.join(build_host, program.lower()), "/?"], cwd=scratch, timeout=30,
                            env={"PATH": os.environ.get("PATH", ""), "PCSIM_HEADLESS": "1", "PCSIM_SCREEN": dump},
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, f"host {program.lower()} /?: exit code {result.returncode} {result.stdout!r}")
    return open(dump, "rb").read()


run = DosRun("usage", build_dos, cycles="max")
try:
    run.program(*PROGRAMS)
    batch = []
    for program in PROGRAMS:
        batch += ["cls", f"{program} /?"] + exit_code_ladder(f"{program}.RC") + [f"SCRDUMP {program}.SCR"]
    run.program("SCRDUMP")
    run.run(batch)
    with tempfile.TemporaryDirectory() as scratch:
        for program, (title, usage) in PROGRAMS.items():
            check(run.exit_code(f"{program}.RC") == 0, f"{program} /?: exit code {run.exit_code(program + '.RC')}")
            dump = run.get(f"{program}.SCR")
            check(dump is not None, f"{program}: no screen dump")
            rows = [row.rstrip() for row in screen_rows(dump)]
            check(rows[0] == title and rows[1] == usage, f"{program} /?: the screen starts {rows[:2]}")
            check(any(row.startswith("  /?") for row in rows), f"{program} /?: /? is not listed: {rows}")
            check(any(row.startswith("Exit codes:") for row in rows), f"{program} /?: no exit codes: {rows}")
            difference = compare_screens(dump, host_screen(program, scratch))
            check(difference is None, f"{program} /?: DOSBox's screen differs from the host's:\n{difference}")
        check(run.get("BOPSLATE.DAT") is None, "a usage screen made a wall")
    print(f"ok: /? on the three programs, version {VERSION}, exit 0, screens agree with the host")
finally:
    run.cleanup()
