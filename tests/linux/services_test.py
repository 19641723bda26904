#!/usr/bin/env python3
"""services_test.py — the public wall of the release, run as a sysop installs it:

- xinetd with the shipped entry (linux/xinetd.d/bopslate; only the port, the address, the user
  and the paths changed) on 127.0.0.1, and two real telnet clients calling at once: one sends
  USER (telnet -l jane), one does not. Each gets the wall in character mode (a single key
  answers), its own node directory with a guest DOOR.SYS (jane, Guest; 30 minutes), adds a
  line; both lines are on the one wall, and the nodes are cleared afterwards.
- the shipped systemd units pass systemd-analyze verify, and the service's own ExecStart line
  under systemd-socket-activate (Accept=yes, the connection on standard input and output)
  gives a telnet caller the wall.
- bopslate-guest with a scripted telnet client: a USER value with line ends and control bytes
  cannot add a line to DOOR.SYS; an ESC-quoted value is read whole.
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
from linuxrun import (PtyProgram, Reader, check, finish, free_port, stop, wait_listening, wall_lines,  # noqa: E402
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


def substituted(text, changes):
    """The shipped file with each (pattern, replacement) applied exactly once."""
    for pattern, replacement in changes:
        text, count = re.subn(pattern, replacement, text, flags=re.MULTILINE)
        check(count == 1, f"the shipped file has no single line matching {pattern!r}")
    return text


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


def xinetd_two_callers(scratch):
    door = os.path.join(scratch, "door")
    os.makedirs(door)
    port = free_port()
    shipped = open(os.path.join(release, "xinetd.d", "bopslate")).read()
    conf = substituted(shipped, [
        (r"^(\s*port\s*=).*$", rf"\g<1> {port}\n\tbind\t\t= 127.0.0.1"),
        (r"^(\s*user\s*=).*$", rf"\g<1> {os.getuid()}"),
        (r"^(\s*server\s*=).*$", rf"\g<1> {wrapper}"),
        (r"^(\s*server_args\s*=).*$", rf"\g<1> --door {door} --program {program}"),
    ])
    path = os.path.join(scratch, "xinetd.conf")
    open(path, "w").write(conf)
    xinetd = subprocess.Popen(["xinetd", "-f", path, "-dontfork", "-pidfile", os.path.join(scratch, "xinetd.pid")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if not check(wait_listening(port), "xinetd never listened on its port"):
            return
        jane = PtyProgram(["telnet", "-l", "jane", "127.0.0.1", str(port)], "jane's telnet")
        guest = PtyProgram(["telnet", "127.0.0.1", str(port)], "the guest's telnet")
        for caller in (jane, guest):
            caller.expect(b"Wanna Add A Line?")
            caller.mark = 0  # add_line waits for the question again
        bbs = os.path.join(door, "bbs")
        names = sorted([drop_line(bbs, 1, 10) or "", drop_line(bbs, 2, 10) or ""])
        check(names == ["Guest", "jane"], f"the two callers' DOOR.SYS names in NODE1 and NODE2: {names}")
        check(drop_line(bbs, 1, 19) == "30" and drop_line(bbs, 2, 19) == "30", "the guests do not have 30 minutes")
        add_line(jane, False, "Jane was here")
        add_line(guest, True, "A guest was here")
        for caller in (jane, guest):
            caller.until_closed()
            caller.end()
        shown = jane.received.decode("cp437")
        check(shown.count("Jane was here") == 1, "jane's line does not show exactly once (local echo?)")
        lines = wall_lines(os.path.join(door, "BOPSLATE.DAT"))
        check(len(lines) == SEED_LINES + 2, f"the wall after two callers: {lines}")
        check(set(lines[SEED_LINES:]) == {("Jane was here", "jane", "jane"),
                                          ("A guest was here", "Anonymous!", "Guest")}, f"the new lines: {lines[SEED_LINES:]}")
        check(drop_line(bbs, 1, 1) is None and drop_line(bbs, 2, 1) is None, "a node still holds its DOOR.SYS")
    finally:
        stop(xinetd)


def systemd_units(scratch):
    units = os.path.join(scratch, "units")
    os.makedirs(units)
    door = os.path.join(scratch, "sd-door")
    os.makedirs(door)
    service = open(os.path.join(release, "systemd", "bopslate@.service")).read()
    socket_unit = open(os.path.join(release, "systemd", "bopslate.socket")).read()
    check(re.search(r"^Accept=yes$", socket_unit, re.MULTILINE), "bopslate.socket does not accept each caller")
    check(re.search(r"^StandardInput=socket$", service, re.MULTILINE), "the service does not take its caller on stdin")
    exec_start = re.search(r"^ExecStart=(\S+) (.*)$", service, re.MULTILINE)
    if not check(exec_start, "the service has no ExecStart line"):
        return
    installed = substituted(service, [(r"^ExecStart=\S+", f"ExecStart={wrapper}"), (r"^User=.*$", "User=root"),
                                      (r"^Group=.*$", "Group=root")])
    open(os.path.join(units, "bopslate@.service"), "w").write(installed)
    open(os.path.join(units, "bopslate.socket"), "w").write(socket_unit)
    verify = subprocess.run(["systemd-analyze", "verify", os.path.join(units, "bopslate.socket"),
                             os.path.join(units, "bopslate@.service")], capture_output=True, text=True, timeout=60)
    check(verify.returncode == 0, f"systemd-analyze verify: {verify.stdout}{verify.stderr}")

    # The service's arguments as shipped, with the door's directory and the program for this test.
    arguments = exec_start.group(2).split()
    arguments[arguments.index("--door") + 1] = door
    port = free_port()
    activate = subprocess.Popen(["systemd-socket-activate", "--inetd", "-a", "-l", f"127.0.0.1:{port}", wrapper,
                                 *arguments, "--program", program], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        if not check(wait_listening(port), "systemd-socket-activate never listened"):
            return
        caller = PtyProgram(["telnet", "-l", "sam", "127.0.0.1", str(port)], "telnet under systemd")
        add_line(caller, False, "Via systemd")
        caller.until_closed()
        caller.end()
        lines = wall_lines(os.path.join(door, "BOPSLATE.DAT"))
        check(lines[SEED_LINES:] == [("Via systemd", "sam", "sam")], f"the wall under systemd: {lines}")
    finally:
        stop(activate)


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
    cases = [  # USER as sent, DOOR.SYS line 10
        (b"Evil\r\nCOM2:\r\n9999", "EvilCOM2:9999"),
        (b"Ann\x02\x00e", "Anne"),  # ESC quotes the VAR byte: it is part of the value, then dropped
        (b"\x1b[31mred", "[31mred"),
        (b"  ", "Guest"),
        (b"x" * 60, "x" * 40),
    ]
    for sent, want in cases:
        drop, _ = scripted_client(scratch, sent)
        if not check(drop is not None, f"USER {sent!r}: the door never showed the wall"):
            continue
        lines = drop.split(b"\r\n")
        check(len(lines) == 53 and lines[-1] == b"", f"USER {sent!r}: DOOR.SYS has {len(lines) - 1} lines, not 52")
        check(lines[9] == want.encode("ascii"), f"USER {sent!r}: DOOR.SYS line 10 is {lines[9]!r}, not {want!r}")
        check(lines[18] == b"30", f"USER {sent!r}: line 19 is {lines[18]!r}")


with tempfile.TemporaryDirectory() as scratch:
    for tool in ("xinetd", "telnet", "systemd-socket-activate", "systemd-analyze"):
        check(shutil.which(tool), f"{tool} is not installed (scripts/install-deps)")
    if shutil.which("xinetd") and shutil.which("telnet"):
        xinetd_two_callers(scratch)
    if shutil.which("systemd-socket-activate") and shutil.which("telnet"):
        systemd_units(scratch)
    guest_names(scratch)
finish("services: xinetd with two callers at once, the systemd units, guest names")
