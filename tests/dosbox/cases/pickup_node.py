#!/usr/bin/env python3
"""The release's DOSBox node, run as shipped (dosbox.conf, NODE.BAT, GUEST.SYS; only the listen
port changed), with three telnet callers in a row on 127.0.0.1, each a real client on a pty:

- inetutils telnet on a BBS terminal (TERM=ansi) calls (redialling while the node's line is
  busy), sees the wall in CP437 (the wall's "PÅVEN" as the byte 8Fh), answers the first
  question with a single key (character mode: no Enter needed), types a line that comes back
  once, not twice (no local echo), presses Enter and waits for the node to hang up;
- inetutils telnet on a UTF-8 terminal (TERM=xterm-256color) does the same and types letters
  beyond ASCII in UTF-8, one of them (a euro sign) not in CP437: it sees the wall and its echo
  in UTF-8 ("?" for the euro sign), and the wall stores the line in CP437;
- busybox telnet does the same, and STOP1.NOW is created before its Enter, so the node stops
  after the call and DOSBox ends by itself.

The wall must then hold the seed and the three lines under "Guest", STOP1.NOW must be gone, and
the node log must name each caller's terminal and character set.
"""
import os
import pty
import select
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import SEED_WALL, check, free_port, wall_record  # noqa: E402
from releasenode import Node, make_node_folder  # noqa: E402

CALL_SECONDS = 40     # from the first dial to the end of a call
NODE_SECONDS = 120    # DOSBox's whole run
HUNG_UP = b"closed by foreign host"  # both clients say so when the far end closes
CLEAR_SCREEN = b"\x1b[2J\x1b[H"      # the door's last output: clear, cursor home


class TelnetOnPty:
    """A telnet client on a pty, as a caller's terminal: what it shows is `shown`."""

    def __init__(self, argv, term):
        self.argv, self.term = argv, term
        self.pid = None
        self.fd = None
        self.shown = b""

    def dial(self, deadline):
        """Starts the client until a call is not closed at once (the node refuses calls while
        PICKUP is not waiting: its DTR is off); True once the wall's question came."""
        while time.monotonic() < deadline:
            self.hang_up()
            self.shown = b""
            self.pid, self.fd = pty.fork()
            if self.pid == 0:
                os.environ["TERM"] = self.term
                os.execvp(self.argv[0], self.argv)
            if self.expect(b"Wanna Add A Line?", deadline, give_up_on=HUNG_UP):
                return True
            time.sleep(0.2)
        return False

    def expect(self, needle, deadline, give_up_on=None, start=0):
        while needle not in self.shown[start:]:
            if give_up_on and give_up_on in self.shown[start:]:
                return False
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.2))
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:  # the client has ended: the pty is closed
                    chunk = b""
                if not chunk:
                    return needle in self.shown[start:]
                self.shown += chunk
        return True

    def type(self, text, gap=0.05):
        """Key by key, as typed: local echo would show each key twice."""
        for ch in text:
            os.write(self.fd, bytes([ch]))
            time.sleep(gap)

    def hang_up(self):
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            os.close(self.fd)
            self.pid = self.fd = None


def call(client, line, echo, drive, last):
    """One caller: dial, type `line` (the door echoes `echo`), end. Returns a failure text or None."""
    deadline = time.monotonic() + CALL_SECONDS
    if not client.dial(deadline):
        return f"the wall never came: {client.shown[-300:]!r}"
    if b"Welcome to this wall!" not in client.shown:
        return "the wall's line is not on the caller's screen"
    mark = len(client.shown)
    client.type(b"Y")  # no Enter: in line mode the door would wait here
    if not client.expect(b"Wanna be Anonymous?", deadline, start=mark):
        return f"a single Y did not reach the door (line mode?): {client.shown[mark:]!r}"
    client.type(b"N")
    if not client.expect(b"Guest", deadline, start=mark):
        return "no name after the second answer"
    mark = len(client.shown)
    client.type(line)
    if not client.expect(echo, deadline, start=mark):
        return f"the typed line did not come back whole: {client.shown[mark:]!r}"
    client.expect(b"\0never\0", time.monotonic() + 0.3)  # a doubled key would come meanwhile
    if client.shown[mark:] != echo:  # the door's echo alone: the client echoed nothing itself
        return f"the caller's screen shows {client.shown[mark:]!r} for {line!r} (local echo?)"
    if last:
        open(os.path.join(drive, "STOP1.NOW"), "w").close()
    client.type(b"\r")
    if not client.expect(CLEAR_SCREEN, deadline, start=mark):
        return "Enter did not end the door"
    if last:
        client.hang_up()  # the caller hangs up
    elif not client.expect(HUNG_UP, deadline, start=mark):
        return "the node did not hang up after the door"
    return None


