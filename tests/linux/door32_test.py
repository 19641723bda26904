#!/usr/bin/env python3
"""door32_test.py — the Linux door launched exactly as a BBS launches it with DOOR32.SYS:

- comm type 2: a harness (the BBS) accepts a TCP caller on 127.0.0.1, writes DOOR32.SYS with the
  accepted socket's descriptor number, and starts "bopslate /D:path" with that descriptor
  inherited (no PCSIM_COM1, no vORTaLiX). The caller is a telnet client: it raises options
  (IAC WILL/DO), raises more in the middle of its line and ends it with CR NUL; it sees the
  wall, adds a line and hangs up. The line is stored under the handle of line 7, DOOR32.SYS is unchanged, and the
  door never started a negotiation of its own. A second call stays on line after the door and
  hears the BBS again: the door leaves the BBS's socket open.
- comm type 1: the COM port of line 2 joined to a TCP caller by its PCSIM_COMn setting.
- comm type 0: a local call, the keys on standard input.
- damaged DOOR32.SYS files, as a table: what the door does with each.
Usage: door32_test.py BOPSLATE_PROGRAM"""
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import (Reader, check, dos_text, finish, screen_rows, wall_lines,  # noqa: E402
                      BINARY, DO, DONT, ECHO, IAC, NAWS, SGA, STEP_SECONDS, TTYPE, WILL)

SEEDS = 4
program = os.path.abspath(sys.argv[1])
BASE_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PCSIM_HEADLESS": "1"}


def door32_lines(comm_type="2", handle="5", name="Jane", node="3"):
    return [comm_type, handle, "38400", "Demo BBS", "42", "Jane Caller", name, "100", "45", "1", node]


