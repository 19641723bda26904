#!/usr/bin/env python3
"""Three DOSBox nodes of the release's own files on one folder, set up as the guide says (node 1
runs dosbox.conf, nodes 2 and 3 copies with their own listen port and "call NODE.BAT n"), and
on each node callers who end their call at every stage, one after the other: a connect that
sends nothing, a hang-up at PICKUP's telnet offers (before the wall), at the first question,
with half a line typed, right after the Enter that stores, and a caller who stores and waits
for the node to hang up. The nodes are at different stages at the same time. Then every node
must still answer: a last caller on each is at the line input, STOP.NOW is made, all three
press Enter at the same moment (three stores at once), and every DOSBox must end by itself.

The wall must hold the seed and every line whose caller waited for the hang-up, once each;
a line whose caller hung up right after Enter at most once (the door that finds the carrier
gone before it reads the Enter stores nothing); nothing torn, never more than 18 records, and
no lock left behind. Each node's log (NODEn.LOG) must show the calls, and no modem trouble:
whatever a door left in the modem (its BEL at a lost carrier) never costs the next call a retry.
"""
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import check, free_port, wall_record  # noqa: E402
from releasenode import LOG_LINE, STAGES, Node, call_node, last_calls, make_node_folder, wall_records  # noqa: E402

NODES = 3
NODE_SECONDS = 240   # DOSBox's whole run, at most
SEED = ("Welcome to this wall!", "QUORViN", "QUORViN")

build_dos = sys.argv[1]
folder = tempfile.mkdtemp(prefix="dosbox-nodes-")
nodes = []
problems = []
lines_stored, lines_maybe = [], []


def play(node):
    """The node's callers: every stage once, rotated so that the nodes differ."""
    n = node.node
    order = STAGES[2 * (n - 1):] + STAGES[:2 * (n - 1)]
    for stage in order:
        line = f"node {n} stored at {stage}".encode()
        result = call_node(node.port, stage, line)
        if stage in ("enter", "stores"):
            (lines_stored if stage == "stores" else lines_maybe).append(line.decode())
        if result.problem or not result.reached:
            problems.append(f"node {n}, caller hanging up at {stage}: {result.problem}")
            return


try:
    make_node_folder(build_dos, folder)
    with open(os.path.join(folder, "BOPSLATE.DAT"), "wb") as f:
        f.write(wall_record(*SEED))
    nodes = [Node(folder, n, free_port()) for n in range(1, NODES + 1)]
    start = time.monotonic()
    for node in nodes:
        node.start()
    players = [threading.Thread(target=play, args=(node,)) for node in nodes]
    for p in players:
        p.start()
    for p in players:
        p.join(NODE_SECONDS)
    check(not problems, "; ".join(problems))
    # Every node still answers: a last caller on each stores, and STOP.NOW before their Enter.
    finals = [f"node {node.node}: still answering" for node in nodes]
    for node, result in zip(nodes, last_calls([node.port for node in nodes], [t.encode() for t in finals],
                                              os.path.join(folder, "STOP.NOW"))):
        check(result.problem is None and result.hung_up, f"node {node.node}, the last caller: {result.problem}")
    lines_stored.extend(finals)
    for node in nodes:
        check(node.wait(max(1, NODE_SECONDS - (time.monotonic() - start))),
              f"node {node.node} did not stop after STOP.NOW")

    records, torn = wall_records(folder)
    check(torn == 0, f"BOPSLATE.DAT ends in {torn} bytes of a record")
    check(len(records) <= 18, f"the wall holds {len(records)} records")
    texts = [r[0] for r in records]
    check(texts[0] == SEED[0], f"the seed is gone: {texts}")
    for text in set(texts):
        check(texts.count(text) == 1, f"{text!r} is on the wall {texts.count(text)} times")
    for text in lines_stored:
        check(text in texts, f"{text!r} was stored and is not on the wall: {texts}")
    for text in texts[1:]:
        check(text in lines_stored or text in lines_maybe, f"{text!r} is on the wall, and no caller typed it")
    for r in records[1:]:
        check(r[1] == "Guest" and r[2] == "Guest", f"{r!r} is not under the guest's name")
    check(not any(e.upper() == "BOPSLATE.LCK" for e in os.listdir(folder)), "the wall's lock was left behind")

    for node in nodes:
        log = node.log()
        lines = log.splitlines()
        check(lines and all(LOG_LINE.match(l) for l in lines), f"NODE{node.node}.LOG has undated lines: {log!r}")
        check("modem trouble" not in log and "no modem" not in log, f"node {node.node} had modem trouble: {log}")
        check(log.count("caller on line") >= 5, f"NODE{node.node}.LOG counts fewer than 5 callers on line: {log}")
        check("hung up before the door started" in log, f"NODE{node.node}.LOG misses the caller at the offers: {log}")
        check("The caller had hung up first." in log, f"NODE{node.node}.LOG misses the callers who hung up: {log}")
    with open(os.path.join(folder, "BOPSLATE.LOG"), "rb") as f:
        calls = f.read().decode("ascii", "replace")
    for node in nodes:
        door_calls = calls.count(f" node {node.node} | Guest | ")  # at the question and after: 5 calls
        check(door_calls == 5, f"BOPSLATE.LOG holds {door_calls} calls of node {node.node}, not 5: {calls}")
    print(f"ok: {NODES} nodes on one folder, {NODES * (len(STAGES) + 1)} callers (every stage of hanging up), "
          f"every node answered afterwards and stopped on STOP.NOW; {len(records) - 1} lines on the wall, "
          f"none lost, doubled or torn ({time.monotonic() - start:.0f} s)")
finally:
    for node in nodes:
        node.stop()
    shutil.rmtree(folder, ignore_errors=True)
