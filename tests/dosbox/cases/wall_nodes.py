#!/usr/bin/env python3
"""Three DOSBox nodes on one shared folder store on one full wall at the same moment, round after
round: DOSBox has no SHARE (the region lock answers 1), so the lock directory BOPSLATE.LCK takes
turns; no line is lost, doubled or torn and the wall never passes 18 records. Beside them, two
nodes start on a folder where a node killed long ago left BOPSLATE.LCK: they take it over after
10 s, through the guard one at a time, and store both lines."""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import check  # noqa: E402
import wallnodes  # noqa: E402

NODES, ROUNDS = 3, 25
build_dos = sys.argv[1]
results = {}


def stale():
    results["stale"] = wallnodes.run_nodes(build_dos, 2, 2, stale_lock=True)


thread = threading.Thread(target=stale)
thread.start()
figures, wall, seconds, lock_left = wallnodes.run_nodes(build_dos, NODES, ROUNDS)
thread.join()
check(figures.rounds == ROUNDS, f"{figures.rounds} of {ROUNDS} rounds")
check(figures.lost == figures.doubled == figures.torn == figures.over18 == figures.failed == 0,
      f"{NODES} nodes at once: {figures}")
check(not lock_left, "BOPSLATE.LCK was left behind")
check("stale" in results, "the stale-lock nodes did not finish")
stale_figures, stale_wall, stale_seconds, stale_lock_left = results["stale"]
check(stale_figures.lost == stale_figures.doubled == stale_figures.failed == 0, f"after a stale lock: {stale_figures}")
check(stale_seconds >= wallnodes.STALE_LOCK_SECONDS, f"the stale lock went after {stale_seconds:.1f} s, before 10 s")
check(not stale_lock_left, "the stale BOPSLATE.LCK is still there")
print(f"ok: {NODES} nodes, {figures} ({seconds:.1f} s); stale lock taken over, {stale_figures} ({stale_seconds:.1f} s)")
