#!/usr/bin/env python3
"""A program ended by the file-failure rule (a missing file: DOS error 2) hands exit code 2 to
the batch file, and its runtime-error line is on the screen; a program that ends by itself
gives 0 through the same ladder."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, exit_code_ladder, screen_rows  # noqa: E402

build_dos = sys.argv[1]
run = DosRun("filefail", build_dos)
try:
    run.program("FILEFAIL", "SCRDUMP", "KEYS")
    seconds = run.run(
        ["KEYS a"] + exit_code_ladder("KEYSEXIT.TXT")      # a clean end: 0
        + ["FILEFAIL"] + exit_code_ladder("EXIT.TXT")
        + ["SCRDUMP SCREEN.DAT"])
    check(run.exit_code("KEYSEXIT.TXT") == 0, f"KEYS exit code {run.exit_code('KEYSEXIT.TXT')}, expected 0")
    code = run.exit_code()
    check(code == 2, f"FILEFAIL exit code {code}, expected 2 (file not found)")
    dump = run.get("SCREEN.DAT")
    check(dump is not None and len(dump) == 4003, "SCRDUMP wrote no 4003-byte dump")
    rows = screen_rows(dump)
    line = [r for r in rows if "Runtime error" in r]
    check(line and line[0].rstrip() == "Runtime error 2 at FILEFAIL.",
          "no 'Runtime error 2 at FILEFAIL.' on the screen:\n" + "\n".join(rows))
    print(f"ok: exit code 2 reached the batch file ({seconds:.2f} s)")
finally:
    run.cleanup()
