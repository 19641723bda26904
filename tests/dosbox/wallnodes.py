"""wallnodes.py — several DOSBox nodes on one shared folder, storing on one wall at the same
moment, round after round, as sysops run a DOSBox BBS (one DOSBox per node); for the DOSBox
case and the bench.

Every node is its own DOSBox over the same host folder: BOPSLATE.EXE and KEYS.EXE there, a
local DOOR.SYS per node in BBS\\NODE<n>, a full wall. Each round, each node's batch waits for
GO<r>.TXT (RESCAN first: DOSBox caches the folder's listing and would not see the host's new
file), stuffs "y", "n", its line and Enter into its keyboard buffer and runs the door, which
then stores at about the same moment as the others; it leaves D<n>_<r>.TXT when the door has
ended and "failed" in F<n>_<r>.TXT when it ended with an error (DOSBox's shell makes the file of
a redirection on an IF line whether or not the condition holds: the word tells). The host waits for every node's D file,
checks the wall against the one before the round, and writes the next GO file.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from dosboxrun import DosRun, door_sys, wall_record

ROUND_TIMEOUT_SECONDS = 60  # a round whose doors all wait 30 s for a lock still ends well inside
STALE_LOCK_SECONDS = 10  # the door takes over a lock directory unchanged for this long


def line_of(node, round_number):
    return f"n{node}r{round_number}"


def author_of(node):
    return f"Node {node} Caller"


class Figures:
    def __init__(self):
        self.rounds = self.added = self.lost = self.doubled = self.torn = self.over18 = self.failed = 0
        self.most_records = 0

    def __str__(self):
        return (f"{self.rounds} rounds, {self.added} lines added, {self.lost} lost, {self.doubled} doubled, "
                f"{self.torn} torn, {self.over18} walls over 18 (most {self.most_records}), "
                f"{self.failed} door runs ended by an error")


def read_wall(data):
    """[(text, shown, author)] of the whole records."""
    records = []
    for at in range(0, len(data) - len(data) % 117, 117):
        r = data[at:at + 117]
        field = lambda start, room: r[start + 1:start + 1 + min(r[start], room)].decode("cp437")  # noqa: E731
        records.append((field(0, 59), field(60, 15), field(76, 40)))
    return records


def judge(before, after, lines, figures):
    """Counts what one round lost, doubled and tore, from the wall before and after it."""
    texts = [r[0] for r in after]
    figures.added += len(lines)
    figures.most_records = max(figures.most_records, len(after))
    if len(after) > 18:
        figures.over18 += 1
    # A line twice (or more) that was not so before the round: a rotation half done by two.
    counts_before = {}
    for r in before:
        counts_before[r[0]] = counts_before.get(r[0], 0) + 1
    figures.doubled += sum(max(0, texts.count(t) - max(1, counts_before.get(t, 0))) for t in set(texts))
    for text, shown, author in after:  # a record of two writers' halves names the wrong caller
        who = author_of(text[1:text.index("r")]) if text.startswith("n") and "r" in text else "caller " + text[5:]
        if shown != who or author != who:
            figures.torn += 1
    # A store rotates out the oldest line: of the lines before, the newest len(before) + new - 18
    # (or all) must still be there, and every new line.
    old = [r[0] for r in before]
    keep = old[max(0, len(old) + len(lines) - 18):]
    figures.lost += sum(1 for t in keep if t not in texts) + sum(1 for t in lines if t not in texts)


def run_nodes(build_dos, nodes, rounds, cycles="max", stale_lock=False, no_lock=False):
    """Runs `nodes` DOSBox nodes of the DOS build for `rounds` rounds; (Figures, the folder's
    last wall bytes, seconds, whether BOPSLATE.LCK is left). With stale_lock, the folder starts
    with a BOPSLATE.LCK left by a node killed long ago (a directory dated 1990); with no_lock, a
    file stands in the lock directory's place, so no lock can be had there (the doors go on
    without, as on DOS without SHARE before the lock directory)."""
    figures = Figures()
    sessions = []  # the DOSBox processes, ended here whatever happens
    runs = [DosRun(f"wall-node{n}", build_dos, cycles=cycles) for n in range(1, nodes + 1)]
    shared = runs[0].drive
    for r in runs[1:]:
        shutil.rmtree(r.drive, ignore_errors=True)
        r.drive = shared
    try:
        runs[0].program("BOPSLATE", "KEYS")
        start = [wall_record(f"line {k}", f"caller {k}", f"caller {k}") for k in range(1, 19)]
        runs[0].put("BOPSLATE.DAT", b"".join(start))
        for n in range(1, nodes + 1):
            runs[0].put(f"BBS/NODE{n}/DOOR.SYS", door_sys(port="COM0:", rate="0", name=author_of(n), minutes="45"))
        if no_lock:
            runs[0].put("BOPSLATE.LCK", "a file where the lock directory would be made")
        if stale_lock:
            lock = os.path.join(shared, "BOPSLATE.LCK")
            os.mkdir(lock)
            old = time.mktime((1990, 1, 1, 12, 0, 0, 0, 0, -1))
            os.utime(lock, (old, old))
        batches = []
        for n in range(1, nodes + 1):
            lines = ["SET vORTaLiX=C:\\BBS"]
            for k in range(1, rounds + 1):
                lines += [f":g{k}", "rescan > NUL", f"if not exist GO{k}.TXT goto g{k}",
                          f"KEYS yn{line_of(n, k)}{{Enter}}", f"BOPSLATE /N{n}",
                          f"if errorlevel 1 echo failed > F{n}_{k}.TXT", f"echo done > D{n}_{k}.TXT"]
            batches.append(lines)
        # Each DosRun writes RUN.BAT in the shared folder: give each node a batch of its own.
        threads, started = [], time.monotonic()
        for n, (run, lines) in enumerate(zip(runs, batches), start=1):
            run.put(f"NODE{n}.BAT", "\r\n".join(["@echo off"] + lines + [""]))
            thread = threading.Thread(target=run_batch, args=(run, f"NODE{n}.BAT", rounds, sessions))
            thread.start()
            threads.append(thread)
        before = read_wall(runs[0].get("BOPSLATE.DAT"))
        for k in range(1, rounds + 1):
            open(os.path.join(shared, f"GO{k}.TXT"), "w").close()
            deadline = time.monotonic() + ROUND_TIMEOUT_SECONDS
            while not all(os.path.exists(os.path.join(shared, f"D{n}_{k}.TXT")) for n in range(1, nodes + 1)):
                if time.monotonic() > deadline or not any(t.is_alive() for t in threads):
                    raise RuntimeError(f"round {k}: not every node finished its door")
                time.sleep(0.005)
            after = read_wall(runs[0].get("BOPSLATE.DAT"))
            judge(before, after, [line_of(n, k) for n in range(1, nodes + 1)], figures)
            figures.failed += sum(b"failed" in (runs[0].get(f"F{n}_{k}.TXT") or b"") for n in range(1, nodes + 1))
            figures.rounds += 1
            before = after
            # Every node is past the round's files: away with them, or every RESCAN reads them all.
            for name in [f"GO{k}.TXT"] + [f"{x}{n}_{k}.TXT" for x in "DF" for n in range(1, nodes + 1)]:
                if os.path.exists(os.path.join(shared, name)):
                    os.remove(os.path.join(shared, name))
        for t in threads:
            t.join()
        return figures, runs[0].get("BOPSLATE.DAT"), time.monotonic() - started, os.path.isdir(
            os.path.join(shared, "BOPSLATE.LCK"))
    finally:
        for session in sessions:  # a node still waiting for its GO file waits no longer
            if session.poll() is None:
                os.killpg(session.pid, signal.SIGKILL)
        runs[0].cleanup()


def run_batch(run, batch, rounds, sessions):
    """One node's DOSBox through its batch, with time for every round; in a process group of its
    own, so that the caller can end it (DOSBox in a batch loop does not end on SIGTERM)."""
    conf = os.path.join(tempfile.gettempdir(), f"{os.path.basename(run.drive)}-{batch}.conf")
    with open(conf, "w") as f:
        f.write(run._conf())
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    try:
        session = subprocess.Popen(["timeout", "-s", "KILL", str(ROUND_TIMEOUT_SECONDS * rounds), "dosbox", "-conf", conf,
                                    "-c", f"mount c {run.drive}", "-c", "c:", "-c", f"call {batch}", "-c", "exit"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=run.drive,
                                   start_new_session=True)
        sessions.append(session)
        session.wait()
    finally:
        os.remove(conf)
