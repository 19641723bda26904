#!/usr/bin/env python3
"""SNIPROW /L and SNIPROW -l on the real DOS program: a wall of 20 records (the door shows 18),
one anonymous and one with a cut name, CP437 text and colour codes; each listed row carries the
number SNIPROW removes by; the screen is byte for byte the host build's; the wall is unchanged."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, compare_screens, exit_code_ladder, screen_rows, wall_record  # noqa: E402

lines = [(f"line {n} of the wall", f"caller {n}", f"caller {n}") for n in range(1, 21)]
lines[1] = ("who wrote this? ~1nobody", "Anonymous!", "Secret Sam")
lines[4] = ("P\u00c5VEN \u2591\u2592\u2593 \u2554\u2550\u2557", "A caller with a", "A caller with a long name")
wall = b"".join(wall_record(*line) for line in lines)
build_dos, build_host = sys.argv[1], sys.argv[2]
sniprow = os.path.join(build_host, "sniprow")
check(os.path.exists(sniprow), f"{sniprow} was not built")

with tempfile.TemporaryDirectory() as scratch:
    with open(os.path.join(scratch, "BOPSLATE.DAT"), "wb") as f:
        f.write(wall)
    dump = os.path.join(scratch, "host.dat")
    result = subprocess.run([sniprow, "/L"], stdin=subprocess.DEVNULL, cwd=scratch, timeout=30,
                            env=dict(os.environ, PCSIM_HEADLESS="1", PCSIM_SCREEN=dump),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, f"host sniprow /L exit code {result.returncode}: {result.stdout[-2000:]!r}")
    want = open(dump, "rb").read()
    # Standard output that is no terminal gets the last screen as plain text, as from every tool.
    text = result.stdout.decode("utf-8")
    check(" 5 P\u00c5VEN \u2591\u2592\u2593 \u2554\u2550\u2557" in text and "\x1b" not in text,
          f"host sniprow /L on a pipe: {text!r}")
    last_screen = "\n".join(row.rstrip() for row in screen_rows(want)).rstrip("\n") + "\n"
    check(text == last_screen, f"the text is not the last screen: {text!r}")

run = DosRun("sniprowl", build_dos)
try:
    run.program("SNIPROW", "SCRDUMP")
    run.put("BOPSLATE.DAT", wall)
    seconds = run.run(["SNIPROW /L"] + exit_code_ladder("EXIT.TXT") + ["SCRDUMP SCREEN.DAT", "cls",
                      "SNIPROW -l", "SCRDUMP SCREEN2.DAT"])
    check(run.exit_code() == 0, f"SNIPROW /L exit code {run.exit_code()}, expected 0")
    check(run.get("BOPSLATE.DAT") == wall, "the listing changed the wall")
    screen = run.get("SCREEN.DAT")
    difference = compare_screens(screen, want)
    check(difference is None, "DOSBox's screen differs from the host's:\n" + str(difference))
    rows = [row.rstrip() for row in screen_rows(screen)]
    numbered = {}
    for row in rows:
        head = row[:3].strip()
        if head.isdigit() and row[2] == " ":
            numbered[int(head)] = row[3:62].rstrip()
    check(sorted(numbered) == list(range(1, 19)), f"listed numbers {sorted(numbered)}, expected 1 to 18")
    for n, text in numbered.items():
        check(text == lines[n - 1][0], f"line {n} listed as {text!r}, the wall's record {n} is {lines[n - 1][0]!r}")
    check("   by Secret Sam" in rows and "   by A caller with a long name" in rows, f"author rows missing: {rows}")
    check(any(row == "Remove a line with SNIPROW n, n from 1 to 18." for row in rows), f"closing line: {rows}")
    check(compare_screens(run.get("SCREEN2.DAT"), screen) is None, "SNIPROW -l shows another screen than /L")
    print(f"ok: 18 of 20 records listed with their numbers, screens agree with the host ({seconds:.2f} s)")
finally:
    run.cleanup()
