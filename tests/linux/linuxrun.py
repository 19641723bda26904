"""linuxrun.py — what the Linux end-to-end checks share: free ports, a program on a pty (a real
telnet client as a caller types into it), a tmux server of its own, a raw TCP caller, the telnet codes, the wall file, the
screen dump, DOOR.SYS text, the release's version.
Every wait is bounded; a check that fails is collected, and finish() reports them all."""
import os
import pty
import re
import select
import signal
import socket
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECORD_BYTES = 117
STEP_SECONDS = 20
SCREEN_COLUMNS, SCREEN_ROWS = 80, 25
ROW_BYTES = 2 * SCREEN_COLUMNS  # a character and its attribute per cell
# Telnet's commands (RFC 854) and the options these checks raise or answer.
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS, NEW_ENVIRON = 0, 1, 3, 24, 31, 39
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def substituted(text, changes):
    """A shipped file with each (pattern, replacement) applied exactly once."""
    for pattern, replacement in changes:
        text, count = re.subn(pattern, replacement, text, flags=re.MULTILINE)
        check(count == 1, f"the shipped file has no single line matching {pattern!r}")
    return text


def finish(summary):
    for message in failures:
        print("FAIL:", message)
    print(f"{summary}; {len(failures)} failures")
    raise SystemExit(1 if failures else 0)


def version(root=ROOT):
    """The release's version, as common/version.h of the source tree at root gives it."""
    header = open(os.path.join(root, "common", "version.h")).read()
    return re.search(r'ReleaseVersion\[\] = "([^"]+)"', header).group(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """True once something listens on 127.0.0.1:port (read from /proc, so nothing connects)."""
    wanted = f"0100007F:{port:04X}"
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[1] == wanted and fields[3] == "0A":  # 0A: LISTEN
                return True
    return False


def wait_listening(port, seconds=STEP_SECONDS):
    deadline = time.monotonic() + seconds
    while not listening(port):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def seeded(path, count):
    """Waits for a file to hold at least `count` bytes; False after the step time."""
    deadline = time.monotonic() + STEP_SECONDS
    while not (os.path.exists(path) and os.path.getsize(path) >= count):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class Reader:
    """Bytes from a descriptor, kept whole; expect() waits for a pattern after the last match."""

    def __init__(self, fd, name):
        self.fd, self.name = fd, name
        self.received = b""
        self.mark = 0
        self.closed = False

    def pump(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], max(seconds, 0))
        if not ready:
            return
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:  # EIO: the pty's program ended
            chunk = b""
        if chunk:
            self.received += chunk
        else:
            self.closed = True

    def expect(self, pattern, seconds=STEP_SECONDS):
        deadline = time.monotonic() + seconds
        while pattern not in self.received[self.mark:]:
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                return check(False, f"{self.name}: never saw {pattern!r}; the end of what came: {self.received[-300:]!r}")
            self.pump(min(left, 0.2))
        self.mark = self.received.index(pattern, self.mark) + len(pattern)
        return True

    def until_closed(self, seconds=STEP_SECONDS):
        deadline = time.monotonic() + seconds
        while not self.closed and time.monotonic() < deadline:
            self.pump(0.2)
        return check(self.closed, f"{self.name}: the connection stayed open")


class PtyProgram(Reader):
    """A program on a pseudo-terminal of 80 by 25, typed into as a person would."""

    def __init__(self, argv, name, env=None):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execvpe(argv[0], argv, env or os.environ)
            finally:
                os._exit(127)
        super().__init__(fd, name)
        self.pid = pid

    def send(self, data):
        os.write(self.fd, data)

    def type(self, text, pause=0.05):
        """Key by key, as typed: a client in line mode would hold them back until Enter."""
        for ch in text:
            self.send(ch.encode("cp437"))
            time.sleep(pause)

    def end(self):
        """Waits for the program (killing it after the step time); its exit status."""
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            self.pump(0.1)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        check(False, f"{self.name}: did not end by itself")
        return None


class Tmux:
    """A tmux server of our own (its own socket), ended by kill-server when the test is done."""

    def __init__(self, folder, columns, rows):
        self.socket = os.path.join(folder, "tmux.socket")
        self.columns, self.rows_count = columns, rows
        # One server before the panes start side by side; a pane stays to be read after its
        # program has ended.
        self.run("new-session", "-d", "-s", "keeper", "sleep 600")
        self.run("set-option", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True, timeout=10)

    def start(self, name, command):
        self.run("new-session", "-d", "-s", name, "-x", str(self.columns), "-y", str(self.rows_count), command)

    def rows(self, name):
        rows = self.run("capture-pane", "-p", "-t", name).stdout.split("\n")
        return rows + [""] * (self.rows_count - len(rows))

    def keys(self, name, *keys):
        self.run("send-keys", "-t", name, *keys)

    def pane_pid(self, name):
        return int(self.run("display-message", "-p", "-t", name, "#{pane_pid}").stdout.strip() or 0)

    def dead(self, name):
        return self.run("display-message", "-p", "-t", name, "#{pane_dead}").stdout.strip() == "1"

    def close(self):
        self.run("kill-server")


def stop(process):
    """Ends a process this test started, by its PID, and reaps it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wall_lines(path):
    """(text, shown name, author) of each record of a BOPSLATE.DAT."""
    data = open(path, "rb").read() if os.path.exists(path) else b""
    lines = []
    for at in range(0, len(data) - RECORD_BYTES + 1, RECORD_BYTES):
        r = data[at:at + RECORD_BYTES]
        lines.append(tuple(r[o + 1:o + 1 + min(r[o], room)].decode("cp437") for o, room in ((0, 59), (60, 15), (76, 40))))
    return lines


def screen_rows(path):
    """The rows of a screen dump (PCSIM_SCREEN) as text without trailing spaces; [] when there is
    no whole dump."""
    cells = open(path, "rb").read() if os.path.exists(path) else b""
    if len(cells) < SCREEN_ROWS * ROW_BYTES:
        return []
    return [bytes(cells[r * ROW_BYTES:(r + 1) * ROW_BYTES:2]).decode("cp437").rstrip() for r in range(SCREEN_ROWS)]


def dos_text(lines):
    return b"".join(line.encode("cp437") + b"\r\n" for line in lines)
