#!/usr/bin/env python3
"""linewrites.py — what a full wall screen (18 lines) costs the Linux door on a TCP caller's line,
counted by strace: the writes until the door waits for the first key, the bytes they carried,
and the system calls of one second of that wait. Each door given is run once a round, side by
side, over the raw line (listen:) and the telnet line (telnet:, the client naming an xterm, so
the screen goes out in UTF-8); medians with min-max over the rounds.

   bench/linewrites.py DOOR [DOOR...] [--rounds N]     (the first door is the anchor)
"""
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "dosbox"))
from dosboxrun import door_sys, free_port, wall_record  # noqa: E402

WRITES = re.compile(r"^\d+\s+(write|sendto|sendmsg|writev)\((\d+),")
CALL = re.compile(r"^\d+\s+(\w+)\(")
TELNET_CLIENT = (b"\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x03\xff\xfb\x00\xff\xfb\x18"
                 b"\xff\xfa\x18\x00XTERM\xff\xf0")


def one_call(door, kind):
    """(writes of the wall screen, its bytes, system calls in one second of waiting)"""
    folder = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(folder, "bbs", "NODE1"))
        with open(os.path.join(folder, "bbs", "NODE1", "DOOR.SYS"), "w", newline="") as f:
            f.write(door_sys(rate="38400", name="Bench Caller", minutes="45"))
        with open(os.path.join(folder, "BOPSLATE.DAT"), "wb") as f:
            for n in range(1, 19):  # box shades and a letter beyond ASCII: one CP437 byte each
                f.write(wall_record("line %d of a full wall \u2591\u2592\u2593 \u00c5 and some more words" % n,
                                    "Caller %d" % n, "Caller %d" % n))
        port = free_port()
        trace = os.path.join(folder, "trace.txt")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "vORTaLiX": os.path.join(folder, "bbs"),
               "PCSIM_HEADLESS": "1", "PCSIM_COM1": "%s:127.0.0.1:%d" % (kind, port)}
        door_run = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, door, "/N1"], cwd=folder, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 10
            while True:
                try:
                    caller = socket.create_connection(("127.0.0.1", port), timeout=1)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.01)
            with caller:
                if kind == "telnet":
                    caller.sendall(TELNET_CLIENT)
                got = b""
                caller.settimeout(0.3)
                while time.monotonic() < deadline:  # until the door has said all and waits
                    try:
                        chunk = caller.recv(65536)
                    except socket.timeout:
                        if b"Wanna Add A Line?" in got:
                            break
                        continue
                    if not chunk:
                        break
                    got += chunk
                with open(trace) as f:
                    before = f.read()
                before = before[:before.rfind("\n") + 1]
                time.sleep(1.0)
                with open(trace) as f:
                    waiting = f.read()[len(before):]
                caller.sendall(b"n")
                caller.settimeout(5)
                try:
                    while caller.recv(65536):
                        pass
                except OSError:
                    pass
            door_run.wait(10)
        finally:
            if door_run.poll() is None:
                door_run.kill()
                door_run.wait()
        writes = sum(1 for line in before.splitlines()
                     if (m := WRITES.match(line)) and m.group(2) not in ("1", "2"))
        calls = sum(1 for line in waiting.splitlines() if CALL.match(line))
        return writes, len(got), calls
    finally:
        shutil.rmtree(folder)


def main():
    args = sys.argv[1:]
    rounds = 5
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    doors = [os.path.abspath(d) for d in args]
    if not doors or shutil.which("strace") is None:
        print(__doc__ if not doors else "linewrites: strace is not installed")
        sys.exit(2)
    figures = {}  # (door, kind) -> [(writes, bytes, calls)]
    for _ in range(rounds):
        for kind in ("listen", "telnet"):
            for door in doors:
                figures.setdefault((door, kind), []).append(one_call(door, kind))

    def fig(values):
        return "%d (%d-%d)" % (statistics.median(values), min(values), max(values))
    print("%-8s %-40s %-18s %-18s %-18s" % ("line", "door", "wall writes", "wall bytes", "calls/s waiting"))
    for kind in ("listen", "telnet"):
        for door in doors:
            runs = figures[(door, kind)]
            print("%-8s %-40s %-18s %-18s %-18s" % (kind, door[-40:], fig([r[0] for r in runs]),
                                                  fig([r[1] for r in runs]), fig([r[2] for r in runs])))


if __name__ == "__main__":
    main()
