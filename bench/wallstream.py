#!/usr/bin/env python3
"""wallstream.py — the bytes the door sends for its full wall screen, as a stream file.

Runs the host build's door on a remote call (the caller's line on stdio) with the same full
wall that bench/dosbox_linerate.py draws in DOSBox, and keeps what the caller receives up to
the door's first question: the clear, the title box, 18 wall lines with their colours and
padding, the question box and the cursor moves to the answer.

    bench/wallstream.py HOST_BUILD OUT_FILE
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dosbox_linerate import AT_FIRST_QUESTION, WALL, door_sys  # noqa: E402

DEADLINE_SECONDS = 20


def main():
    build, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory() as drive:
        os.makedirs(os.path.join(drive, "BBS", "NODE1"))
        with open(os.path.join(drive, "BBS", "NODE1", "DOOR.SYS"), "w", newline="") as f:
            f.write(door_sys(rate="38400"))
        with open(os.path.join(drive, "BOPSLATE.DAT"), "wb") as f:
            f.write(WALL)
        env = dict(os.environ, PCSIM_COM1="stdio", PCSIM_HEADLESS="1", PCSIM_DRIVE_C=drive, vORTaLiX="C:\\BBS")
        door = subprocess.Popen([os.path.join(build, "bopslate"), "/N1"], cwd=drive, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        received = b""
        deadline = time.monotonic() + DEADLINE_SECONDS
        try:
            while AT_FIRST_QUESTION not in received and time.monotonic() < deadline:
                chunk = os.read(door.stdout.fileno(), 65536)
                if not chunk:
                    break
                received += chunk
        finally:
            door.kill()
            door.wait()
    end = received.find(AT_FIRST_QUESTION)
    if end < 0:
        sys.exit(f"wallstream.py: the door never reached its first question ({len(received)} bytes)")
    with open(out, "wb") as f:
        f.write(received[:end + len(AT_FIRST_QUESTION)])


if __name__ == "__main__":
    main()
