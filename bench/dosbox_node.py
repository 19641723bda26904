#!/usr/bin/env python3
"""dosbox_node.py — does the release's DOSBox node stay up? Calls in a row on one node (dosbox.conf,
NODE.BAT, GUEST.SYS and PICKUP of a tree, DOSBox headless), most of them ending early at a random
stage: a connect that sends nothing, a hang-up at PICKUP's telnet offers, at the wall's first
question, with half a line typed, right after Enter; the rest store a line and wait for the
hang-up. A node is down when a call is not answered within a minute (PICKUP waits 60 s at a
time, so a live node answers sooner) or its DOSBox has ended. Several runs of each tree go side
by side, each its own node folder, port and seed; the report gives, per tree, the calls answered
before the node went down (median and min-max over the runs) and how many runs took every call.

   bench/dosbox_node.py [--calls N] [--runs R] [--seed S] [--smoke] TREE [TREE...]
       TREE: a source tree whose DOS build is in TREE/build/dos (the first is the one measured,
       the others anchors, for example an unpacked main built with dos/build.sh), or a DOS
       build folder itself, which then runs with this tree's release/ files
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "dosbox"))
from dosboxrun import free_port  # noqa: E402
from releasenode import RELEASE, Node, call_node, make_node_folder  # noqa: E402

# Mostly early ends: they are what took a node down.
STAGE_WEIGHTS = {"silent": 2, "offers": 2, "question": 3, "midline": 3, "enter": 2, "stores": 2}
ANSWER_SECONDS = 65   # a live node answers within its 60 s wait and the loop around it


def node_parts(tree):
    """(the DOS build, the release folder) of a TREE argument."""
    if os.path.exists(os.path.join(tree, "BOPSLATE.EXE")):
        return tree, RELEASE
    return os.path.join(tree, "build", "dos"), os.path.join(tree, "release")


def one_run(tree, calls, seed, outcome):
    """Calls one node `calls` times; outcome gets (calls answered, stayed up, what ended it, the
    commands PICKUP had to send again: "modem trouble" in the node log)."""
    rng = random.Random(seed)
    stages, weights = zip(*STAGE_WEIGHTS.items())
    folder = tempfile.mkdtemp(prefix="bench-node-")
    node = None
    answered, ended, retries = 0, None, 0
    try:
        build_dos, release = node_parts(tree)
        make_node_folder(build_dos, folder, release)
        node = Node(folder, 1, free_port(), release)
        node.start()
        for n in range(calls):
            stage = rng.choices(stages, weights)[0]
            result = call_node(node.port, stage, f"bench call {n + 1}".encode(), answer_within=ANSWER_SECONDS)
            if not node.alive():
                ended = f"DOSBox ended after call {n + 1} ({stage})"
                break
            if result.problem or not result.reached:
                ended = f"call {n + 1} ({stage}): {result.problem}"
                break
            answered += 1
        log = node.log()
        retries = log.count("modem trouble")
        if ended and node.alive():
            # The node log says what PICKUP last saw.
            tail = [line for line in log.splitlines() if line][-2:]
            ended += " | node log: " + " / ".join(tail)
    except Exception as e:  # a broken run is reported, never hidden
        ended = f"{type(e).__name__}: {e}"
    finally:
        if node:
            node.stop()
        shutil.rmtree(folder, ignore_errors=True)
    outcome[(tree, seed)] = (answered, ended is None, ended, retries)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("trees", nargs="+")
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--smoke", action="store_true", help="a few calls on one node: does the bench still run?")
    args = parser.parse_args()
    if args.smoke:
        args.calls, args.runs = 4, 1
    trees = [os.path.abspath(t) for t in args.trees]
    for tree in trees:
        for program in ("BOPSLATE", "PICKUP"):
            if not os.path.exists(os.path.join(node_parts(tree)[0], program + ".EXE")):
                sys.exit(f"dosbox_node.py: no {program}.EXE in {node_parts(tree)[0]} (dos/build.sh builds it)")
    outcome = {}
    start = time.monotonic()
    threads = [threading.Thread(target=one_run, args=(tree, args.calls, args.seed + r, outcome))
               for r in range(args.runs) for tree in trees]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"== The DOSBox node under {args.calls} calls in a row, mostly early hang-ups "
          f"({args.runs} runs per tree side by side, seeds {args.seed}-{args.seed + args.runs - 1}, "
          f"{time.monotonic() - start:.0f} s) ==")
    failed = False
    for tree in trees:
        runs = [outcome[(tree, args.seed + r)] for r in range(args.runs)]
        counts = [answered for answered, _, _, _ in runs]
        up = sum(1 for _, stayed, _, _ in runs if stayed)
        retries = sum(r for _, _, _, r in runs)
        print(f"{tree}: calls answered median {statistics.median(counts):g} (min {min(counts)}, max {max(counts)}); "
              f"{up} of {args.runs} runs took all {args.calls} calls; modem commands retried: {retries}")
        for r, (answered, stayed, ended, _) in enumerate(runs):
            if not stayed:
                print(f"   seed {args.seed + r}: down after {answered} calls: {ended}")
        failed = failed or up < args.runs
    if args.smoke and failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
