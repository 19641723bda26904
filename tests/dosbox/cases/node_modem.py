#!/usr/bin/env python3
"""PICKUP and NODE.BAT against what the modem is left with, each part its own DOSBox, all at once:

- leftovers: before each call, MODEMSAY leaves in the modem's command line what a door or a
  program may leave there (the door's BEL at a lost carrier, half a command, more than the line
  holds, a lone backspace); PICKUP's first command must still get its OK (no "modem trouble"
  in the node log) and the call must be answered;
- ringing: a call rings before PICKUP starts (DTR left up by the call before, MODEMSAY waits
  for the RING): PICKUP must answer that call, on its one and only dial;
- early: a caller who dials while the release's node starts, and once a call of theirs rings
  never dials again, is answered;
- no modem: the release's node in a DOSBox whose COM1 is not there must say so in its node
  log, naming the configuration's line, and try again, not end DOSBox; STOP.NOW ends it.
"""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import Caller, DosRun, call_modem, check, exit_code_ladder, free_port  # noqa: E402
from releasenode import ANSWERED, LOG_LINE, RELEASE_NODE_LINE, CallResult, Node, call_node, make_node_folder, read_until  # noqa: E402

GREETING = b"echo ready\r\n"
# (what is left, MODEMSAY's arguments: each at most a DOS command line's worth)
LEFTOVERS = [
    ("the door's BEL", ["{07}"]),
    ("half a command", ["ATS0=0"]),
    ("more than the line holds", ["y" * 100, "y" * 100]),
    ("a lone backspace", ["{08}"]),
    ("a BEL and two backspaces", ["{07}{08}{08}"]),
]
results = {}


def leftovers(build_dos):
    run = DosRun("nodeleft", build_dos, cycles="max", modem=True)
    run.program("PICKUP", "POLLECHO", "MODEMSAY")
    batch = []
    for n, (_, parts) in enumerate(LEFTOVERS):
        batch += [f"MODEMSAY L{n}.TXT {part}" for part in parts]
        batch += [f"PICKUP /W:30 /L:NODE.LOG > P{n}.TXT"] + exit_code_ladder(f"E{n}.TXT")
        batch += ["POLLECHO", "PICKUP /H /L:NODE.LOG"]
    callers = [Caller(run, [(GREETING, b"k%d\r" % n), (b"k%d\r" % n, b"")]) for n in range(len(LEFTOVERS))]

    def play():
        for caller in callers:
            caller.start()
            caller.join(45)

    player = threading.Thread(target=play)
    player.start()
    run.run(batch, timeout=150)
    player.join(5)
    results["leftovers"] = (run, callers)


def single_dial(port, seconds, answer):
    """One dial, never again: (what came, whether the greeting came and the echo of `answer`)."""
    heard = CallResult()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as sock:
            deadline = time.monotonic() + seconds
            if not read_until(sock, heard, GREETING, 0, deadline):
                return heard.received, False
            sock.sendall(answer)
            return heard.received, read_until(sock, heard, answer, len(heard.received), deadline)
    except OSError as e:
        return heard.received + f" ({e})".encode(), False


def ringing(build_dos):
    run = DosRun("nodering", build_dos, cycles="max", modem=True)
    run.program("PICKUP", "POLLECHO", "MODEMSAY")
    first = Caller(run, [(GREETING, b"one\r"), (b"one\r", b"")])
    second = {}

    def play():
        first.start()
        first.join(45)
        time.sleep(1)  # the modem is idle again after the first caller's NO CARRIER
        second["got"], second["ok"] = single_dial(run.modem_port, 30, b"two\r")

    player = threading.Thread(target=play)
    player.start()
    run.run(["PICKUP /W:30 > P0.TXT", "POLLECHO", "MODEMSAY R.TXT /RING",
             "PICKUP /W:30 /L:NODE.LOG > P1.TXT"] + exit_code_ladder("E1.TXT") + ["POLLECHO"], timeout=90)
    player.join(35)
    results["ringing"] = (run, first, second)


def early(build_dos):
    folder = tempfile.mkdtemp(prefix="dosbox-early-")
    make_node_folder(build_dos, folder)
    node = Node(folder, 1, free_port())
    outcome = {}
    try:
        node.start()
        sock, first = call_modem(node.port, time.monotonic() + 30)  # redials only while refused at once
        outcome["rang"] = sock is not None
        if sock:
            with sock:
                heard = CallResult()
                heard.received = first
                read_until(sock, heard, ANSWERED, 0, time.monotonic() + 20)
                outcome["got"] = heard.received
        # The node goes on: a caller who stores, and STOP1.NOW before the Enter ends it.
        stop = lambda: open(os.path.join(folder, "STOP1.NOW"), "w").close()  # noqa: E731
        outcome["after"] = call_node(node.port, "stores", b"after the early caller", before_enter=stop)
        outcome["ended"] = node.wait(30)
        outcome["log"] = node.log()
    finally:
        node.stop()
        shutil.rmtree(folder, ignore_errors=True)
    results["early"] = outcome


