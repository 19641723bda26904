#!/usr/bin/env python3
"""manpages_test.py — bopslate(1), bopslate-guest(1), sniprow(1) and anonview(1) are clean under `mandoc -T lint`,
and a page with a fault is not. Usage: manpages_test.py MAN_ROOT (the folder holding man1/)."""
import os
import shutil
import sys
import tempfile

import manlint

problems = manlint.lint(sys.argv[1])
for page, complaint in problems:
    print(f"FAIL: {page}: {complaint}")

# The lint must be able to fail: the same pages with one broken macro and one dangling reference.
with tempfile.TemporaryDirectory() as scratch:
    shutil.copytree(os.path.join(sys.argv[1], "man1"), os.path.join(scratch, "man1"))
    page = os.path.join(scratch, "man1", "sniprow.1")
    with open(page, "a") as f:
        f.write(".Xr nosuchpage 1\n.Bl -tag\n")
    broken = manlint.lint(scratch)
if not any(p == "sniprow.1" for p, _ in broken):
    problems.append(("self-test", "a broken page linted clean"))
    print("FAIL: a broken page linted clean")
print(f"manpages: {len(manlint.PAGES)} pages; {len(problems)} failures")
sys.exit(1 if problems else 0)
