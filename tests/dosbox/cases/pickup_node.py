#!/usr/bin/env python3
"""The release's DOSBox node, run as shipped (dosbox.conf, NODE.BAT, GUEST.SYS; only the listen
port changed), with two telnet callers in a row on 127.0.0.1, each a real client on a pty:

- inetutils telnet calls (redialling while the node's line is busy), sees the wall, answers the
  first question with a single key (character mode: no Enter needed), types a line that comes
  back once, not twice (no local echo), presses Enter and waits for the node to hang up;
- busybox telnet does the same, and STOP.NOW is created before its Enter, so the node stops
  after the call and DOSBox ends by itself.

The wall must then hold the seed and both lines under "Guest", and STOP.NOW must be gone.
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import check, free_port, wall_record  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
RELEASE = os.path.join(ROOT, "release")
CALL_SECONDS = 40     # from the first dial to the end of a call
NODE_SECONDS = 120    # DOSBox's whole run
SEED = wall_record("Welcome to this wall!", "QUORViN", "QUORViN")
HUNG_UP = b"closed by foreign host"  # both clients say so when the far end closes
CLEAR_SCREEN = b"\x1b[2J\x1b[H"      # the door's last output: clear, cursor home


class TelnetOnPty:
    """A telnet client on a pty, as a caller's terminal: what it shows is `shown`."""

    def __init__(self, argv):
        self.argv = argv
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
                os.environ["TERM"] = "ansi"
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


def to_dos_text(name):
    with open(os.path.join(RELEASE, name), "rb") as f:
        return f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def call(client, line, drive, last):
    """One caller: dial, add `line`, end. Returns a failure text or None."""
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
    if not client.expect(line, deadline, start=mark):
        return f"the typed line did not come back whole: {client.shown[mark:]!r}"
    client.expect(b"\0never\0", time.monotonic() + 0.3)  # a doubled key would come meanwhile
    if client.shown[mark:] != line:  # the door's echo alone: the client echoed nothing itself
        return f"the caller's screen shows {client.shown[mark:]!r} for {line!r} (local echo?)"
    if last:
        open(os.path.join(drive, "STOP.NOW"), "w").close()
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
clients = [TelnetOnPty(["inetutils-telnet", "127.0.0.1", "PORT"]), TelnetOnPty(["busybox", "telnet", "127.0.0.1", "PORT"])]
try:
    for program in ("BOPSLATE", "PICKUP"):
        shutil.copy(os.path.join(build_dos, program + ".EXE"), drive)
    for name in ("NODE.BAT", "GUEST.SYS"):
        with open(os.path.join(drive, name), "wb") as f:
            f.write(to_dos_text(name))
    with open(os.path.join(drive, "BOPSLATE.DAT"), "wb") as f:
        f.write(SEED)
    port = free_port()
    with open(os.path.join(RELEASE, "dosbox.conf")) as f:
        conf = f.read()
    check("serial1=modem listenport:2323" in conf, "dosbox.conf no longer sets the modem on port 2323")
    with open(os.path.join(drive, "dosbox.conf"), "w") as f:
        f.write(conf.replace("listenport:2323", f"listenport:{port}"))
    for client in clients:
        client.argv[-1] = str(port)

    start = time.monotonic()
    log = open(os.path.join(drive, "..", os.path.basename(drive) + ".log"), "wb")
    node = subprocess.Popen(["dosbox", "-conf", "dosbox.conf"], cwd=drive, stdout=log, stderr=subprocess.STDOUT,
                            env=dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy"))
    lines = [b"first caller, inetutils", b"second caller, busybox"]
    seconds = []
    for client, line, last in zip(clients, lines, (False, True)):
        t0 = time.monotonic()
        problem = call(client, line, drive, last)
        check(problem is None, f"{client.argv[0]}: {problem}")
        seconds.append(time.monotonic() - t0)
    try:
        node.wait(NODE_SECONDS - (time.monotonic() - start))
    except subprocess.TimeoutExpired:
        check(False, "the node did not stop after STOP.NOW")
    with open(os.path.join(drive, "BOPSLATE.DAT"), "rb") as f:
        wall = f.read()
    want = SEED + b"".join(wall_record(line.decode(), "Guest", "Guest") for line in lines)
    check(wall == want, f"the wall is not the seed and both lines: {wall!r}")
    check(not os.path.exists(os.path.join(drive, "STOP.NOW")), "STOP.NOW was left behind")
    print(f"ok: two telnet calls in a row on the shipped node, each {seconds[0]:.1f} s and {seconds[1]:.1f} s "
          f"from dialling to the end; the node stopped on STOP.NOW ({time.monotonic() - start:.1f} s in all)")
finally:
    for client in clients:
        client.hang_up()
    if node and node.poll() is None:
        node.kill()
        node.wait()
    log_path = os.path.join(drive, "..", os.path.basename(drive) + ".log")
    if os.path.exists(log_path):
        os.remove(log_path)
    shutil.rmtree(drive, ignore_errors=True)