def no_modem(build_dos):
    folder = tempfile.mkdtemp(prefix="dosbox-nomodem-")
    make_node_folder(build_dos, folder)
    node = Node(folder, 1, free_port())
    with open(os.path.join(folder, node.conf), "rb") as f:
        conf = f.read().decode("ascii")
    # No modem on COM1; PICKUP waits 2 s a time instead of 60 (options after n go to PICKUP).
    conf = conf.replace(f"serial1=modem listenport:{node.port}", "serial1=disabled")
    conf = conf.replace(RELEASE_NODE_LINE, RELEASE_NODE_LINE + " /W:2")
    with open(os.path.join(folder, node.conf), "wb") as f:
        f.write(conf.encode("ascii"))
    outcome = {}
    try:
        node.start()
        deadline = time.monotonic() + 60
        while node.log().count("no modem answers") < 2 and node.alive() and time.monotonic() < deadline:
            time.sleep(0.5)
        outcome["alive"] = node.alive()
        outcome["log"] = node.log()
        open(os.path.join(folder, "STOP.NOW"), "w").close()
        outcome["ended"] = node.wait(30)
        outcome["stop_left"] = os.path.exists(os.path.join(folder, "STOP.NOW"))
    finally:
        node.stop()
        shutil.rmtree(folder, ignore_errors=True)
    results["no modem"] = outcome


build_dos = sys.argv[1]
threads = [threading.Thread(target=part, args=(build_dos,)) for part in (leftovers, ringing, early, no_modem)]
for t in threads:
    t.start()
for t in threads:
    t.join()
try:
    check(len(results) == 4, f"a part did not finish: only {sorted(results)}")

    run, callers = results["leftovers"]
    log = (run.get("NODE.LOG") or b"").decode("ascii", "replace")
    for n, ((what, _), caller) in enumerate(zip(LEFTOVERS, callers)):
        said = (run.get(f"P{n}.TXT") or b"").decode("ascii", "replace")
        check(run.exit_code(f"E{n}.TXT") == 0, f"{what} left in the modem: PICKUP exit code {run.exit_code(f'E{n}.TXT')}: {said!r}")
        check("modem trouble" not in said, f"{what} left in the modem cost a retry: {said!r}")
        check(caller.error is None, f"{what} left in the modem: the caller: {caller.error}")
    check(log.count("answered: CONNECT") == len(LEFTOVERS) and log.count("hung up, COM1 is free") == len(LEFTOVERS),
          f"the node log does not show {len(LEFTOVERS)} calls answered and hung up: {log}")

    run, first, second = results["ringing"]
    said = (run.get("R.TXT") or b"").decode("ascii", "replace")
    check(first.error is None, f"ringing: the first caller: {first.error}")
    check(said.startswith("MCR {0B}") and "RING" in said, f"ringing: MODEMSAY did not see a call ring with DTR up: {said!r}")
    check(second.get("ok"), f"ringing: the call that rang before PICKUP started was not answered: {second.get('got')!r}; "
                            f"PICKUP said {(run.get('P1.TXT') or b'')!r}")
    check(run.exit_code("E1.TXT") == 0, f"ringing: PICKUP exit code {run.exit_code('E1.TXT')}")

    outcome = results["early"]
    check(outcome.get("rang"), "early: every dial was refused for 30 s")
    check(ANSWERED in outcome.get("got", b""), f"early: the call that rang was not answered: {outcome.get('got')!r}")
    after = outcome["after"]
    check(after.problem is None and after.hung_up, f"early: the next caller: {after.problem}")
    check(outcome["ended"], "early: the node did not stop on STOP1.NOW")

    outcome = results["no modem"]
    log = outcome["log"]
    check(outcome["alive"], f"no modem: DOSBox ended: {log}")
    check(log.count("no modem answers on COM1: sent ATE0V1Q0S0=1, got nothing back (3 tries).") >= 2,
          f"no modem: the node did not say so twice: {log}")
    check("In DOSBox the modem is the line serial1=modem listenport:PORT in [serial] of its configuration file." in log,
          f"no modem: the setting is not named: {log}")
    check(all(LOG_LINE.match(line) for line in log.splitlines() if line), f"no modem: undated lines: {log!r}")
    check("still on line" not in log, f"no modem: a port without a UART taken for a call on line: {log}")
    check(outcome["ended"], "no modem: the node did not stop on STOP.NOW")
    check(outcome["stop_left"], "no modem: a node removed STOP.NOW, which stops every node")
    print(f"ok: {len(LEFTOVERS)} kinds of leftovers in the modem cost no retry; a call ringing before PICKUP and an "
          "early caller answered; without a modem the node said why and tried again until STOP.NOW")
finally:
    for part in ("leftovers", "ringing"):
        if part in results:
            results[part][0].cleanup()
