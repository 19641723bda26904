#!/usr/bin/env python3
"""dosbox_wallnodes.py — lines lost and doubled when several DOSBox nodes on one shared folder
store on one full wall at the same moment, round after round (tests/dosbox/wallnodes.py), for
each DOS build given (the first is the anchor, for example one built from main) and, for the
last one, also with a file standing where its lock directory would be made, so that no lock can
be had (the doors go on without, as they did before the lock directory). Each repetition runs
every configuration once, side by side; medians with min-max over the repetitions.

    bench/dosbox_wallnodes.py DOS_BUILD [DOS_BUILD...] [--nodes 3] [--rounds 300] [--repeat 5]
"""
import argparse
import os
import statistics
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "dosbox"))
import wallnodes  # noqa: E402


def spread(values):
    return f"{statistics.median(values):g} ({min(values):g}-{max(values):g})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--nodes", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    configurations = [(b, False) for b in args.builds] + [(args.builds[-1], True)]
    results = {c: [] for c in configurations}
    for repetition in range(1, args.repeat + 1):
        for build, no_lock in configurations:
            figures, _, seconds, _ = wallnodes.run_nodes(build, args.nodes, args.rounds, no_lock=no_lock)
            results[(build, no_lock)].append((figures, seconds))
            print(f"  run {repetition}: {build}{' (no lock to be had)' if no_lock else ''}: {figures} ({seconds:.0f} s)",
                  flush=True)
    print(f"\n{args.nodes} DOSBox nodes, {args.rounds} rounds of simultaneous stores, {args.repeat} repetitions")
    print(f"{'build':<50} {'lost lines':>16} {'doubled':>16} {'torn':>10} {'errors':>10} {'most records':>13}")
    for (build, no_lock), runs in results.items():
        name = build + (" (no lock to be had)" if no_lock else "")
        f = [r[0] for r in runs]
        print(f"{name:<50} {spread([x.lost for x in f]):>16} {spread([x.doubled for x in f]):>16} "
              f"{spread([x.torn for x in f]):>10} {spread([x.failed for x in f]):>10} {max(x.most_records for x in f):>13}")


if __name__ == "__main__":
    main()
