"""dosboxrun.py — runs DOS programs in DOSBox, headless, for the end-to-end cases.

A case makes a DosRun, copies programs and fixtures into its drive C, runs a batch file and
reads back the files the programs left, the exit code (through an errorlevel ladder) and the
screen (through SCRDUMP). A Caller plays the far end of DOSBox's emulated modem over TCP on
127.0.0.1, answered by PICKUP. See README.md in this folder.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

DOSBOX_TIMEOUT_SECONDS = 60
SCREEN_DUMP_BYTES = 4003      # 80x25 cells, cursor column and row (1-based), attribute under it
SCREEN_COMPARE_BYTES = 4002   # the cells and the cursor
ESC = b"\x1b["                 # the start of an ANSI control sequence
AT_FIRST_QUESTION = ESC + b"2A" + ESC + b"20C" + ESC + b"0;32m"  # the door's last bytes before its first wait


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def free_port():
    """A TCP port nobody listens on now (DOSBox's modem takes it a moment later)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exit_code_ladder(result_file):
    """Batch lines that write the current errorlevel (0 to 255) to result_file.

    `if errorlevel N` is true for N and above, and SET leaves the errorlevel alone, so ascending
    tests leave the last true N in E. (DOSBox 0.74's shell has no FOR.)
    """
    lines = ["set E=none"]
    lines += [f"if errorlevel {n} set E={n}" for n in range(256)]
    lines.append(f"echo %E% > {result_file}")
    return lines


class DosRun:
    """One DOSBox session over a fresh temporary drive C."""

    def __init__(self, name, build_dos, cycles="fixed 20000", modem=False):
        self.name = name
        self.build_dos = build_dos
        self.cycles = cycles
        self.drive = tempfile.mkdtemp(prefix=f"dosbox-{name}-")
        self.modem_port = free_port() if modem else None
        self.seconds = None

    def program(self, *names):
        """Copies NAME.EXE from the DOS build: one of the three programs from its folder, a
        test-only program from its tests/ folder. A missing one fails the case."""
        for n in names:
            exe = n.upper() + ".EXE"
            places = [os.path.join(self.build_dos, exe), os.path.join(self.build_dos, "tests", exe)]
            source = next((p for p in places if os.path.exists(p)), None)
            check(source is not None, f"{exe} was not built (looked for {' and '.join(places)})")
            shutil.copy(source, os.path.join(self.drive, exe))

    def put(self, name, data):
        """Writes a fixture file; str is written as CP437 bytes as it stands."""
        if isinstance(data, str):
            data = data.encode("cp437")
        path = os.path.join(self.drive, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def get(self, name):
        """The bytes of a file the programs left, or None. DOS names are matched in any case."""
        for entry in os.listdir(self.drive):
            if entry.upper() == name.upper():
                with open(os.path.join(self.drive, entry), "rb") as f:
                    return f.read()
        return None

    def path(self, name):
        return os.path.join(self.drive, name)

    def exit_code(self, result_file="EXIT.TXT"):
        """The errorlevel that exit_code_ladder(result_file) recorded."""
        text = self.get(result_file)
        check(text is not None, f"{result_file} was not written (did RUN.BAT end early?)")
        word = text.decode("ascii", "replace").strip()
        check(word.isdigit(), f"{result_file} holds {word!r}, not an exit code")
        return int(word)

    def _conf(self):
        serial = f"modem listenport:{self.modem_port}" if self.modem_port else "disabled"
        return "\n".join([
            "[sdl]", "fullscreen=false", "output=surface", "autolock=false",
            "[dosbox]", "machine=svga_s3", "memsize=16",
            "[cpu]", "core=normal", f"cycles={self.cycles}",
            "[mixer]", "nosound=true",
            "[speaker]", "pcspeaker=false", "tandy=off",
            "[serial]", f"serial1={serial}", "serial2=disabled", "serial3=disabled", "serial4=disabled",
            "[dos]", "xms=true", "ems=true", "umb=true", "keyboardlayout=none",
            "[autoexec]", "",
        ])

    def run(self, batch_lines, timeout=DOSBOX_TIMEOUT_SECONDS):
        """Runs RUN.BAT (with @echo off first) to its end; returns DOSBox's start-to-exit seconds."""
        self.put("RUN.BAT", "\r\n".join(["@echo off"] + list(batch_lines) + [""]))
        conf = os.path.join(self.drive, "..", os.path.basename(self.drive) + ".conf")
        with open(conf, "w") as f:
            f.write(self._conf())
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        start = time.monotonic()
        try:
            # Without "call" the batch never hands back to the -c commands and DOSBox stays up.
            result = subprocess.run(
                ["timeout", str(timeout), "dosbox", "-conf", conf, "-c", f"mount c {self.drive}",
                 "-c", "c:", "-c", "call RUN.BAT", "-c", "exit"],
                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.drive)
        finally:
            os.remove(conf)
        self.seconds = time.monotonic() - start
        self.dosbox_output = result.stdout.decode("utf-8", "replace")
        check(result.returncode != 124, f"DOSBox did not finish within {timeout} s")
        return self.seconds

    def cleanup(self):
        shutil.rmtree(self.drive, ignore_errors=True)


def wall_record(text, shown, author):
    """One 117-byte BOPSLATE.DAT record: three short strings of room 59, 15 and 40."""
    def field(s, room):
        b = s.encode("cp437")[:room]
        return bytes([len(b)]) + b + bytes(room - len(b))
    return field(text, 59) + field(shown, 15) + field(author, 40)


# The four lines the door puts on a wall it makes (no BOPSLATE.DAT yet).
SEED_WALL = b"".join([
    wall_record("Welcome to this wall!", "QUORViN", "QUORViN"),
    wall_record("Looks kinda cool!", "Plimber", "Plimber"),
    wall_record("Yep, sure does! K0000LER THAN P\u00c5VEN!? ;)", "gL4ZuR!", "gL4ZuR!"),
    wall_record("A-doggi-dog!", "Wempel!", "Wempel!"),
])


def door_sys_lines(port="COM1:", rate="115200", name="John Doe", minutes="60"):
    """The 52 lines of a DOOR.SYS with the lines the door reads; the others are placeholders."""
    lines = [f"field {n}" for n in range(1, 53)]
    lines[0], lines[4], lines[9], lines[18], lines[40] = port, str(rate), name, str(minutes), "15 7 8"
    return lines


def door_sys(port="COM1:", rate="115200", name="John Doe", minutes="60"):
    """door_sys_lines as the text of the file (CR LF)."""
    return "".join(line + "\r\n" for line in door_sys_lines(port, rate, name, minutes))


def side_by_side(calls, here):
    """Runs each of calls ({name: function}) in a thread of its own and here() in this one, all
    at once; returns ({name: what the function returned}, what here() returned)."""
    results = {}
    threads = [threading.Thread(target=lambda n=name, f=call: results.update({n: f()})) for name, call in calls.items()]
    for t in threads:
        t.start()
    mine = here()
    for t in threads:
        t.join()
    return results, mine


def check_answered_call(label, run, caller, answer_file="ANSWEXIT.TXT"):
    """A call on the modem played to its end: the caller met every step, PICKUP (its exit code
    in answer_file) answered, and the program after it ended with 0 (in EXIT.TXT)."""
    check(caller.error is None, f"{label}: caller: {caller.error}")
    check(run.exit_code(answer_file) == 0, f"{label}: PICKUP did not pick up the call")
    check(run.exit_code() == 0, f"{label}: exit code {run.exit_code()}, expected 0")


def host_door_call(build_host, steps, args=("/N1",)):
    """The door of the host build in a BBS's node 1 (DOOR.SYS on COM1:, the wall new), its line
    a TCP listener on 127.0.0.1, played by steps as a Caller plays them; the caller hangs up
    after the last. Returns (exit code, the 4003-byte screen dump, BOPSLATE.DAT, every byte the
    caller received), for the same call on DOSBox to be held against."""
    bopslate = os.path.join(build_host, "bopslate")
    check(os.path.exists(bopslate), f"{bopslate} was not built")
    with tempfile.TemporaryDirectory() as drive:
        os.makedirs(os.path.join(drive, "BBS", "NODE1"))
        with open(os.path.join(drive, "BBS", "NODE1", "DOOR.SYS"), "w", newline="") as f:
            f.write(door_sys("COM1:"))
        port = free_port()
        env = dict(os.environ, PCSIM_HEADLESS="1", PCSIM_SCREEN=os.path.join(drive, "screen.dat"),
                   PCSIM_COM1=f"listen:127.0.0.1:{port}", PCSIM_DRIVE_C=drive, vORTaLiX="C:\\BBS")
        door = subprocess.Popen([bopslate, *args], cwd=drive, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        received = b""
        try:
            deadline = time.monotonic() + 20
            sock = None
            while sock is None:
                try:
                    sock = socket.create_connection(("127.0.0.1", port), timeout=2)
                except OSError:
                    check(time.monotonic() < deadline, "could not reach the host door's line")
                    time.sleep(0.05)
            with sock:
                mark = 0
                for wait_for, send in steps:
                    while wait_for not in received[mark:]:
                        check(time.monotonic() < deadline, f"host: never received {wait_for!r}")
                        sock.settimeout(0.5)
                        try:
                            chunk = sock.recv(4096)
                        except socket.timeout:
                            continue
                        check(chunk, f"host: line closed before {wait_for!r}")
                        received += chunk
                    mark = received.find(wait_for, mark) + len(wait_for)
                    if send:
                        sock.sendall(send)
            rc = door.wait(20)
        finally:
            if door.poll() is None:
                door.kill()
                door.wait()
        screen = open(os.path.join(drive, "screen.dat"), "rb").read()
        wall = open(os.path.join(drive, "BOPSLATE.DAT"), "rb").read()
        return rc, screen, wall, received


def screen_rows(dump):
    """The 25 rows of a screen dump as text (CP437 decoded), for messages."""
    return [bytes(dump[r * 160:(r + 1) * 160:2]).decode("cp437") for r in range(25)]


def compare_screens(got, want, got_name="DOS", want_name="host"):
    """None when the cells and cursor agree; otherwise a description of the first differences."""
    if got is None or want is None:
        return f"missing dump ({got_name}: {got is not None}, {want_name}: {want is not None})"
    if len(got) != SCREEN_DUMP_BYTES or len(want) != SCREEN_DUMP_BYTES:
        return f"dump sizes {len(got)} ({got_name}) and {len(want)} ({want_name}), expected {SCREEN_DUMP_BYTES}"
    if got[:SCREEN_COMPARE_BYTES] == want[:SCREEN_COMPARE_BYTES]:
        return None
    lines = []
    if got[4000:4002] != want[4000:4002]:
        lines.append(f"cursor {got_name} ({got[4000]},{got[4001]}) {want_name} ({want[4000]},{want[4001]})")
    g_rows, w_rows = screen_rows(got), screen_rows(want)
    for r in range(25):
        cells_g, cells_w = got[r * 160:(r + 1) * 160], want[r * 160:(r + 1) * 160]
        if cells_g != cells_w:
            column = next(i for i in range(160) if cells_g[i] != cells_w[i]) // 2 + 1
            lines.append(f"row {r + 1} differs from column {column}:")
            lines.append(f"  {got_name:>5}: {g_rows[r]!r}")
            lines.append(f"  {want_name:>5}: {w_rows[r]!r}")
            lines.append(f"  attributes {got_name} {cells_g[1::2].hex()}")
            lines.append(f"  attributes {want_name} {cells_w[1::2].hex()}")
            if len(lines) > 24:
                break
    return "\n".join(lines)


# DOSBox's modem refuses a call while DTR is off by accepting the connection and closing it at
# once (within an emulated millisecond); a call that is still open after this long is ringing.
REFUSED_WITHIN_SECONDS = 1.0


def call_modem(port, deadline):
    """A connection to DOSBox's modem that it did not refuse, or None by the deadline.

    Until PICKUP has the modem set up and DTR raised, each call is refused (or the listener is
    not open yet): call again, as a caller redials a busy line. Returns (socket, first bytes).
    """
    while time.monotonic() < deadline:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=2)
        except OSError:
            time.sleep(0.1)
            continue
        sock.settimeout(REFUSED_WITHIN_SECONDS)
        try:
            first = sock.recv(4096)
        except socket.timeout:
            first = None  # open and quiet: ringing
        if first == b"":
            sock.close()
            time.sleep(0.1)
            continue
        return sock, first or b""
    return None, b""


def receive_until(sock, received, needle, start, deadline):
    """Reads from sock onto `received` until `needle` stands in it from `start` on, the far end
    closes or the deadline passes. Returns (received, whether the needle came)."""
    while needle not in received[start:]:
        left = deadline - time.monotonic()
        if left <= 0:
            return received, False
        sock.settimeout(min(left, 0.5))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            continue
        except OSError:  # reset by the far end
            chunk = b""
        if not chunk:
            return received, needle in received[start:]
        received += chunk
    return received, True


class Caller(threading.Thread):
    """The far end of the emulated modem: calls until the modem takes the call, plays a script.

    Each step is (wait_for, send): wait until everything received since the previous step
    contains wait_for (bytes; empty: at once), then send (bytes). Hang-up follows the last step.
    Every wait is bounded; `received` holds all bytes that came, `error` what went wrong.
    """

    def __init__(self, run, steps, ready_seconds=30, step_seconds=20, linger_seconds=0.5):
        super().__init__(daemon=True)
        self.run_, self.steps = run, steps
        self.ready_seconds, self.step_seconds, self.linger_seconds = ready_seconds, step_seconds, linger_seconds
        self.received = b""
        self.mark = 0  # where the next wait starts looking
        self.error = None

    def _read_until(self, sock, needle, deadline):
        self.received, came = receive_until(sock, self.received, needle, self.mark, deadline)
        if not came:
            return False
        self.mark = self.received.find(needle, self.mark) + len(needle)
        return True

    def run(self):
        deadline = time.monotonic() + self.ready_seconds
        try:
            while True:
                sock, self.received = call_modem(self.run_.modem_port, deadline)
                if sock is None:
                    self.error = f"the modem refused every call for {self.ready_seconds} s"
                    return
                self.mark = 0
                with sock:
                    if self._play(sock) or self.received or time.monotonic() > deadline:
                        return
                # Closed before a single byte came: refused late (DOSBox was slow to start).
                self.error = None
        except OSError as e:
            self.error = f"socket error: {e}"

    def _play(self, sock):
        """Plays the steps on one call; True when they all ran."""
        for wait_for, send in self.steps:
            if wait_for and not self._read_until(sock, wait_for, time.monotonic() + self.step_seconds):
                self.error = f"never received {wait_for!r}; got {self.received!r}"
                return False
            if send:
                sock.sendall(send)
        self._read_until(sock, b"\0never\0", time.monotonic() + self.linger_seconds)
        return True
