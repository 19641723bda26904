#!/usr/bin/env python3
"""services_test.py — the public wall of the release, run as a sysop installs it, under xinetd
(the shipped entry; only the port, the user and the paths changed) and under
systemd-socket-activate (the service's ExecStart arguments, the socket unit's address), both on
127.0.0.1 as shipped:

- two real telnet clients at once (inetutils telnet -l jane, busybox telnet): each gets the
  wall in character mode, its own node with a guest DOOR.SYS (jane, Guest; 30 minutes), adds a
  line; a third call from the address meanwhile is refused in words; a third line, then a
  fourth call from the one address, past the default 3 lines an hour: the wall to read only and
  the sentence; every call a line in the wall's own GUEST.LOG (no syslog daemon needed).
- --read-only: the wall, its sentence, no question; on xinetd a Unix telnet client in tmux sees
  the wall at the top of its screen, above the client's own lines.
- the shipped units pass systemd-analyze verify, and systemd-analyze security rates the
  service 2.0 or less.
- bopslate-guest with a scripted telnet client: a USER value with line ends and control bytes
  cannot add a line to DOOR.SYS, an ESC-quoted value is read whole, UTF-8 names become CP437.
Usage: services_test.py SOURCE_ROOT BOPSLATE_PROGRAM"""
import atexit
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import (PtyProgram, Reader, Tmux, check, finish, free_port, stop, substituted, wait_listening, wall_lines,  # noqa: E402
                      DO, IAC, NEW_ENVIRON, SB, SE, STEP_SECONDS, TTYPE, WILL, WONT)

SEED_LINES = 4
root, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
release = os.path.join(root, "release", "linux")
wrapper = os.path.join(release, "bopslate-guest")
# xinetd's server line and systemd's ExecStart take a path without spaces, as a sysop installs
# them (/usr/local/bin); a checkout may lie under a folder with a space in its name.
links = tempfile.mkdtemp(prefix="bopslate-bin-")
atexit.register(shutil.rmtree, links, True)
for name, target in (("bopslate", program), ("bopslate-guest", wrapper)):
    os.symlink(target, os.path.join(links, name))
program, wrapper = os.path.join(links, "bopslate"), os.path.join(links, "bopslate-guest")



def drop_line(folder, node, line):
    path = os.path.join(folder, f"NODE{node}", "DOOR.SYS")
    if not os.path.exists(path):
        return None
    lines = open(path, "rb").read().split(b"\r\n")
    return lines[line - 1].decode("ascii") if len(lines) >= line else None


def add_line(caller, anonymous, text):
    """The caller answers the two questions key by key (a line-mode client would send nothing
    before Enter) and types the line."""
    if not caller.expect(b"Wanna Add A Line?"):
        return
    caller.type("y")
    if not caller.expect(b"Wanna be Anonymous?"):
        return
    caller.type("y" if anonymous else "n")
    time.sleep(0.2)
    caller.type(text)
    caller.send(b"\r")


LIMIT_SENTENCE = b"as many as one address may add in an hour, so this call can only read the wall"
CALLS_SENTENCE = b"calls on the wall already, as many as one address may have at once"
READ_ONLY_SENTENCE = b"This wall is for reading only."
TOP_RULE = "." + "-" * 76 + "."