class Bbs:
    """A door folder, and a listener that takes callers as a BBS does."""

    def __init__(self, scratch, name):
        self.folder = os.path.join(scratch, name)
        os.makedirs(self.folder)
        self.drop = os.path.join(self.folder, "node3", "door32.sys")
        os.makedirs(os.path.dirname(self.drop))
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(STEP_SECONDS)

    def call(self):
        """The caller's end and the BBS's end of one call."""
        caller = socket.create_connection(self.listener.getsockname(), timeout=STEP_SECONDS)
        accepted, _ = self.listener.accept()
        return caller, accepted

    def start_door(self, lines, accepted, extra_env=None, line_ends=b"\r\n"):
        """DOOR32.SYS with the accepted socket's descriptor in line 2, then the door with that
        descriptor inherited, as the BBS runs it."""
        fd = accepted.fileno()
        lines = list(lines)
        lines[1] = lines[1].replace("{fd}", str(fd))
        open(self.drop, "wb").write(b"".join(line.encode("ascii") + line_ends for line in lines))
        self.screen = os.path.join(self.folder, "screen.dat")
        env = dict(BASE_ENV, PCSIM_SCREEN=self.screen, **(extra_env or {}))
        return subprocess.Popen([program, f"/D:{self.drop}"], cwd=self.folder, env=env, pass_fds=(fd,),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wall(self):
        return wall_lines(os.path.join(self.folder, "BOPSLATE.DAT"))


def wait_door(door, what):
    try:
        code = door.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        door.kill()
        door.wait()
        check(False, f"{what}: the door did not end")
        return None, ""
    return code, door.stderr.read().decode("utf-8", "replace")


def send(sock, data, what):
    try:
        sock.sendall(data)
        return True
    except OSError as error:
        return check(False, f"{what}: the line is gone ({error}) before {data!r}")


def telnet_socket_call(scratch):
    bbs = Bbs(scratch, "socket")
    caller, accepted = bbs.call()
    drop_lines = door32_lines(handle="{fd}")
    door = bbs.start_door(drop_lines, accepted)
    accepted.close()  # the door holds the call now; the BBS waits for it to end
    sent = bytes(open(bbs.drop, "rb").read())
    line = Reader(caller.fileno(), "the telnet caller")
    # What a telnet client says on its own as soon as it is connected: it will send its
    # terminal type and window size, and asks the server to echo.
    send(caller, bytes([IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, DO, ECHO, IAC, DO, SGA]), "comm type 2")
    if line.expect(b"Wanna Add A Line?") and send(caller, b"y", "comm type 2"):
        line.expect(b"Wanna be Anonymous?")
        send(caller, b"n", "comm type 2")
        line.expect(b"Jane")
        # The line, options raised in the middle of it, and Enter as CR NUL.
        send(caller, b"Over tel" + bytes([IAC, DONT, ECHO, IAC, DO, ECHO]) + b"net" + b"\r\x00", "comm type 2")
        line.expect(b"\x1b[2J\x1b[H")  # the door's goodbye: it clears the screen
    caller.close()
    code, errors = wait_door(door, "comm type 2")
    check(code == 0, f"comm type 2: exit code {code}; {errors}")
    check(bbs.wall()[SEEDS:] == [("Over telnet", "Jane", "Jane")], f"comm type 2: the wall {bbs.wall()}")
    check(open(bbs.drop, "rb").read() == sent, "comm type 2: DOOR32.SYS changed")
    # The door answers what the client raised; it offers nothing the BBS has settled already
    # (a fresh negotiation would offer BINARY among them).
    for offer in (bytes([IAC, WILL, BINARY]), bytes([IAC, DO, BINARY])):
        check(offer not in line.received, f"comm type 2: the door offered {offer!r} on the BBS's socket")


def socket_stays_open(scratch):
    """The BBS's end of the socket after the door: the caller declines and stays; the BBS talks on."""
    bbs = Bbs(scratch, "stays")
    caller, accepted = bbs.call()
    door = bbs.start_door(door32_lines(handle="{fd}"), accepted)
    line = Reader(caller.fileno(), "the caller who stays")
    if line.expect(b"Wanna Add A Line?"):
        caller.sendall(b"n")
    code, errors = wait_door(door, "the door before the BBS talks on")
    check(code == 0, f"decline: exit code {code}; {errors}")
    accepted.sendall(b"Back at the BBS")
    line.expect(b"Back at the BBS")
    accepted.close()
    caller.close()
    check(bbs.wall()[SEEDS:] == [], "decline: a line was stored")


def serial_call(scratch):
    """Comm type 1 on COM2: PCSIM_COM2 joins it to a TCP caller that the door calls."""
    bbs = Bbs(scratch, "serial")
    listener = bbs.listener
    door = bbs.start_door(door32_lines(comm_type="1", handle="2", name="Sam"), listener,
                          {"PCSIM_COM2": f"connect:127.0.0.1:{listener.getsockname()[1]}"})
    try:
        caller, _ = listener.accept()
    except OSError as error:
        check(False, f"comm type 1: the door never called: {error}")
        door.kill()
        return
    line = Reader(caller.fileno(), "the serial caller")
    if line.expect(b"Wanna Add A Line?"):
        caller.sendall(b"yn")
        line.expect(b"Sam")
        caller.sendall(b"Over COM2\r")
        line.expect(b"\x1b[2J\x1b[H")
    caller.close()
    code, errors = wait_door(door, "comm type 1")
    check(code == 0, f"comm type 1: exit code {code}; {errors}")
    check(bbs.wall()[SEEDS:] == [("Over COM2", "Sam", "Sam")], f"comm type 1: the wall {bbs.wall()}")


def local_call(scratch):
    bbs = Bbs(scratch, "local")
    lines = door32_lines(comm_type="0", handle="0", name="")
    open(bbs.drop, "wb").write(dos_text(lines))
    result = subprocess.run([program, "-d", bbs.drop], cwd=bbs.folder, env=BASE_ENV, input=b"ynAt the keyboard\r",
                            capture_output=True, timeout=STEP_SECONDS)
    check(result.returncode == 0, f"comm type 0: exit code {result.returncode}; {result.stderr!r}")
    check(bbs.wall()[SEEDS:] == [("At the keyboard", "Jane Caller", "Jane Caller")],
          f"comm type 0 (no handle: the real name): the wall {bbs.wall()}")


def damaged_files(scratch):
    """Each DOOR32.SYS as a BBS or a sysop might get it wrong: exit code and what the sysop is told."""
    cases = [  # what, lines, line ends, exit code, text on the screen's second row or on stderr
        ("a socket handle that is not open", door32_lines(handle="57"), b"\r\n", 99, "Can't use socket handle: 57"),
        ("comm type 7", door32_lines(comm_type="7"), b"\r\n", 99, "Can't use comm type: 7"),
        ("serial COM5", door32_lines(comm_type="1", handle="5"), b"\r\n", 99, "Can't open com port: 5"),
        ("serial COM3 with no setting", door32_lines(comm_type="1", handle="3"), b"\r\n", 0,
         "bopslate: COM3 has no far side: set PCSIM_COM3=stdio"),
        ("LF line ends (a Linux BBS)", door32_lines(comm_type="1", handle="57"), b"\n", 99, "Can't open com port: 57"),
        ("an empty file: no comm type", [], b"\r\n", 99, 'Can\'t use comm type: "" (DOOR32.SYS line 1)'),
        ("comm type x", door32_lines(comm_type="x"), b"\r\n", 99, 'Can\'t use comm type: "x" (DOOR32.SYS line 1)'),
        ("a handle past 32 bits", door32_lines(handle="4294967296"), b"\r\n", 99,
         'Can\'t use socket handle: "4294967296" (DOOR32.SYS line 2)'),
    ]
    for what, lines, ends, want_code, want_text in cases:
        folder = tempfile.mkdtemp(dir=scratch)
        drop = os.path.join(folder, "DOOR32.SYS")
        open(drop, "wb").write(b"".join(line.encode("ascii") + ends for line in lines))
        screen = os.path.join(folder, "screen.dat")
        result = subprocess.run([program, f"/D:{drop}"], cwd=folder, env=dict(BASE_ENV, PCSIM_SCREEN=screen),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=STEP_SECONDS)
        check(result.returncode == want_code, f"{what}: exit code {result.returncode}, not {want_code}")
        rows = screen_rows(screen)
        errors = result.stderr.decode("utf-8", "replace")
        if want_code == 99:
            check(len(rows) > 1 and rows[1] == want_text, f"{what}: the screen says {rows[:2]}")
        elif want_text:
            first = errors.splitlines()[:1]  # then the door's line about how the call ended
            check(first and first[0].startswith(want_text) and errors.count(want_text) == 1, f"{what}: stderr {errors!r}")
        check(open(drop, "rb").read() == b"".join(line.encode("ascii") + ends for line in lines),
              f"{what}: DOOR32.SYS changed")


def handles_that_are_no_caller(scratch):
    """A handle that is open but no connected stream socket is refused, and nothing is written
    into it: a file, a pipe's read end, the BBS's own standard error, a datagram socket, a
    stream socket with no caller on it."""
    def regular_file():
        return os.open(os.path.join(scratch, "not-a-socket"), os.O_RDWR | os.O_CREAT, 0o644)

    def pipe_read_end():
        read_end, _write_end = os.pipe()
        keep.append(_write_end)  # held open: a pipe with a writer never ends
        return read_end

    def datagram():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        keep.append(s)
        return s.fileno()

    def listening():
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        keep.append(s)
        return s.fileno()

    for what, make in [("a regular file", regular_file), ("a pipe's read end", pipe_read_end),
                       ("standard error", lambda: 2), ("a datagram socket", datagram),
                       ("a listening socket", listening)]:
        keep = []
        fd = make()
        folder = tempfile.mkdtemp(dir=scratch)
        drop = os.path.join(folder, "DOOR32.SYS")
        open(drop, "wb").write(b"".join(line.encode("ascii") + b"\r\n" for line in door32_lines(handle=str(fd))))
        screen = os.path.join(folder, "screen.dat")
        started = time.monotonic()
        result = subprocess.run([program, f"/D:{drop}"], cwd=folder, env=dict(BASE_ENV, PCSIM_SCREEN=screen),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=STEP_SECONDS,
                                pass_fds=(fd,) if fd > 2 else ())
        rows = screen_rows(screen)
        check(result.returncode == 99, f"{what}: exit code {result.returncode}, not 99")
        check(len(rows) > 1 and rows[1] == f"Can't use socket handle: {fd}", f"{what}: the screen says {rows[:2]}")
        check(time.monotonic() - started < STEP_SECONDS / 2, f"{what}: the door waited on the handle")
        errors = result.stderr.decode("utf-8", "replace")
        check("no connected stream socket" in errors, f"{what}: stderr {errors!r}")
        if make is regular_file:
            check(os.path.getsize(os.path.join(scratch, "not-a-socket")) == 0, f"{what}: written into")
        if fd > 2:
            os.close(fd) if not any(getattr(k, "fileno", lambda: -1)() == fd for k in keep) else None
        for k in keep:
            k.close() if hasattr(k, "close") else os.close(k)


with tempfile.TemporaryDirectory() as scratch:
    telnet_socket_call(scratch)
    socket_stays_open(scratch)
    serial_call(scratch)
    local_call(scratch)
    damaged_files(scratch)
    handles_that_are_no_caller(scratch)
finish("DOOR32.SYS: comm types 2, 1 and 0 as a BBS starts the door, damaged files")
