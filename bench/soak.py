#!/usr/bin/env python3
"""soak.py — a whole BBS under load: many nodes on one wall, callers of every kind, kills, full
disks and the sysop's tools, with the wall and every node checked after each round of calls.

The BBS is a folder: BBS/NODEn/DOOR.SYS for each Linux node (vORTaLiX=BBS) and the door's
folder DOOR/ with BOPSLATE.DAT and the call log BOPSLATE.LOG, where every door, SNIPROW and
ANONVIEW runs. With --dosbox-nodes K, K DOSBox nodes of the release's own files (NODE.BAT,
PICKUP, the DOS door) run in DOOR/ too, each on its own modem port, beside or instead of the
Linux nodes (soakdosbox.py): they take the same rounds and the same wall checks.

Calls go in rounds: every node takes one call at the same time (a call on a full disk after
the others, alone), SNIPROW or ANONVIEW may run during the round or after it, and when all have
ended (a quiet moment: no program runs) the wall is checked against what the round's calls and
tools did. Each call's plan comes from --seed and its number alone, so a call can be run
again (--only-call K, from the wall saved before it with --wall). The table at the end counts
the calls, the faults put in and each invariant's violations; the exit code is 1 when any
invariant was broken, and each violation names its call or round and the command to repeat it.

    bench/soak.py [--calls N] [--seed S] [--nodes N] [--dosbox-nodes K] [--kill-rate R]
                  [--kill-signals KILL,TERM] [--full-disk-rate R] [--tool-rate R] [--speed N]
                  [--modes M,...] [--build DIR] [--build-dos DIR] [--only-call K] [--wall FILE]
                  [--keep DIR] [--quiet]
"""
import argparse
import collections
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import soakcallers  # noqa: E402
import soakchecks  # noqa: E402
import soakdosbox  # noqa: E402
from soakchecks import INVARIANTS, INVARIANT_NAMES  # noqa: E402

STORE_FILES = ("BOPSLATE.LCK", "BOPSLATE.LKT", "BOPSLATE.NEW")  # the lock directory, its guard, the new wall
TOOL_SECONDS = 20
SCREEN_COLUMNS = 80
LISTING_HEADER = "wall tools for the sysop"  # the logo's last row, above ANONVIEW's listing
MAX_NODES = 16  # fewer stores in a round than the wall holds: a round never pushes off its own lines
EXPECTED_NOTES = {"line": "stored", "utf8": "stored", "optstorm": "stored", "paste": "stored", "flood": "stored",
                  "decline": "declined", "hangup": "hung up", "xoff_silent": "inactivity"}


def parse_args(argv):
    p = argparse.ArgumentParser(description="Soak a whole BBS: Linux nodes on one wall.")
    p.add_argument("--calls", type=int, default=300, help="calls in all (default 300)")
    p.add_argument("--seed", type=int, default=1, help="the seed every call's plan comes from")
    p.add_argument("--nodes", type=int, default=3, help="Linux nodes (default 3)")
    p.add_argument("--dosbox-nodes", type=int, default=0, help="DOSBox nodes of the release's files (default 0)")
    p.add_argument("--build-dos", default=os.path.join(ROOT, "build", "dos"), help="the DOS programs' folder")
    p.add_argument("--kill-rate", type=float, default=0.15, help="share of Linux calls whose door is killed")
    p.add_argument("--kill-signals", default="KILL,TERM", help="the signals kills send, comma-separated (default KILL,TERM)")
    p.add_argument("--full-disk-rate", type=float, default=0.03, help="share of Linux calls on a full disk")
    p.add_argument("--tool-rate", type=float, default=0.25, help="share of rounds with SNIPROW or ANONVIEW")
    p.add_argument("--pty-rate", type=float, default=0.05, help="share of calls with the sysop's terminal on a pty")
    p.add_argument("--speed", type=int, default=200, help="PCSIM_SPEED: the PC clock this many times faster")
    p.add_argument("--modes", default="", help="line modes to use, comma-separated (default all: "
                   + ",".join(soakcallers.MODES) + ")")
    p.add_argument("--build", default=os.path.join(ROOT, "build", "host"), help="the Linux programs' folder")
    p.add_argument("--only-call", type=int, default=None, help="run this one call of the seed's plan alone")
    p.add_argument("--wall", default=None, help="start from this BOPSLATE.DAT (a replay's wall)")
    p.add_argument("--keep", default=None, help="the BBS folder to use and keep (default a temporary one, kept on failure)")
    p.add_argument("--quiet", action="store_true", help="no progress lines")
    args = p.parse_args(argv)
    try:
        args.kill_signals = [signal.Signals["SIG" + x.strip().upper()] for x in args.kill_signals.split(",") if x.strip()]
    except KeyError as e:
        p.error(f"--kill-signals: no signal {e}")
    if not args.kill_signals:
        p.error("--kill-signals: at least one signal")
    if args.nodes < 0 or args.dosbox_nodes < 0 or not 1 <= args.nodes + args.dosbox_nodes <= MAX_NODES:
        p.error(f"1 to {MAX_NODES} nodes in all")
    return args


