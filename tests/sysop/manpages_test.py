#!/usr/bin/env python3
"""manpages_test.py — bopslate(1), bopslate-guest(1), sniprow(1) and anonview(1) are clean under `mandoc -T lint`,
and a page with a fault is not. Usage: manpages_test.py MAN_ROOT (the folder holding man1/)."""
import os
import shutil
import sys
import tempfile

import manlint

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "linux"))
from linuxrun import check, finish  # noqa: E402

for page, complaint in manlint.lint(sys.argv[1]):
    check(False, f"{page}: {complaint}")

# The lint must be able to fail: the same pages with one broken macro and one dangling reference.
with tempfile.TemporaryDirectory() as scratch:
    shutil.copytree(os.path.join(sys.argv[1], "man1"), os.path.join(scratch, "man1"))
    page = os.path.join(scratch, "man1", "sniprow.1")
    with open(page, "a") as f:
        f.write(".Xr nosuchpage 1\n.Bl -tag\n")
    broken = manlint.lint(scratch)
check(any(p == "sniprow.1" for p, _ in broken), "a broken page linted clean")
finish(f"manpages: {len(manlint.PAGES)} pages")
