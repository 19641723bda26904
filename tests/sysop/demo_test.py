#!/usr/bin/env python3
"""demo_test.py — scripts/demo keeps one demo BBS: the first run makes it from demo/ and says
where, a later run finds the line the first one added, gets a fresh DOOR.SYS (the minutes the
last call used up do not carry over), and demo/ itself stays as it was.
Usage: demo_test.py SOURCE_ROOT"""
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "linux"))
from linuxrun import check, finish  # noqa: E402


def tree_digest(folder):
    digest = hashlib.sha256()
    for d, _, names in sorted(os.walk(folder)):
        for name in sorted(names):
            path = os.path.join(d, name)
            digest.update(path.encode() + open(path, "rb").read())
    return digest.hexdigest()


def demo(root, bbs, keys):
    run = subprocess.run([os.path.join(root, "scripts", "demo")], input=keys, capture_output=True,
                         text=True, env=dict(os.environ, DEMO_BBS=bbs), timeout=100)
    # The door's end line (standard error) comes before the script's last word, as on a terminal.
    return run.returncode, run.stderr + run.stdout


def main():
    root = sys.argv[1]
    before = tree_digest(os.path.join(root, "demo"))
    with tempfile.TemporaryDirectory() as scratch:
        bbs = os.path.join(scratch, "demo-bbs")
        code, said = demo(root, bbs, "yyFirst visit\n")
        check(code == 0, f"first run: exit code {code}: {said}")
        check(f"made the demo BBS in {bbs}" in said, f"the first run did not say where it made the BBS: {said}")
        check("First visit" in said and bbs in said.splitlines()[-1], f"first run: {said}")

        # The call used its minutes: a demo that kept this DOOR.SYS would end at once next time.
        door_sys = os.path.join(bbs, "bbs", "NODE1", "DOOR.SYS")
        lines = open(door_sys, "rb").read().split(b"\r\n")
        lines[18] = b"0"
        open(door_sys, "wb").write(b"\r\n".join(lines))

        code, said = demo(root, bbs, "ynSecond visit\n")
        check(code == 0, f"second run: exit code {code}: {said}")
        check("made the demo BBS" not in said, "the second run made the BBS again")
        check("First visit" in said and "Second visit" in said, f"the second run lost a line: {said}")
        check(bbs in said.splitlines()[-1], "the second run did not say where the BBS is")
    check(tree_digest(os.path.join(root, "demo")) == before, "the runs changed demo/")
    finish("demo: 2 runs")


main()