def plan_options(args):
    """The options a replay needs to draw the same plans: the seed, the nodes, and any rate,
    signal, speed or line mode not left at its default."""
    out = [f"--seed {args.seed}", f"--nodes {args.nodes}"] + (
        [f"--dosbox-nodes {args.dosbox_nodes}"] if args.dosbox_nodes else [])
    defaults = parse_args([])
    for name in ("kill_rate", "full_disk_rate", "tool_rate", "pty_rate", "speed", "modes"):
        if getattr(args, name) != getattr(defaults, name):
            out.append(f"--{name.replace('_', '-')} {getattr(args, name)}")
    if args.kill_signals != defaults.kill_signals:
        out.append("--kill-signals " + ",".join(s.name[3:] for s in args.kill_signals))
    return " ".join(out)


class Tally:
    """What the run counts, and the violations with the call that showed each."""

    def __init__(self):
        self.counts = collections.Counter()
        self.violations = collections.Counter()
        self.examples = []
        self.lock = threading.Lock()
        self.options = ""  # plan_options() of the run, for the replay lines

    def count(self, *keys):
        with self.lock:
            for k in keys:
                self.counts[k] += 1

    def violation(self, name, message, call=None, seed=None, extra=""):
        assert name in INVARIANT_NAMES, name
        with self.lock:
            self.violations[name] += 1
            if len(self.examples) < 40:
                where = f"call {call}" if call is not None else "round check"
                replay = f"  replay: bench/soak.py {self.options} --only-call {call}{extra}" if call is not None else extra
                self.examples.append(f"{name}: {where}: {message}{replay}")


class Bbs:
    """The BBS folder: nodes, the door's folder, the wall as last checked."""

    def __init__(self, args, folder):
        self.args, self.folder = args, folder
        self.bbs = os.path.join(folder, "BBS")
        self.door = os.path.join(folder, "DOOR")
        os.makedirs(self.bbs, exist_ok=True)
        os.makedirs(self.door, exist_ok=True)
        self.log = os.path.join(self.door, "BOPSLATE.LOG")
        self.log_offset = 0
        self.wall_path = os.path.join(self.door, "BOPSLATE.DAT")
        if args.wall:
            shutil.copy(args.wall, self.wall_path)
        self.nodes = [soakcallers.Node(n, self.bbs, self.door, args.build, args.speed) for n in range(1, args.nodes + 1)]
        self.dosbox = None   # the DOSBox nodes, started by start_dosbox()
        self.expected = {}   # call id -> the record that call would store
        self.flood = set()   # calls whose text is only known by its token
        self.keys = None     # the wall's keys at the last quiet moment (None before the first)
        self.tail = 0
        self.store_files_seen = set()
        self.reported = set()  # records already counted as unknown or torn
        if args.wall:        # a replay starts from a wall already checked
            records, self.tail, _ = self.wall_now()
            self.keys = []
            for rec in records:  # its lines are known as they stand: only the replayed call's plan is drawn
                key = soakchecks.record_key(rec)
                if key is not None:
                    self.keys.append(key)
                if key and key[0] == "call":
                    self.expected[key[1]] = rec

    def wall_now(self):
        data = soakcallers.read_file(self.wall_path)
        return soakchecks.decode_wall(data) if data is not None else ([], 0, [])

    def new_log_lines(self):
        data = soakcallers.read_file(self.log) or b""
        lines = data[self.log_offset:].split(b"\r\n")
        if not data.endswith(b"\r\n"):
            lines, rest = lines[:-1], lines[-1]
        else:
            rest = b""
        self.log_offset = len(data) - len(rest)
        return [x for x in lines if x]


    def start_dosbox(self):
        """The DOSBox nodes in the door's folder; their numbers follow the Linux nodes' calls."""
        if self.args.dosbox_nodes:
            self.dosbox = soakdosbox.DosboxNodes(self.args.build_dos, self.door, self.args.dosbox_nodes)

    def node_count(self):
        return len(self.nodes) + (len(self.dosbox.nodes) if self.dosbox else 0)