def xinetd_server(scratch, door, more):
    """xinetd with the shipped entry: only the port, the user and the paths changed."""
    port = free_port()
    shipped = open(os.path.join(release, "xinetd.d", "bopslate")).read()
    check(re.search(r"^\s*bind\s*=\s*127\.0\.0\.1$", shipped, re.MULTILINE), "the xinetd entry does not bind 127.0.0.1")
    conf = substituted(shipped, [
        (r"^(\s*port\s*=).*$", rf"\g<1> {port}"),
        (r"^(\s*user\s*=).*$", rf"\g<1> {os.getuid()}"),
        (r"^(\s*server\s*=).*$", rf"\g<1> {wrapper}"),
        (r"^(\s*server_args\s*=).*$", rf"\g<1> --door {door} --program {program} {' '.join(more)}"),
    ])
    path = os.path.join(scratch, f"xinetd-{port}.conf")
    open(path, "w").write(conf)
    xinetd = subprocess.Popen(["xinetd", "-f", path, "-dontfork", "-pidfile", os.path.join(scratch, f"xinetd-{port}.pid")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return xinetd, port


def systemd_server(scratch, door, more):
    """systemd-socket-activate with the shipped service's ExecStart arguments, the socket
    unit's address and its Accept=yes."""
    service = open(os.path.join(release, "systemd", "bopslate@.service")).read()
    socket_unit = open(os.path.join(release, "systemd", "bopslate.socket")).read()
    listen = re.search(r"^ListenStream=(\S+):(\d+)$", socket_unit, re.MULTILINE)
    check(listen and listen.group(1) == "127.0.0.1", "the socket unit does not listen on 127.0.0.1 alone")
    arguments = re.search(r"^ExecStart=\S+ (.*)$", service, re.MULTILINE).group(1).split()
    arguments[arguments.index("--door") + 1] = door
    port = free_port()
    activate = subprocess.Popen(["systemd-socket-activate", "--inetd", "-a", "-l", f"127.0.0.1:{port}", wrapper,
                                 *arguments, "--program", program, *more], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    return activate, port


def log_lines(door):
    path = os.path.join(door, "GUEST.LOG")
    return open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []


def refused_for_calls(port, kind):
    """A third connection while two from this address are on: one plain sentence, then the end."""
    with socket.create_connection(("127.0.0.1", port), timeout=STEP_SECONDS) as raw:
        client = Reader(raw.fileno(), f"{kind}: a third call at once")
        if client.expect(bytes([IAC, DO, NEW_ENVIRON])):
            raw.sendall(bytes([IAC, WONT, NEW_ENVIRON]))
        client.expect(CALLS_SENTENCE)
        client.until_closed()
        check(b"Wanna Add A Line?" not in client.received, f"{kind}: the third call at once got the wall")


def public_wall(scratch, kind, start):
    """Two real telnet clients at once (inetutils, busybox), a third refused, a third line, and
    a fourth call from the one address past the limit of 3 lines an hour: the wall read only
    and the sentence; every call in the wall's own log."""
    door = os.path.join(scratch, f"{kind}-door")
    os.makedirs(door)
    server, port = start(scratch, door, [])
    try:
        if not check(wait_listening(port), f"{kind} never listened on its port"):
            return
        jane = PtyProgram(["telnet", "-l", "jane", "127.0.0.1", str(port)], f"{kind}: jane's telnet")
        guest = PtyProgram(["busybox", "telnet", "127.0.0.1", str(port)], f"{kind}: the guest's busybox telnet")
        for caller in (jane, guest):
            caller.expect(b"Wanna Add A Line?")
            caller.mark = 0  # add_line waits for the question again
        bbs = os.path.join(door, "bbs")
        names = [drop_line(bbs, 1, 10) or "", drop_line(bbs, 2, 10) or ""]
        check(sorted(names) == ["Guest", "jane"], f"{kind}: the two callers' DOOR.SYS names in NODE1 and NODE2: {names}")
        check(drop_line(bbs, 1, 19) == "30" and drop_line(bbs, 2, 19) == "30", f"{kind}: the guests do not have 30 minutes")
        refused_for_calls(port, kind)
        add_line(jane, False, "Jane was here")
        add_line(guest, True, "A guest was here")
        for caller in (jane, guest):
            caller.until_closed()
            caller.end()
        shown = jane.received.decode("cp437")
        check(shown.count("Jane was here") == 1, f"{kind}: jane's line does not show exactly once (local echo?)")
        third = PtyProgram(["telnet", "-l", "mia", "127.0.0.1", str(port)], f"{kind}: mia's telnet")
        add_line(third, False, "Mia was here")
        third.until_closed()
        third.end()
        fourth = PtyProgram(["telnet", "-l", "mia", "127.0.0.1", str(port)], f"{kind}: mia's telnet, past the limit")
        fourth.expect(b"Mia was here")
        fourth.expect(LIMIT_SENTENCE)
        fourth.until_closed()
        fourth.end()
        check(b"Wanna Add A Line?" not in fourth.received, f"{kind}: the call past the limit was asked for a line")
        lines = wall_lines(os.path.join(door, "BOPSLATE.DAT"))
        check(len(lines) == SEED_LINES + 3, f"{kind}: the wall after the calls: {lines}")
        check(set(lines[SEED_LINES:]) == {("Jane was here", "jane", "jane"), ("A guest was here", "Anonymous!", "Guest"),
                                          ("Mia was here", "mia", "mia")}, f"{kind}: the new lines: {lines[SEED_LINES:]}")
        check(drop_line(bbs, 1, 1) is None and drop_line(bbs, 2, 1) is None, f"{kind}: a node still holds its DOOR.SYS")
        logged = log_lines(door)
        # time | address | node | name | end; the first two calls take nodes 1 and 2 in either order
        fields = sorted(tuple(line.split(" | ")[1:]) for line in logged)
        check(fields == sorted([
            ("127.0.0.1", "no node", "Guest", "refused: 2 calls at once from this address"),
            ("127.0.0.1", f"node {names.index('jane') + 1}", "jane", "added a line (named)"),
            ("127.0.0.1", f"node {names.index('Guest') + 1}", "Guest", "added a line (anonymous)"),
            ("127.0.0.1", "node 1", "mia", "added a line (named)"),
            ("127.0.0.1", "node 1", "mia", "read only (line limit)")]), f"{kind}: the wall's log: {logged}")
    finally:
        stop(server)


def read_only_wall(scratch, kind, start):
    """--read-only: the wall, the sentence, no question; and on a Unix telnet client in a
    terminal (tmux) the wall stands at the top of the screen, above the client's own lines."""
    door = os.path.join(scratch, f"{kind}-read-only")
    os.makedirs(door)
    server, port = start(scratch, door, ["--read-only"])
    tmux = Tmux(scratch, 80, 25) if kind == "xinetd" and shutil.which("tmux") else None
    try:
        if not check(wait_listening(port), f"{kind} --read-only never listened on its port"):
            return
        caller = PtyProgram(["telnet", "-l", "ro", "127.0.0.1", str(port)], f"{kind}: a read-only call")
        caller.expect(b"Welcome")
        caller.expect(READ_ONLY_SENTENCE)
        caller.until_closed()
        caller.end()
        check(b"Wanna Add A Line?" not in caller.received, f"{kind} --read-only: the caller was asked for a line")
        check(len(wall_lines(os.path.join(door, "BOPSLATE.DAT"))) == SEED_LINES, f"{kind} --read-only: the wall changed")
        check([line.split(" | ", 2)[2] for line in log_lines(door)] == ["node 1 | ro | read only"],
              f"{kind} --read-only: the log {log_lines(door)}")
        if tmux:
            # The pane's shell waits after the client, so that tmux's own words on a dead pane
            # never scroll the screen before it is read.
            tmux.start("wall", f"telnet 127.0.0.1 {port}; sleep {STEP_SECONDS}")
            deadline = time.monotonic() + STEP_SECONDS
            rows = tmux.rows("wall")
            while "Connection closed by foreign host." not in rows and time.monotonic() < deadline:
                time.sleep(0.1)
                rows = tmux.rows("wall")
            check(rows[0] == TOP_RULE and "BOPSLATE" in rows[1],
                  f"a Unix telnet client does not show the wall at the top of its screen: {rows}")
    finally:
        if tmux:
            tmux.close()
        stop(server)


def systemd_units(scratch):
    """The shipped units pass systemd-analyze verify, and the service's sandbox rates 2.0 or
    less (systemd-analyze security, offline: it reads the unit files, needs no running systemd)."""
    units = os.path.join(scratch, "units")
    os.makedirs(units)
    service = open(os.path.join(release, "systemd", "bopslate@.service")).read()
    socket_unit = open(os.path.join(release, "systemd", "bopslate.socket")).read()
    check(re.search(r"^Accept=yes$", socket_unit, re.MULTILINE), "bopslate.socket does not accept each caller")
    check(re.search(r"^StandardInput=socket$", service, re.MULTILINE), "the service does not take its caller on stdin")
    installed = substituted(service, [(r"^ExecStart=\S+", f"ExecStart={wrapper}")])
    open(os.path.join(units, "bopslate@.service"), "w").write(installed)
    open(os.path.join(units, "bopslate.socket"), "w").write(socket_unit)
    verify = subprocess.run(["systemd-analyze", "verify", os.path.join(units, "bopslate.socket"),
                             os.path.join(units, "bopslate@.service")], capture_output=True, text=True, timeout=60)
    check(verify.returncode == 0, f"systemd-analyze verify: {verify.stdout}{verify.stderr}")
    rated = subprocess.run(["systemd-analyze", "security", "--offline=true", "--no-pager",
                            os.path.join(units, "bopslate@.service")], capture_output=True, text=True, timeout=60)
    level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", rated.stdout)
    if check(level, f"systemd-analyze security gave no level: {rated.stdout[-300:]}{rated.stderr}"):
        check(float(level.group(1)) <= 2.0, f"systemd-analyze security rates the service {level.group(1)}")


def scripted_client(scratch, user_value):
    """bopslate-guest with a scripted telnet client on a socket pair: it answers WILL NEW-ENVIRON
    and sends USER as `user_value` (raw bytes of the IS list). Returns the caller's DOOR.SYS as
    the door holds it, and what the client received."""
    door = os.path.join(scratch, f"raw-{len(os.listdir(scratch))}")
    os.makedirs(door)
    ours, theirs = socket.socketpair()
    guest = subprocess.Popen([wrapper, "--door", door, "--program", program], stdin=theirs, stdout=theirs,
                             stderr=subprocess.DEVNULL)
    theirs.close()
    client = Reader(ours.fileno(), "scripted client")
    drop = None
    try:
        if client.expect(bytes([IAC, DO, NEW_ENVIRON])):
            ours.sendall(bytes([IAC, WILL, NEW_ENVIRON]))
            if client.expect(bytes([IAC, SB, NEW_ENVIRON, 1, 0]) + b"USER" + bytes([IAC, SE])):
                ours.sendall(bytes([IAC, SB, NEW_ENVIRON, 0, 0]) + b"USER" + bytes([1]) + user_value + bytes([IAC, SE]))
        # Then the door's own telnet: this client names no terminal type.
        if client.expect(bytes([IAC, DO, TTYPE])):
            ours.sendall(bytes([IAC, WONT, TTYPE]))
        if client.expect(b"Wanna Add A Line?"):
            drop = open(os.path.join(door, "bbs", "NODE1", "DOOR.SYS"), "rb").read()
    finally:
        ours.close()
        try:
            guest.wait(STEP_SECONDS)
        except subprocess.TimeoutExpired:
            stop(guest)
            check(False, "bopslate-guest did not end after the hang-up")
    return drop, client.received


def guest_names(scratch):
    cases = [  # USER as sent, DOOR.SYS line 10 (CP437)
        (b"Evil\r\nCOM2:\r\n9999", b"EvilCOM2:9999"),
        (b"Ann\x02\x00e", b"Anne"),  # ESC quotes the VAR byte: it is part of the value, then dropped
        (b"\x1b[31mred", b"[31mred"),
        (b"  ", b"Guest"),
        (b"x" * 60, b"x" * 40),
        ("Jürgen Groß".encode("utf-8"), b"J\x81rgen Gro\xe1"),  # UTF-8 into CP437
        ("Zoë €uro ☃".encode("utf-8"), b"Zo\x89 ?uro ?"),      # "?" for what CP437 lacks
        (b"J\x81rgen", b"J\x81rgen"),                              # no UTF-8: CP437 already
        ("ü".encode("utf-8") * 45, b"\x81" * 40),                   # cut in characters, not bytes
        ("Ann\u0085\u2028e".encode("utf-8"), b"Anne"),              # line ends of Unicode too
    ]
    for sent, want in cases:
        drop, _ = scripted_client(scratch, sent)
        if not check(drop is not None, f"USER {sent!r}: the door never showed the wall"):
            continue
        lines = drop.split(b"\r\n")
        check(len(lines) == 53 and lines[-1] == b"", f"USER {sent!r}: DOOR.SYS has {len(lines) - 1} lines, not 52")
        check(lines[9] == want and lines[35] == want, f"USER {sent!r}: DOOR.SYS names {lines[9]!r}, {lines[35]!r}, not {want!r}")
        check(lines[18] == b"30", f"USER {sent!r}: line 19 is {lines[18]!r}")


with tempfile.TemporaryDirectory() as scratch:
    for tool in ("xinetd", "telnet", "busybox", "systemd-socket-activate", "systemd-analyze"):
        check(shutil.which(tool), f"{tool} is not installed (scripts/install-deps)")
    if all(shutil.which(tool) for tool in ("xinetd", "telnet", "busybox")):
        public_wall(scratch, "xinetd", xinetd_server)
        read_only_wall(scratch, "xinetd", xinetd_server)
    if all(shutil.which(tool) for tool in ("systemd-socket-activate", "telnet", "busybox")):
        public_wall(scratch, "systemd", systemd_server)
        read_only_wall(scratch, "systemd", systemd_server)
    if shutil.which("systemd-analyze"):
        systemd_units(scratch)
    guest_names(scratch)
finish("services: xinetd and systemd with two callers at once, the limits, read only, the log, the units, guest names")
