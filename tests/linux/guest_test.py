#!/usr/bin/env python3
"""guest_test.py — bopslate-guest's faults and rules with a scripted telnet client on a socket
pair: every fault (a folder missing or not makeable, the door missing, DOOR.SYS not writable,
the limits' file unusable, a wrong command line) is logged for the sysop and answered to the
caller with one plain line, never a traceback; a log that cannot be written costs the call
nothing; the door's end line reaches a standard error of the wrapper's own; a SIGTERM for
the call reaches the door and is logged; the count of the limits (IPv6 by its /64), the SSH
caller's character set and the sentence past the line limit, as tables.
Usage: guest_test.py SOURCE_ROOT BOPSLATE_PROGRAM"""
import importlib.machinery
import importlib.util
import os
import signal
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import Reader, check, finish, stop, DO, IAC, NEW_ENVIRON, STEP_SECONDS, WONT  # noqa: E402

root, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
wrapper = os.path.join(root, "release", "linux", "bopslate-guest")
CLOSED = b"\r\nThe wall is closed for now. Please call again later.\r\n"


def call(arguments, stderr_is_caller=False):
    """One call: the scripted client refuses NEW-ENVIRON and hangs up at the question. Returns
    (what the client received, the wrapper's standard error, its exit status)."""
    ours, theirs = socket.socketpair()
    error = theirs if stderr_is_caller else subprocess.PIPE
    guest = subprocess.Popen([wrapper, *arguments], stdin=theirs, stdout=theirs, stderr=error)
    theirs.close()
    client = Reader(ours.fileno(), "scripted client")
    try:
        deadline_pattern = bytes([IAC, DO, NEW_ENVIRON])
        client.pump(STEP_SECONDS / 4)
        if deadline_pattern in client.received:
            ours.sendall(bytes([IAC, WONT, NEW_ENVIRON]))
        while not client.closed and b"Wanna Add A Line?" not in client.received:
            client.pump(0.2)
            if guest.poll() is not None and not client.closed:
                client.pump(0.2)
                break
    finally:
        ours.close()
    try:
        _, errors = guest.communicate(timeout=STEP_SECONDS)
    except subprocess.TimeoutExpired:
        stop(guest)
        errors = b""
        check(False, f"bopslate-guest {arguments}: did not end after the hang-up")
    return client.received, (errors or b"").decode("utf-8", "replace"), guest.returncode


def faults(scratch):
    door = os.path.join(scratch, "door")
    os.makedirs(door)
    plain_file = os.path.join(scratch, "a-file")
    open(plain_file, "w").close()
    log = os.path.join(scratch, "faults.log")
    limits_dir = os.path.join(scratch, "limits-door")
    os.makedirs(os.path.join(limits_dir, "GUEST.LIM"))  # the limits' file is a folder
    node_dir = os.path.join(scratch, "node-door")
    os.makedirs(os.path.join(node_dir, "bbs", "NODE1", "DOOR.SYS"))  # DOOR.SYS cannot be a file
    cases = [  # name, arguments, what the log's line says
        ("no door folder", ["--door", os.path.join(scratch, "none")], "fault: the door's directory"),
        ("node folder not makeable", ["--door", door, "--bbs", os.path.join(plain_file, "bbs")],
         "fault: the node directory"),
        ("door missing", ["--door", door, "--program", os.path.join(scratch, "no-door")], "fault: the door"),
        ("limits file unusable", ["--door", limits_dir], "fault: the limits or nodes"),
        ("DOOR.SYS not writable", ["--door", node_dir], "fault: DOOR.SYS in"),
    ]
    for name, arguments, logged in cases:
        before = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
        received, errors, code = call([*arguments, "--log", log] + ([] if "--program" in arguments else ["--program", program]))
        line = (open(log, encoding="utf-8").read() if os.path.exists(log) else "")[len(before):]
        check(code == 3, f"{name}: exit status {code}")
        check(received.endswith(CLOSED) and b"Wanna" not in received, f"{name}: the caller got {received[-200:]!r}")
        check(b"Traceback" not in received and "Traceback" not in errors, f"{name}: a traceback: {errors}")
        check(line.count("\n") == 1 and f" | local | " in line and f" | Guest | {logged}" in line,
              f"{name}: the log's line: {line!r}")
        check(logged.split(": ", 1)[1] in errors, f"{name}: standard error says {errors!r}")

    # xinetd hands standard error the connection too: a wrong command line gives the caller the
    # one plain line, and nothing of the usage or the machine.
    received, _, code = call(["--minutes", "0"], stderr_is_caller=True)
    check(code == 2 and received == CLOSED, f"a wrong command line: status {code}, the caller got {received!r}")

    # A log that cannot be written: the call goes on, the line goes to standard error.
    wall = os.path.join(scratch, "logless")
    os.makedirs(wall)
    received, errors, code = call(["--door", wall, "--program", program, "--log", os.path.join(plain_file, "x.log")])
    check(b"Wanna Add A Line?" in received, "a log that cannot be written stopped the call")
    check("the log" in errors and "| hung up" in errors, f"the unwritten log's line is not on standard error: {errors!r}")
    # Standard error of its own (the journal under systemd): the door's end line goes there too.
    check("bopslate: node 1, Guest: hung up\n" in errors, f"the door's end line is not on standard error: {errors!r}")