def tool_run(bbs, r, tally, before_keys):
    """SNIPROW (answering y or n) or ANONVIEW in the door's folder, as the sysop runs them."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PCSIM_HEADLESS": "1"}
    if r.random() < 0.6 and len(before_keys) >= 4:
        n = r.choice([r.randrange(1, 19), r.randrange(1, 19), 0, 19])
        answer = r.choice([b"y", b"y", b"Y", b"n"])
        argv = [os.path.join(bbs.args.build, "sniprow"), str(n)]
        name = "SNIPROW"
    else:
        argv = [os.path.join(bbs.args.build, "anonview")]
        answer = b"xxxx"
        name = "ANONVIEW"
    try:
        done = subprocess.run(argv, cwd=bbs.door, env=env, input=answer, capture_output=True, timeout=TOOL_SECONDS)
    except subprocess.TimeoutExpired:
        tally.violation("door hung", f"{name} did not end")
        return name, None, []
    tally.count(f"tool {name}")
    screen = done.stdout.decode("utf-8", "replace").split("\n")
    if done.returncode == 100:
        tally.violation("reader runtime error", f"{name} ended with runtime error 100: {screen[-3:]}")
    elif done.returncode != 0:
        tally.violation("unexpected exit", f"{name} ended with {done.returncode}")
    if name == "SNIPROW":
        verdict = next((x.strip() for x in screen if x.strip() in ("Line deleted!", "Line not deleted!",
                        "Can't find the requested line!", "Line gone from the wall meanwhile - nothing deleted!")), "")
        tally.count(f"SNIPROW {verdict or 'no verdict'}")
        shown = screen[12] if len(screen) > 12 else ""
        key = soakchecks.record_key_of_row(shown.encode("cp437", "replace"))
        if verdict == "Line deleted!":
            return name, key, [shown]
        return name, None, []
    # The screen at its end: the listing below the logo, or, when it scrolled the logo away, from
    # the top row (which may be the end of a row scrolled off: scrolled tells so).
    header = next((i for i, x in enumerate(screen) if x.strip() == LISTING_HEADER), None)
    rows = [x for x in screen[(header + 1 if header is not None else 0):]
            if x.strip() and not x.startswith("Found ") and "Press any key" not in x]
    return name, header is None, rows


def run_round(bbs, args, round_no, first_call, tally, pool):
    """One call on each node at once, perhaps a tool; then the checks at the quiet moment."""
    before_data = soakcallers.read_file(bbs.wall_path)
    before = list(bbs.keys or [])
    nodes = bbs.nodes
    calls = [first_call + i for i in range(len(nodes))]
    if args.only_call is not None:
        calls = [c if c == args.only_call else None for c in calls]
    modes = [m for m in args.modes.split(",") if m] or None
    plans = [soakcallers.Plan(args.seed, c, n.number, args.kill_rate, args.full_disk_rate, args.pty_rate, modes,
                              args.kill_signals)
             if c is not None else None for c, n in zip(calls, nodes)]
    r = random.Random(f"{args.seed}:round:{round_no}")
    tool = None
    if args.only_call is None and r.random() < args.tool_rate:
        delay = r.choice([0.0, r.random() * 0.05, r.random() * 0.2, None])  # None: after the calls
        tool = (delay, random.Random(r.randrange(1 << 30)))
    dosbox_future = None
    if bbs.dosbox:
        dos_calls = [first_call + len(nodes) + i for i in range(len(bbs.dosbox.nodes))]
        dos_plans = [soakdosbox.Plan(args.seed, c, n.node)
                     if args.only_call is None or c == args.only_call else None
                     for c, n in zip(dos_calls, bbs.dosbox.nodes)]
        dosbox_future = pool.submit(bbs.dosbox.run_round, dos_plans, pool)
    # A full disk's call runs when the others are done: its file-size limit stands for the disk
    # filling up as it stands now, and another node growing the wall meanwhile would turn it
    # into a limit on bytes the store merely rewrites, which no full disk refuses.
    futures = [pool.submit(soakcallers.run_call, plan, node, bbs.log)
               for plan, node in zip(plans, nodes) if plan and plan.full_disk is None]
    tool_result = None
    if tool and tool[0] is not None:
        time.sleep(tool[0])
        tool_result = tool_run(bbs, tool[1], tally, before)
    results = [f.result() for f in futures]
    results += [soakcallers.run_call(plan, node, bbs.log)
                for plan, node in zip(plans, nodes) if plan and plan.full_disk is not None]
    if dosbox_future:
        results += dosbox_future.result()
    if tool and tool[0] is None:
        tool_result = tool_run(bbs, tool[1], tally, before)
    for res in results:
        record_call(bbs, res, tally, args)
    check_quiet(bbs, args, results, tool_result, before, before_data, round_no, tally)


def record_call(bbs, res, tally, args):
    p = res.plan
    bbs.expected[p.call] = soakchecks.expected_record(p.text, p.name.encode("latin-1")[:40], p.anonymous)
    if p.kind == "flood":
        bbs.flood.add(p.call)
    tally.count("calls", f"kind {p.kind}", f"mode {p.mode}")
    if p.pty:
        tally.count("sysop terminal on a pty")
    if p.damaged:
        tally.count("drop file damaged (garbage lines, truncated)")
    if p.kill:
        tally.count(f"kill planned: {signal.Signals(p.kill[0]).name} at {p.kill[1]}")
        if res.killed:
            tally.count(f"kill landed: {signal.Signals(p.kill[0]).name} at {p.kill[1]}")
    if p.full_disk is not None:
        tally.count("full disk")
    if res.confirmed:
        tally.count("stores confirmed")
    extra = f" --wall {bbs.folder}/wall-before-call-{p.call}.dat" if res.violations else ""
    for name, message in res.violations:
        tally.violation(name, message, p.call, p.seed, extra)
    if p.mode == soakdosbox.MODE:
        tally.count(f"dosbox {p.kind} ({p.stage})")
        return  # the door's exit and last words stay inside DOSBox: the caller's end was checked
    # Exits the call explains: its own end (0), a full disk's (101, or DOS's access denied for a
    # file grown past the limit), the signal the harness sent.
    code = res.returncode
    if code == 100:
        tally.violation("reader runtime error", f"the door ended with runtime error 100 ({p.mode}, {p.kind})", p.call, p.seed)
    elif code == 0 or (res.kill_sent and code == -res.kill_sent) or (p.full_disk is not None and code in (101, 5)):
        pass
    else:
        tally.violation("unexpected exit", f"exit {code} ({p.mode}, {p.kind}); stderr {res.stderr[-200:]!r}", p.call, p.seed)
    if code is not None and code < 0 and res.kill_sent is None:
        tally.violation("unexpected exit", f"died of signal {-code}", p.call, p.seed)
    # The end the caller asked for, where nothing else came in its way.
    want = EXPECTED_NOTES.get(p.kind)
    if p.kind == "hangup" and p.hangup_at == "bytes" and res.waited_out:
        want = "inactivity"
    elif p.kind == "hangup" and p.hangup_at == "bytes" and not res.saw_wall:
        want = None if p.hangup_bytes < 50 else "hung up"
    if want and not res.kill_sent and p.full_disk is None and code == 0:
        if p.drop_lines < 19 and p.mode != "door32":  # no minutes left in a DOOR.SYS cut short
            want = "time used up"
        got = "stored" if res.confirmed else res.note
        if got != want:
            tally.violation("wrong outcome", f"{p.kind} on {p.mode}: wanted {want}, the door said {res.note!r}", p.call, p.seed)
    if res.sent_enter and not res.killed and p.full_disk is None and code == 0 and p.drop_lines >= 19 \
            and p.kind != "flood" and not res.confirmed:
        tally.violation("wrong outcome", f"{p.kind}: Enter sent, the door ended {res.note!r} without the store", p.call, p.seed)


def check_quiet(bbs, args, results, tool_result, before, before_data, round_no, tally):
    """The wall and the folders at a quiet moment, against what the round did."""
    records, tail, torn = bbs.wall_now()
    keys = []
    seed = args.seed
    for i, rec in enumerate(records):
        key = soakchecks.record_key(rec)
        if key and key[0] == "call":
            want = bbs.expected.get(key[1])
            if want is None or (key[1] not in bbs.flood and rec != want) or \
                    (key[1] in bbs.flood and (rec[1:] != want[1:] or not rec[0].startswith(want[0][:8]))):
                if rec not in bbs.reported:  # once, not at every quiet moment until it rotates off
                    tally.violation("unknown record", f"record {i + 1} {rec!r}, call {key[1]} would store {want!r}", key[1], seed)
                    bbs.reported.add(rec)
                # still that call's line (its token says so): it keeps its place in the checks
        elif key is None and rec not in bbs.reported:
            tally.violation("unknown record", f"record {i + 1} {rec!r} is no soak call's")
            bbs.reported.add(rec)
        keys.append(key)
    for i in torn:
        if (i, records[i]) not in bbs.reported:
            tally.violation("torn record", f"record {i + 1}: {records[i]!r}")
            bbs.reported.add((i, records[i]))
    full_disk = any(r.plan.full_disk is not None for r in results)
    confirmed_store = any(r.confirmed for r in results)
    if tail and not full_disk and not (bbs.tail and not confirmed_store):
        tally.violation("torn tail", f"{tail} bytes of a part record after {len(records)} records")
    if tail:
        tally.count("torn tail after a full disk (readers skip it)")
    bbs.tail = tail
    # What the round's calls stored, by the caller's eyes, the door's word or the call log.
    log_order = []
    logged = set()
    for line in bbs.new_log_lines():
        m = re.search(rb"\| added a line \((?:named|anonymous)\): (.*)$", line)
        if m:
            key = soakchecks.record_key((m.group(1), b"", b""))
            if key:
                log_order.append(key)
                logged.add(key)
    stores = {}
    for res in results:
        key = ("call", res.plan.call)
        if res.confirmed or key in logged:
            stores[key] = "confirmed"
        elif res.sent_enter:
            stores[key] = "uncertain"
    for key in logged:
        if key not in stores:
            tally.violation("line from nowhere", f"the call log has {key}, whose call never sent its line")
    removed = set()
    if tool_result and tool_result[0] == "SNIPROW" and tool_result[1] is not None:
        removed.add(tool_result[1])
        if tool_result[1] not in set(before) and tool_result[1] not in stores:
            tally.violation("tool screen", f"SNIPROW showed {tool_result[2]!r}, on the wall neither before nor stored now")
    if tool_result and tool_result[0] == "ANONVIEW":
        wrapped = tool_result[1]  # a line and its author fill more than the screen's 80 columns
        for row in tool_result[2]:
            key = soakchecks.record_key_of_row(row.encode("cp437", "replace"))
            if key is None and wrapped:
                wrapped = False
                continue
            if key is None or (key not in set(before) and key not in stores):
                tally.violation("tool screen", f"ANONVIEW listed {row.strip()!r}")
            wrapped = len(row) >= SCREEN_COLUMNS - 1  # a space in the last column is trimmed
    if bbs.keys is not None:
        found = soakchecks.check_round(before, keys, stores, removed, log_order)
        calls = sorted({r.plan.call for r in results})
        if found and before_data is not None:
            saved = os.path.join(bbs.folder, f"wall-before-round-{round_no}.dat")
            with open(saved, "wb") as f:
                f.write(before_data)
            suspects = [r.plan.call for r in results if r.kill_sent or r.plan.full_disk is not None] or calls
            replay = "; ".join(f"bench/soak.py {tally.options} --only-call {c} --wall {saved}"
                               for c in suspects[:3])
        for name, message in found:
            tally.violation(name, f"round {round_no} (calls {calls[0]}-{calls[-1]}{round_faults(results, tool_result)}): {message}", None, seed,
                            f"  replay: {replay}; the round: bench/soak.py {tally.options} --calls {calls[-1] + 1}")
    # The store's own files beside the wall (the lock directory, its take-over guard, the new
    # wall before it replaces the old): only a SIGKILL (the ending signals wait for the store) or
    # a store that a full disk failed may leave them, and the next store takes them over or
    # clears them up.
    cut = any((r.killed and r.kill_sent == signal.SIGKILL) or (r.plan.full_disk is not None and r.returncode)
              for r in results)
    left = {name for name in STORE_FILES if os.path.exists(os.path.join(bbs.door, name))}
    if left and not cut and not (left <= bbs.store_files_seen and not confirmed_store):
        tally.violation("lock left", f"{', '.join(sorted(left))} after round {round_no}, no kill since a store")
    bbs.store_files_seen = left
    for pid in programs_left(bbs):
        tally.violation("process left", f"pid {pid} ({open(f'/proc/{pid}/cmdline', 'rb').read()[:120]!r}) after round {round_no}")
    bbs.keys = [k for k in keys if k is not None]
    if before_data is not None and any(r.violations for r in results):
        for res in results:
            open(os.path.join(bbs.folder, f"wall-before-call-{res.plan.call}.dat"), "wb").write(before_data)


def round_faults(results, tool_result):
    """The round's kills, full disks and tool, for a violation's message."""
    faults = []
    for res in results:
        p = res.plan
        if res.kill_sent:
            faults.append(f"call {p.call} {signal.Signals(res.kill_sent).name} at {p.kill[1]}"
                          f"{'' if res.killed else ' (ended first)'}")
        if p.full_disk is not None:
            faults.append(f"call {p.call} full disk")
    if tool_result:
        faults.append(tool_result[0])
    return "; " + ", ".join(faults) if faults else ""


def programs_left(bbs):
    """Processes whose working folder is in this run's BBS (doors, SNIPROW, ANONVIEW)."""
    left = []
    me = os.getpid()
    own = bbs.dosbox.pids() if bbs.dosbox else set()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == me or int(pid) in own:
            continue
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if cwd.startswith(bbs.folder):
            left.append(int(pid))
    return left


