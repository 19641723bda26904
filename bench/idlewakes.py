#!/usr/bin/env python3
"""idlewakes.py — how often idle Linux doors wake their machine, and the CPU they use to wait.
Each door has a caller on its line (a socket pair on standard input and output, as a Linux BBS
runs a native door) who has seen the wall and types nothing: the door waits at its first
question. Over WINDOW seconds every door's voluntary context switches (each one a sleep that
ended: a wake-up) and its time on a CPU are read from /proc; with --strace, one
more door alone is watched by `strace -c` for its system calls in the same window.
Each door program given is run with 1, 50 and 200 doors at once, ROUNDS times, the programs
side by side in the same window (an anchor build beside this one); medians with min-max.
Usage: idlewakes.py [--rounds N] [--window S] [--doors 1,50,200] [--strace] DOOR_PROGRAM..."""
import argparse
import os
import socket
import statistics
import subprocess
import tempfile
import time

QUESTION = b"Wanna Add A Line?"  # the first question, in the box below the wall
START_SECONDS = 20.0      # the longest a door may take to reach its first question


def door_sys():
    lines = [f"field {n}" for n in range(1, 53)]
    lines[0], lines[4], lines[9], lines[18], lines[40] = "COM1:", "57600", "Idle Caller", "240", "15 7 8"
    return "".join(line + "\r\n" for line in lines).encode("ascii")


class IdleDoor:
    """One door with a silent caller, in a BBS folder of its own."""

    def __init__(self, program, folder):
        os.makedirs(os.path.join(folder, "NODE1"))
        with open(os.path.join(folder, "NODE1", "DOOR.SYS"), "wb") as f:
            f.write(door_sys())
        self.caller, door_end = socket.socketpair()
        env = dict(os.environ, vORTaLiX=folder, PCSIM_COM1="stdio", PCSIM_HEADLESS="1")
        self.process = subprocess.Popen([program, "/N1"], cwd=folder, env=env, stdin=door_end,
                                        stdout=door_end, stderr=subprocess.DEVNULL)
        door_end.close()
        self.seen = b""

    def wait_for_question(self, deadline):
        self.caller.setblocking(False)
        while QUESTION not in self.seen:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit(f"a door did not reach its first question ({self.process.poll()})")
            try:
                self.seen += self.caller.recv(65536)
            except BlockingIOError:
                time.sleep(0.01)

    def counters(self):
        """(voluntary context switches, CPU seconds) so far."""
        with open(f"/proc/{self.process.pid}/status") as f:
            switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        with open(f"/proc/{self.process.pid}/schedstat") as f:
            on_cpu_ns = int(f.read().split()[0])  # the scheduler's own count, finer than utime+stime's ticks
        return switches, on_cpu_ns / 1e9

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.caller.close()


def strace_counts(program, folder, window):
    """The system calls of one idle door over the window, by `strace -c`: {name: calls}."""
    door = IdleDoor(program, folder)
    try:
        door.wait_for_question(time.monotonic() + START_SECONDS)
        out = os.path.join(folder, "strace.txt")
        tracer = subprocess.Popen(["strace", "-c", "-q", "-o", out, "-p", str(door.process.pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(window)
        tracer.terminate()
        tracer.wait()
        calls = {}
        with open(out) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                    calls[parts[-1]] = int(parts[3])
        return calls
    finally:
        door.stop()


def one_round(programs, doors, window):
    """Each program's doors in one window: per program, lists of wake-ups/s and CPU %/door."""
    with tempfile.TemporaryDirectory() as top:
        running = {p: [IdleDoor(p, os.path.join(top, f"{i}-{n}")) for n in range(doors)]
                   for i, p in enumerate(programs)}
        try:
            deadline = time.monotonic() + START_SECONDS + doors * 0.05
            for group in running.values():
                for door in group:
                    door.wait_for_question(deadline)
            before = {p: [d.counters() for d in g] for p, g in running.items()}
            start = time.monotonic()
            time.sleep(window)
            took = time.monotonic() - start
            result = {}
            for p, group in running.items():
                after = [d.counters() for d in group]
                if any(d.process.poll() is not None for d in group):
                    raise SystemExit(f"{p}: a door ended while it was idle")
                wakes = [(a[0] - b[0]) / took for a, b in zip(after, before[p])]
                cpu = [100 * (a[1] - b[1]) / took for a, b in zip(after, before[p])]
                result[p] = (statistics.mean(wakes), statistics.mean(cpu))
            return result
        finally:
            for group in running.values():
                for door in group:
                    door.stop()


def spread(values, form):
    return f"{form.format(statistics.median(values))} ({form.format(min(values))}-{form.format(max(values))})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--window", type=float, default=60.0)
    parser.add_argument("--doors", default="1,50,200")
    parser.add_argument("--strace", action="store_true", help="also count one idle door's system calls")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    programs = [os.path.abspath(p) for p in args.programs]  # each door runs in its own BBS folder
    print(f"Idle doors over {args.window:g} s, {args.rounds} rounds: per door, the mean of the doors "
          "in a round; median (min-max) of the rounds")
    print(f"{'doors':>5}  {'wake-ups/s':>24}  {'CPU % of a core':>24}  program")
    for doors in (int(n) for n in args.doors.split(",")):
        found = {p: ([], []) for p in programs}
        for _ in range(args.rounds):
            for p, (wakes, cpu) in one_round(programs, doors, args.window).items():
                found[p][0].append(wakes)
                found[p][1].append(cpu)
        for p in programs:
            print(f"{doors:>5}  {spread(found[p][0], '{:.2f}'):>24}  {spread(found[p][1], '{:.4f}'):>24}  {p}", flush=True)
    if args.strace:
        for p in programs:
            with tempfile.TemporaryDirectory() as folder:
                calls = strace_counts(p, folder, args.window)
            listed = ", ".join(f"{name} {count}" for name, count in sorted(calls.items(), key=lambda c: -c[1]))
            print(f"system calls of one idle door in {args.window:g} s ({p}): {sum(calls.values())}: {listed or 'none'}")


if __name__ == "__main__":
    main()
