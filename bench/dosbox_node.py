#!/usr/bin/env python3
"""dosbox_node.py — does the release's DOSBox node stay up? Calls in a row on one node (dosbox.conf,
NODE.BAT, GUEST.SYS and PICKUP of a tree, DOSBox headless), most of them ending early at a random
stage: a connect that sends nothing, a hang-up at PICKUP's telnet offers, at the wall's first
question, with half a line typed, right after Enter; the rest store a line and wait for the
hang-up. A node is down when a call is not answered within a minute (PICKUP waits 60 s at a
time, so a live node answers sooner) or its DOSBox has ended. Several runs of each tree go side
by side, each its own node folder, port and seed; the report gives, per tree, the calls answered
before the node went down (median and min-max over the runs) and how many runs took every call.

   bench/dosbox_node.py [--calls N] [--runs R] [--seed S] TREE [TREE...]
       TREE: a source tree whose DOS build is in TREE/build/dos (the first is the one measured,
       the others anchors, for example an unpacked main built with dos/build.sh)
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
from releasenode import Node, call_node, make_node_folder  # noqa: E402

# Mostly early ends: they are what took a node down.
STAGE_WEIGHTS = {"silent": 2, "offers": 2, "question": 3, "midline": 3, "enter": 2, "stores": 2}
ANSWER_SECONDS = 65   # a live node answers within its 60 s wait and the loop around it


def one_run(tree, calls, seed, outcome):
    """Calls one node `calls` times; outcome gets (calls answered, stayed up, what ended it)."""
    rng = random.Random(seed)
    stages, weights = zip(*STAGE_WEIGHTS.items())
    folder = tempfile.mkdtemp(prefix="bench-node-")
    node = None
    answered, ended = 0, None
    try:
        make_node_folder(os.path.join(tree, "build", "dos"), folder, os.path.join(tree, "release"))
        node = Node(folder, 1, free_port(), os.path.join(tree, "release"))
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
        if ended and node.alive():
            # The node log says what PICKUP last saw.
            tail = [line for line in node.log().splitlines() if line][-2:]
            ended += " | node log: " + " / ".join(tail)
    except Exception as e:  # a broken run is reported, never hidden
        ended = f"{type(e).__name__}: {e}"
    finally:
        if node:
            node.stop()
        shutil.rmtree(folder, ignore_errors=True)
    outcome[(tree, seed)] = (answered, ended is None, ended)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("trees", nargs="+")
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    trees = [os.path.abspath(t) for t in args.trees]
    for tree in trees:
        for program in ("BOPSLATE", "PICKUP"):
            if not os.path.exists(os.path.join(tree, "build", "dos", program + ".EXE")):
                sys.exit(f"dosbox_node.py: no {program}.EXE in {tree}/build/dos (dos/build.sh builds it)")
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
    for tree in trees:
        runs = [outcome[(tree, args.seed + r)] for r in range(args.runs)]
        counts = [answered for answered, _, _ in runs]
        up = sum(1 for _, stayed, _ in runs if stayed)
        print(f"{tree}: calls answered median {statistics.median(counts):g} (min {min(counts)}, max {max(counts)}); "
              f"{up} of {args.runs} runs took all {args.calls} calls")
        for r, (answered, stayed, ended) in enumerate(runs):
            if not stayed:
                print(f"   seed {args.seed + r}: down after {answered} calls: {ended}")


if __name__ == "__main__":
    main()