def print_table(tally, args, seconds, rounds):
    c = tally.counts
    calls = c["calls"]
    print(f"\n== Soak: {calls} calls in {rounds} rounds on {args.nodes} Linux node(s)"
          f"{f' and {args.dosbox_nodes} DOSBox node(s)' if args.dosbox_nodes else ''}"
          f", seed {args.seed}, "
          f"{seconds:.1f} s ({calls / seconds if seconds else 0:.1f} calls/s) ==")
    groups = [("Calls by kind", "kind "), ("Calls by line", "mode "), ("DOSBox calls by kind (stage the caller ended at)", "dosbox "),
              ("Kills planned", "kill planned: "),
              ("Kills that landed (the door died of the signal)", "kill landed: "), ("Sysop tools", "tool "),
              ("SNIPROW's verdicts", "SNIPROW ")]
    for title, prefix in groups:
        rows = sorted((k[len(prefix):], v) for k, v in c.items() if k.startswith(prefix))
        if rows:
            print(f"{title}:")
            for k, v in rows:
                print(f"  {k:<52} {v:>7}")
    print("Faults and evidence:")
    for k in ("full disk", "drop file damaged (garbage lines, truncated)", "sysop terminal on a pty", "stores confirmed",
              "torn tail after a full disk (readers skip it)"):
        if c[k]:
            print(f"  {k:<52} {c[k]:>7}")
    print("Invariants (violations):")
    for name, what in INVARIANTS:
        print(f"  {name:<22} {tally.violations[name]:>7}   {what}")
    if tally.examples:
        print("First violations:")
        for e in tally.examples:
            print("  " + e)
    total = sum(tally.violations.values())
    print(f"{total} violations")
    return total