build_dos = sys.argv[1]
drive = tempfile.mkdtemp(prefix="dosbox-node-")
node = None
clients = [TelnetOnPty(["inetutils-telnet", "127.0.0.1", "PORT"], "ansi"),
           TelnetOnPty(["inetutils-telnet", "127.0.0.1", "PORT"], "xterm-256color"),
           TelnetOnPty(["busybox", "telnet", "127.0.0.1", "PORT"], "ansi")]
# (typed, its echo, as stored in the wall)
LINES = [(b"first caller, inetutils", b"first caller, inetutils", "first caller, inetutils"),
         ("J\u00fcrgen gr\u00fc\u00dft P\u00c5VEN \u20ac5".encode(), "J\u00fcrgen gr\u00fc\u00dft P\u00c5VEN ?5".encode(),
          "J\u00fcrgen gr\u00fc\u00dft P\u00c5VEN ?5"),
         (b"third caller, busybox", b"third caller, busybox", "third caller, busybox")]
PAVEN_CP437, PAVEN_UTF8 = "P\u00c5VEN".encode("cp437"), "P\u00c5VEN".encode()
try:
    make_node_folder(build_dos, drive)
    with open(os.path.join(drive, "BOPSLATE.DAT"), "wb") as f:
        f.write(SEED_WALL)
    node = Node(drive, 1, free_port())
    for client in clients:
        client.argv[-1] = str(node.port)

    start = time.monotonic()
    node.start()
    seconds = []
    for client, (typed, echo, _), last in zip(clients, LINES, (False, False, True)):
        t0 = time.monotonic()
        problem = call(client, typed, echo, drive, last)
        check(problem is None, f"{client.argv[0]} (TERM={client.term}): {problem}")
        seconds.append(time.monotonic() - t0)
    check(PAVEN_CP437 in clients[0].shown and PAVEN_UTF8 not in clients[0].shown,
          "the BBS terminal did not get the wall in CP437")
    check(PAVEN_UTF8 in clients[1].shown and PAVEN_CP437 not in clients[1].shown,
          "the UTF-8 terminal did not get the wall in UTF-8")
    check(node.wait(NODE_SECONDS - (time.monotonic() - start)), "the node did not stop after STOP1.NOW")
    with open(os.path.join(drive, "BOPSLATE.DAT"), "rb") as f:
        wall = f.read()
    want = SEED_WALL + b"".join(wall_record(stored, "Guest", "Guest") for _, _, stored in LINES)
    check(wall == want, f"the wall is not the seed and the three lines: {wall[len(SEED_WALL):]!r}")
    check(not os.path.exists(os.path.join(drive, "STOP1.NOW")), "STOP1.NOW was left behind")
    log = node.log()
    check(log.lower().count("terminal ansi: cp437") == 2 and log.lower().count("terminal xterm-256color: utf-8") == 1,
          f"the node log does not name the callers' terminals: {log}")
    print(f"ok: three telnet calls in a row on the shipped node, {', '.join(f'{t:.1f}' for t in seconds)} s "
          f"from dialling to the end, CP437 and UTF-8 terminals each in their own character set; the node "
          f"stopped on STOP1.NOW ({time.monotonic() - start:.1f} s in all)")
finally:
    for client in clients:
        client.hang_up()
    if node:
        node.stop()
    shutil.rmtree(drive, ignore_errors=True)
