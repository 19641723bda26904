#!/usr/bin/env python3
"""idlememory.py — what an idle Linux door costs the machine while it waits at its first question
on a local call, headless, from /proc/PID/smaps_rollup: its private memory (the pages no other
process shares, the same whatever else runs) and its proportional set size (PSS: private plus
its share of the library pages, which moves with how many other processes map them).
Each door program given is started ROUNDS times, the programs taking turns, so that an anchor
build and this one are measured side by side; medians with min-max.
Usage: idlememory.py [--rounds N] DOOR_PROGRAM..."""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

SETTLE_SECONDS = 1.0  # the door is at its first question within milliseconds; then it only waits


def door_sys():
    lines = [f"field {n}" for n in range(1, 53)]
    lines[0], lines[4], lines[9], lines[18], lines[40] = "COM0:", "0", "Bench Caller", "45", "15 7 8"
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def idle_memory_kb(program):
    with tempfile.TemporaryDirectory() as bbs:
        os.makedirs(os.path.join(bbs, "NODE1"))
        with open(os.path.join(bbs, "NODE1", "DOOR.SYS"), "wb") as f:
            f.write(door_sys())
        env = dict(os.environ, vORTaLiX=bbs, PCSIM_HEADLESS="1")
        door = subprocess.Popen([program, "/N1"], cwd=bbs, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(SETTLE_SECONDS)
            if door.poll() is not None:
                raise SystemExit(f"{program} ended with {door.returncode} before its first question")
            fields = {}
            with open(f"/proc/{door.pid}/smaps_rollup") as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 3 and parts[2] == "kB":
                        fields[parts[0].rstrip(":")] = int(parts[1])
            return fields["Private_Clean"] + fields["Private_Dirty"], fields["Pss"]
        finally:
            door.kill()
            door.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    args.programs = [os.path.abspath(p) for p in args.programs]  # each door runs in its own BBS folder
    found = {p: ([], []) for p in args.programs}
    for _ in range(args.rounds):
        for program in args.programs:
            private, pss = idle_memory_kb(program)
            found[program][0].append(private)
            found[program][1].append(pss)
    print(f"kB, median (min-max) over {args.rounds} rounds")
    print(f"{'door':50} {'private':20} PSS")
    for program, (private, pss) in found.items():
        shown = [f"{statistics.median(v):.0f} ({min(v)}-{max(v)})" for v in (private, pss)]
        print(f"{program:50} {shown[0]:20} {shown[1]}")


if __name__ == "__main__":
    main()