def main(argv):
    args = parse_args(argv)
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # inherited by the doors: a write past the limit fails
    folder = args.keep or tempfile.mkdtemp(prefix="soak-")
    os.makedirs(folder, exist_ok=True)
    bbs = Bbs(args, folder)
    tally = Tally()
    tally.options = plan_options(args)
    start = time.monotonic()
    per_round = args.nodes + args.dosbox_nodes
    total_rounds = (args.calls + per_round - 1) // per_round
    first_round = 1
    if args.only_call is not None:  # that call's round alone
        first_round = total_rounds = args.only_call // per_round + 1
    rounds = 0
    every = 50 if not args.dosbox_nodes else 5
    try:
        bbs.start_dosbox()
        with ThreadPoolExecutor(max_workers=2 * per_round + 2) as pool:
            for round_no in range(first_round, total_rounds + 1):
                run_round(bbs, args, round_no, (round_no - 1) * per_round, tally, pool)
                rounds += 1
                if not args.quiet and round_no % every == 0:
                    print(f"  round {round_no}/{total_rounds}: {tally.counts['calls']} calls, "
                          f"{sum(tally.violations.values())} violations, {time.monotonic() - start:.0f} s", flush=True)
    finally:
        if bbs.dosbox:
            bbs.dosbox.stop()
    seconds = time.monotonic() - start
    total = print_table(tally, args, seconds, rounds)
    if total or args.keep:
        print(f"BBS folder kept: {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
