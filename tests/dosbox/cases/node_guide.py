#!/usr/bin/env python3
"""The guide's several-nodes steps for Linux, as written, on a fresh unzip of the release:
scripts/package makes the .zip, it is unpacked into an empty folder, and the two shell command
lines of SYSOP.TXT (make node2.conf and node3.conf, start the three nodes headless) run there as
they stand, with one change a sysop may make: another port than 2323 for node 1 (a free one,
and the ports after it for nodes 2 and 3). A caller on each node stores a line; STOP.NOW, made
while all three are on line, must end every DOSBox after its call, and each node must have
kept its own node log.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import check  # noqa: E402
from releasenode import ROOT, last_calls, wall_records  # noqa: E402

GUIDE_PORT = 2323
NODES = 3


def free_ports(count):
    """A first port with `count` free ports from it on (DOSBox takes them a moment later)."""
    for _ in range(50):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            first = s.getsockname()[1]
        if first + count > 65535:
            continue
        try:
            for port in range(first, first + count):
                with socket.socket() as s:
                    s.bind(("", port))
            return first
        except OSError:
            continue
    raise RuntimeError("no free ports")


def guide_commands(guide):
    """The shell command lines of the Linux steps: each starts with "for ", indented, and goes
    on over the lines that end in a backslash."""
    commands, lines = [], guide.replace("\r\n", "\n").split("\n")
    for i, line in enumerate(lines):
        if re.match(r"^  for [nc] in ", line):
            command, at = line.strip(), i
            while command.endswith("\\"):  # bash joins a backslash and the line end away
                at += 1
                command += "\n" + lines[at].strip()
            commands.append(command)
    return commands


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open(f"/proc/{pid}/stat") as f:  # an ended child that nobody reaped yet
        return f.read().split(") ")[-1][0] != "Z"


work = tempfile.mkdtemp(prefix="dosbox-guide-")
pids = []
try:
    package = subprocess.run([os.path.join(ROOT, "scripts", "package"), "--no-build", os.path.join(work, "out")],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(package.returncode == 0, f"scripts/package failed: {package.stdout.decode(errors='replace')}")
    archives = [f for f in os.listdir(os.path.join(work, "out")) if f.endswith(".zip")]
    check(len(archives) == 1, f"scripts/package made no single .zip: {archives}")
    folder = os.path.join(work, "unzipped")
    unzip = subprocess.run(["unzip", "-q", os.path.join(work, "out", archives[0]), "-d", folder],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(unzip.returncode == 0, f"unzip: {unzip.stdout.decode(errors='replace')}")

    with open(os.path.join(folder, "SYSOP.TXT"), "rb") as f:
        commands = guide_commands(f.read().decode("ascii"))
    check(len(commands) == 2, f"SYSOP.TXT should give two Linux command lines for the nodes, found {commands}")
    port = free_ports(NODES)
    conf_path = os.path.join(folder, "dosbox.conf")
    with open(conf_path, "rb") as f:
        conf = f.read()
    check(b"listenport:%d" % GUIDE_PORT in conf, f"dosbox.conf does not listen on {GUIDE_PORT}")
    with open(conf_path, "wb") as f:  # the sysop's own port for node 1
        f.write(conf.replace(b"listenport:%d" % GUIDE_PORT, b"listenport:%d" % port))
    make, start = (c.replace(str(GUIDE_PORT), str(port)).replace(str(GUIDE_PORT - 1), str(port - 1)) for c in commands)
    made = subprocess.run(["bash", "-c", make], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(made.returncode == 0, f"the guide's copy line failed: {made.stdout!r}")
    started = subprocess.run(["bash", "-c", start + "\njobs -p"], cwd=folder, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    pids = [int(p) for p in started.stdout.split()]
    check(started.returncode == 0 and len(pids) == NODES, f"the guide's start line gave {started.stdout!r}")

    ports = [port + n for n in range(NODES)]
    lines = [f"stored on node {n + 1}, set up from the guide".encode() for n in range(NODES)]
    results = last_calls(ports, lines, os.path.join(folder, "STOP.NOW"))
    for n, result in enumerate(results):
        check(result.problem is None and result.hung_up, f"node {n + 1} (port {ports[n]}): {result.problem}")
    deadline = time.monotonic() + 30
    while any(alive(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.2)
    check(not any(alive(pid) for pid in pids), "a node's DOSBox did not end after STOP.NOW")

    records, torn = wall_records(folder)
    texts = [r[0] for r in records]
    for line in lines:
        check(line.decode() in texts, f"{line!r} is not on the wall: {texts}")
    check(torn == 0, "a torn record on the wall")
    for n in range(1, NODES + 1):
        log = os.path.join(folder, f"NODE{n}.LOG")
        check(os.path.exists(log) and b"hung up, COM1 is free" in open(log, "rb").read(),
              f"NODE{n}.LOG does not show node {n}'s call")
    for out in ("dosbox.out", "node2.out", "node3.out"):
        check(os.path.exists(os.path.join(folder, out)), f"{out} was not written")
    check(os.path.exists(os.path.join(folder, "STOP.NOW")), "a node deleted STOP.NOW")
    print(f"ok: the guide's two Linux lines on a fresh unzip started {NODES} headless nodes; each answered, "
          "stored and stopped on STOP.NOW")
finally:
    for pid in pids:
        if alive(pid):
            os.kill(pid, 9)
    shutil.rmtree(work, ignore_errors=True)