def stopped(scratch):
    """A stop for the call (systemctl stop, xinetd's end) reaches the door, which ends the call;
    the wrapper logs it and clears the node."""
    door = os.path.join(scratch, "stopped")
    os.makedirs(door)
    ours, theirs = socket.socketpair()
    guest = subprocess.Popen([wrapper, "--door", door, "--program", program], stdin=theirs, stdout=theirs,
                             stderr=subprocess.DEVNULL)
    theirs.close()
    client = Reader(ours.fileno(), "a call that is stopped")
    if client.expect(b"Wanna Add A Line?"):
        guest.send_signal(signal.SIGTERM)
    try:
        guest.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        stop(guest)
        check(False, "bopslate-guest did not end on SIGTERM")
    ours.close()
    log = open(os.path.join(door, "GUEST.LOG"), encoding="utf-8").read() if os.path.exists(os.path.join(door, "GUEST.LOG")) else ""
    check(log.endswith("| node 1 | Guest | ended by signal 15\n"), f"a stopped call's log: {log!r}")
    check(os.listdir(os.path.join(door, "bbs", "NODE1")) == ["NODE.LCK"], "a stopped call left its DOOR.SYS")


def rules():
    loader = importlib.machinery.SourceFileLoader("guest", wrapper)
    guest = importlib.util.module_from_spec(importlib.util.spec_from_loader("guest", loader))
    loader.exec_module(guest)
    keys = [  # address, what the limits count
        ("192.0.2.7", "192.0.2.7"), ("::ffff:192.0.2.7", "192.0.2.7"),
        ("2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"), ("2001:db8:1:2:bbbb::9", "2001:db8:1:2::/64"),
        ("2001:db8:1:3::1", "2001:db8:1:3::/64"), ("local", "local"),
    ]
    for address, key in keys:
        check(guest.limit_key(address) == key, f"limit_key({address!r}) is {guest.limit_key(address)!r}, not {key!r}")
    lines = [  # the SSH caller's environment, the door's line
        ({"TERM": "xterm-256color", "LANG": "en_US.UTF-8"}, "stdio,utf8"),
        ({"TERM": "syncterm", "LANG": "de_DE.utf8"}, "stdio,utf8"),  # the locale says what the terminal shows
        ({"TERM": "xterm", "LC_ALL": "C", "LANG": "en_US.UTF-8"}, "stdio,term=xterm"),  # LC_ALL before LANG
        ({"TERM": "ansi-bbs"}, "stdio,term=ansi-bbs"),  # the door's table decides
        ({"TERM": "xterm"}, "stdio,term=xterm"),
        ({}, "stdio,term="),  # no terminal at all (ssh -T): the door's table says CP437
    ]
    for environment, line in lines:
        check(guest.ssh_line(environment) == line, f"ssh_line({environment}) is {guest.ssh_line(environment)!r}")
    now = 100000
    texts = [  # times stored within the hour, lines an hour, in the sentence
        ([now - 3000, now - 2000, now - 1000], 3, "You can add another in 10 minutes."),
        ([now - 3599, now - 10, now - 5], 3, "You can add another in 1 minute."),
        ([now - 100, now - 50, now - 3500, now - 3000], 3, "You can add another in 10 minutes."),  # the limit was lowered
        ([now - 100], 2, "your other call on the wall may still add the last of them"),
    ]
    for stored, per_hour, said in texts:
        text = guest.limit_text(stored, per_hour, now)
        check(said in text, f"limit_text({stored}, {per_hour}): {text!r}")
    ends = [  # the door's standard error, the end logged
        ("bopslate: node 3, jane: added a line (named)\n", "added a line (named)"),
        ("bopslate: node 3, a: b: declined\n", "declined"),
        ("bopslate: node 3: fatal: Can't read: /x/DOOR.SYS\n", "fatal: Can't read: /x/DOOR.SYS"),
        ("", "exit code 100"),
    ]
    for said, end in ends:
        name = "a: b" if "a: b" in said else "jane"
        got = guest.door_end(said, 3, name, 100)
        check(got == end, f"door_end({said!r}) is {got!r}, not {end!r}")


with tempfile.TemporaryDirectory() as scratch:
    faults(scratch)
    stopped(scratch)
    rules()
finish("guest: faults logged and answered plainly, the limits' count, the SSH character set, the limit's words")
