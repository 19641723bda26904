"""soakdosbox.py — the soak run's DOSBox nodes: the release's node files (NODE.BAT, PICKUP, the
door) in the wall's own folder, one headless DOSBox per node, and the callers on their modems.

A DOSBox call goes through DOSBox's modem and PICKUP, so only what a telnet caller can do there
is drawn: store a line (CP437, or UTF-8 from a terminal PICKUP takes for one), decline, hang up at
a stage of the call, or connect and send nothing. The callers of a round who store press Enter
at the same moment, so the nodes store at once. The door's end is not visible from outside
DOSBox, so a node is quiet when PICKUP's node log counts as many ends of calls as answers.
"""
import os
import random
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "dosbox"))
import soakchecks  # noqa: E402
from dosboxrun import free_port  # noqa: E402
from releasenode import DECLINE, Node, call_node, make_node_folder  # noqa: E402

MODE = "dosbox"
KINDS = {"line": 40, "utf8": 10, "decline": 15, "hangup": 30, "silent": 5}
HANGUP_STAGES = ("offers", "question", "midline", "enter")
UTF8_TERMINAL = b"xterm"
UTF8_WORDS = ["caf\u00e9", "gr\u00fc\u00dfe", "\u00a3 5", "\u00bfs\u00ed?", "na\u00efve"]  # all in CP437
GUEST = "Guest"        # GUEST.SYS's caller name
ANSWER_SECONDS = 65    # PICKUP waits 60 s at a time: a live node answers sooner
QUIET_SECONDS = 60     # a door whose caller hung up notices the lost carrier well within this
BARRIER_SECONDS = 90


class Plan:
    """One DOSBox call, drawn from the seed and the call's number alone."""

    def __init__(self, seed, call, node):
        r = random.Random(f"{seed}:dosbox:{call}")
        self.seed, self.call, self.node = seed, call, node
        self.kind = r.choices(list(KINDS), weights=list(KINDS.values()))[0]
        self.mode = MODE
        self.stage = {"line": "stores", "utf8": "stores", "decline": DECLINE, "silent": "silent"}.get(
            self.kind) or r.choice(HANGUP_STAGES)
        words = " ".join(r.choice(["wall", "node", "dosbox", "modem", "hello", "line"]) for _ in range(r.randrange(1, 6)))
        if self.kind == "utf8":
            words += " " + r.choice(UTF8_WORDS)
        text = f"{soakchecks.token(call, seed)} {words}"[:59]
        self.typed = text.encode("utf-8")
        self.text = text.encode("cp437")
        self.terminal = UTF8_TERMINAL if self.kind == "utf8" else None
        self.name, self.anonymous = GUEST, False
        # What the Linux calls' plans also say, none of it drawn here.
        self.pty = self.damaged = False
        self.kill = self.full_disk = None


class Result:
    """What a DOSBox call showed, in the fields the round's checks read."""

    def __init__(self, plan):
        self.plan = plan
        self.returncode = None      # the door's exit stays inside DOSBox
        self.confirmed = False      # the caller saw the door end after its Enter
        self.sent_enter = False
        self.kill_sent, self.killed = None, False
        self.violations = []


class DosboxNodes:
    """K DOSBox nodes of the release's files, started in `folder` (the wall's folder)."""

    def __init__(self, build_dos, folder, count):
        make_node_folder(build_dos, folder)
        self.nodes = [Node(folder, n, free_port()) for n in range(1, count + 1)]
        for node in self.nodes:
            node.start()

    def pids(self):
        return {n.process.pid for n in self.nodes if n.process}

    def stop(self):
        for node in self.nodes:
            node.stop()

    def run_round(self, plans, pool):
        """Each node takes its plan's call at once; returns the Results once every node is quiet."""
        storing = [p for p in plans if p and p.stage in ("stores", "enter")]
        barrier = threading.Barrier(len(storing), timeout=BARRIER_SECONDS) if storing else None
        futures = [pool.submit(self.run_call, plan, node, barrier if plan.stage in ("stores", "enter") else None)
                   for plan, node in zip(plans, self.nodes) if plan]
        results = [f.result() for f in futures]
        for res, node in zip(results, [n for plan, n in zip(plans, self.nodes) if plan]):
            quiet = wait_quiet(node)
            if not quiet:
                res.violations.append(("door hung", f"node {node.node}: PICKUP's log shows a call not ended "
                                       f"{QUIET_SECONDS} s after its caller's end: {node.log()[-300:]!r}"))
            if not node.alive():
                res.violations.append(("node silent", f"node {node.node}: DOSBox ended"))
        return results

    def run_call(self, plan, node, barrier):
        res = Result(plan)

        def before_enter():
            res.sent_enter = True
            barrier.wait()

        try:
            call = call_node(node.port, plan.stage, plan.typed, answer_within=ANSWER_SECONDS,
                             before_enter=before_enter if barrier else None, terminal=plan.terminal)
        except threading.BrokenBarrierError:
            res.sent_enter = False
            res.violations.append(("node silent", f"{plan.kind}: another node's storing caller failed first"))
            return res
        if plan.stage == "stores" and not call.problem:
            res.confirmed = call.reached
        elif plan.stage == "enter":
            res.sent_enter = call.reached
        if call.problem:
            if barrier:
                barrier.abort()
            name = "node silent" if not call.answered else "wrong outcome"
            res.violations.append((name, f"node {node.node}, {plan.kind} ({plan.stage}): {call.problem}"))
        return res


def _ends(node):
    """PICKUP's node log as (answers, ends of calls)."""
    log = node.log()
    return log.count("answered: "), log.count("hung up, COM") + log.count("hung up before the door started")


def wait_quiet(node):
    """True once every call PICKUP answered has ended (hung up), within QUIET_SECONDS."""
    deadline = time.monotonic() + QUIET_SECONDS
    while time.monotonic() < deadline:
        answers, ends = _ends(node)
        if ends >= answers:
            return True
        time.sleep(0.2)
    return False
