"""soakcallers.py — one soak call on a Linux node, as a BBS starts the door and a caller plays it.

A call's plan comes from its seed and number alone (replayable): the line the door gets (a
telnet listener, a raw TCP listener, stdio on a socket with or without telnet, an inherited
socket named by PCSIM_COM1=fd:N or by DOOR32.SYS comm type 2), the caller (finishes with a
line, declines, hangs up at a byte, floods, never reads, holds the door with XOFF, types UTF-8
from an xterm, storms telnet options, pastes 2,000 characters), the drop file (whole, with LF
line ends, garbage lines, truncated), and the faults: SIGTERM or SIGKILL at a moment (a random
one, a few ms after Enter, at the store's writes, at the DOOR.SYS rewrite) and a full disk
(RLIMIT_FSIZE with SIGXFSZ ignored: writes past the limit fail). run_call() carries it out
and returns what the harness learned; the node's own checks are in it too."""
import ctypes
import os
import pty
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

import soakchecks

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "linux"))
from linuxrun import BINARY, DO, DONT, ECHO, IAC, SB, SE, SGA, TTYPE, WILL, WONT, listening  # noqa: E402

NOP = 241  # telnet's no-operation
XON, XOFF = 0x11, 0x13
CLEAR = b"\x1b[2J"
FIRST_QUESTION = b"Wanna Add A Line?"
AT_FIRST_QUESTION = b"\x1b[2A\x1b[20C\x1b[0;32m"  # the door's last bytes before its first wait
SECOND_QUESTION = b"Wanna be Anonymous?"
STEP_SECONDS = 10          # each wait of the caller for the door
CONNECT_SECONDS = 10       # the door's listener must be up by then
EOF_SECONDS = 2            # after the door's end, its side of the line must be closed by then
KILL_FALLBACK_SECONDS = 0.05
SILENT_TERMINAL_SPEED = 20  # inactivity after some 15 s, well past the line's 2 s wait for a terminal type
WORDS = ["wall", "soak", "node", "modem", "ansi", "door", "hello", "from", "the", "BBS", "line", "carrier",
         "baud", "sysop", "graffiti", "ring", "zmodem", "shareware", "night", "call"]
CP437_LETTERS = "éÅüñ£ÇäöÉæÆôûÿÖÜ¢¥áíóú"  # each has a CP437 byte and a UTF-8 form

# What a call can be, and how often (weights).
KINDS = {"line": 40, "decline": 8, "hangup": 10, "flood": 5, "never_read": 2, "xoff_silent": 2,
         "utf8": 8, "optstorm": 8, "paste": 6}
MODES = {"telnet": 30, "listen": 15, "stdio_telnet": 15, "stdio": 10, "door32": 20, "fd_telnet": 10}
TELNET_MODES = {"telnet", "stdio_telnet", "door32", "fd_telnet"}
KILL_MOMENTS = {"random": 3, "dialog": 2, "enter": 4, "store": 4, "rewrite": 4}

# ---- inotify, to strike at the moment a door touches a file ----------------------------------------
_libc = ctypes.CDLL(None, use_errno=True)
IN_MODIFY, IN_CREATE, IN_DELETE, IN_MOVED_FROM, IN_MOVED_TO = 0x2, 0x100, 0x200, 0x40, 0x80
IN_NONBLOCK, IN_CLOEXEC = 0o4000, 0o2000000


class Watch:
    """inotify on a few folders; wait(test) returns when an event passes test(name, mask)."""

    def __init__(self, folders, mask):
        self.fd = _libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        for folder in folders:
            _libc.inotify_add_watch(self.fd, folder.encode(), mask)

    def wait(self, test, count, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                return False
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            at = 0
            while at < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
                at += 16 + length
                if test(name, mask):
                    count -= 1
                    if count <= 0:
                        return True

    def close(self):
        os.close(self.fd)


# ---- The plan ----------------------------------------------------------------------------------------
class Plan:
    """Everything random about one call, drawn from (seed, call) alone."""

    def __init__(self, seed, call, node, kill_rate, full_disk_rate, pty_rate, modes=None,
                 signals=(signal.SIGKILL, signal.SIGTERM)):
        r = random.Random(f"{seed}:{call}")
        self.seed, self.call, self.node = seed, call, node
        self.kind = r.choices(list(KINDS), weights=list(KINDS.values()))[0]
        modes = modes or MODES
        self.mode = r.choices(list(modes), weights=[MODES[m] for m in modes])[0]
        if self.kind in ("utf8", "optstorm") and self.mode not in TELNET_MODES:
            self.mode = r.choice(sorted(TELNET_MODES & set(modes)) or [self.mode])
        telnet = self.mode in TELNET_MODES
        self.terminal = "xterm" if self.kind == "utf8" else r.choices(["ansi", "xterm", "refuse", "silent"], [60, 25, 14, 1])[0]
        if not telnet:
            self.terminal = None
        self.utf8 = telnet and self.terminal == "xterm"
        self.anonymous = r.random() < 0.35
        self.name = self._name(r)
        self.enter = r.choice([b"\r\x00", b"\r\n", b"\r"]) if telnet else b"\r"
        self.key_gap = r.choice([0, 0, 0, 0.001])  # seconds between keys; 0: the whole line in one write
        self.text, self.typed = self._line(r, telnet)
        self.hangup_at = None
        if self.kind == "hangup":
            self.hangup_at = r.choice(["bytes", "bytes", "question", "anonymous", "typing"])
            self.hangup_bytes = r.randrange(0, 1800)
        self.drop, self.drop_lf, self.drop_lines, self.damaged = self._drop_file(r)
        self.kill = None
        if r.random() < kill_rate:
            moment = r.choices(list(KILL_MOMENTS), weights=list(KILL_MOMENTS.values()))[0]
            sig = r.choice([signal.SIGKILL, signal.SIGKILL, signal.SIGTERM])  # drawn alike for every choice of signals
            self.kill = (sig if sig in signals else signals[0], moment,
                         r.random(), r.randrange(1, 20))
        self.full_disk = None
        if r.random() < full_disk_rate:
            self.full_disk = r.randrange(0, soakchecks.RECORD_BYTES)  # bytes still free past the wall's end
        self.pty = r.random() < pty_rate and self.mode not in ("stdio", "stdio_telnet")
        self.storm_seed = r.randrange(1 << 30)

    def _name(self, r):
        first = r.choice(["Jane", "Sam", "Ola", "Kim", "Bo", "Ann-Sofie", "Mikael", "Wolfgang"])
        name = f"{first} {r.choice(['Caller', 'Sysop', 'de la Cruz', 'O'])}{self.call}"
        if r.random() < 0.2:
            name += " " + "x" * r.randrange(10, 40)  # past the 15 shown, and past the 40 held
        return name

    def _line(self, r, telnet):
        """(the text the door stores, as CP437 bytes; the bytes the caller types)."""
        head = soakchecks.token(self.call, self.seed)
        if self.kind in ("flood", "paste"):
            alphabet = "".join(chr(c) for c in range(0x20, 0x7F))
            body = head + "".join(r.choice(alphabet) for _ in range(2000 if self.kind == "paste" else 3000))
            return body.encode("ascii")[:59], body.encode("ascii")
        words = []
        while len(head) + len(" ".join(words)) < r.randrange(10, 56):
            words.append(r.choice(WORDS))
        text = head + " " + " ".join(words)
        if self.kind == "utf8" or (r.random() < 0.1):
            text = text[:45] + " " + "".join(r.choice(CP437_LETTERS) for _ in range(r.randrange(1, 10)))
        text = text[:59]
        typed = text.encode("utf-8") if self.utf8 else text.encode("cp437")
        return text.encode("cp437"), typed

    def _drop_file(self, r):
        """(DOOR.SYS bytes, LF line ends?, lines the door will read)."""
        lines = [f"field {n}" for n in range(1, 53)]
        lines[0], lines[4], lines[9], lines[18], lines[40] = "COM1:", "115200", self.name, "60", "15 7 8"
        lf = r.random() < 0.1
        damage = r.random() < 0.12
        if damage:
            for _ in range(r.randrange(1, 6)):  # garbage in lines the door does not read
                n = r.choice([2, 3, 4, 6, 7, 8, 12, 20, 25, 33, 41, 45, 50])
                lines[n - 1] = "".join(chr(r.randrange(0x20, 0xFF)) for _ in range(r.randrange(0, 90)))
        text = "".join(line + ("\n" if lf else "\r\n") for line in lines).encode("latin-1")
        count = 52
        if damage and r.random() < 0.5:  # truncated: a BBS that died while writing it
            cut = r.randrange(len(b"".join(x.encode("latin-1") + b"\r\n" for x in lines[:10])), len(text))
            text = text[:cut]
            count = len(soakchecks.drop_line_spans(text, lf))
        if r.random() < 0.05:
            text += b"\x1a"
        return text, lf, count, damage


# ---- The caller's half of telnet, and the door's bytes as text ---------------------------------------
class Line:
    """The caller's end: raw bytes, or telnet with the options a real client answers."""

    def __init__(self, sock, plan, door=None):
        self.sock, self.plan, self.door = sock, plan, door
        self.telnet = plan.mode in TELNET_MODES
        self.text = b""       # what the door sent, telnet taken out
        self.raw_count = 0    # bytes received in all
        self.pending = b""    # an IAC sequence split across reads
        self.closed = False
        self.answered = set()

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def _answer(self, verb, option):
        if (verb, option) in self.answered:
            return
        self.answered.add((verb, option))
        if verb == DO:
            agree = option in (SGA, BINARY) or (option == TTYPE and self.plan.terminal in ("ansi", "xterm"))
            if option == TTYPE and self.plan.terminal == "silent":
                return
            self.send(bytes([IAC, WILL if agree else WONT, option]))
        elif verb == WILL:
            self.send(bytes([IAC, DO if option in (ECHO, SGA, BINARY) else DONT, option]))

    def _feed(self, data):
        if not self.telnet:
            self.text += data
            return
        data = self.pending + data
        self.pending = b""
        i = 0
        out = bytearray()
        while i < len(data):
            b = data[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            verb = data[i + 1]
            if verb == IAC:
                out.append(IAC)
                i += 2
            elif verb in (DO, DONT, WILL, WONT):
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                self._answer(verb, data[i + 2])
                i += 3
            elif verb == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.pending = data[i:]
                    break
                sub = data[i + 2:end]
                if sub[:2] == bytes([TTYPE, 1]) and self.plan.terminal in ("ansi", "xterm"):
                    self.send(bytes([IAC, SB, TTYPE, 0]) + self.plan.terminal.encode() + bytes([IAC, SE]))
                i = end + 2
            else:
                i += 2
        self.text += bytes(out)

    def ended(self):
        """The door has ended and what it sent is read: nothing more can come (the BBS may
        still hold its end of an inherited socket, so the stream itself need not end)."""
        if self.door is None or self.door.poll() is None:
            return False
        while not self.closed:  # what is still buffered on the line
            count = self.raw_count
            self.pump(0)
            if self.raw_count == count:
                break
        return True

    def pump(self, seconds):
        try:
            ready, _, _ = select.select([self.sock], [], [], max(seconds, 0))
            if not ready:
                return
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return
        self.raw_count += len(data)
        self._feed(data)

    def expect(self, pattern, after, seconds=STEP_SECONDS):
        """Where `pattern` ends in the text after offset `after`, or None."""
        deadline = time.monotonic() + seconds
        while True:
            at = self.text.find(pattern, after)
            if at >= 0:
                return at + len(pattern)
            if self.closed or time.monotonic() > deadline or self.ended():
                return None if self.text.find(pattern, after) < 0 else self.text.find(pattern, after) + len(pattern)
            self.pump(min(0.05, deadline - time.monotonic()))

    def until_bytes(self, count, seconds=STEP_SECONDS):
        deadline = time.monotonic() + seconds
        while self.raw_count < count and not self.closed and time.monotonic() < deadline and not self.ended():
            self.pump(0.05)

    def until_closed(self, seconds):
        deadline = time.monotonic() + seconds
        while not self.closed and time.monotonic() < deadline:
            self.pump(deadline - time.monotonic())
        return self.closed


def option_storm(r, count):
    """Telnet commands a confused client might pour out: every verb on random options,
    subnegotiations and NOPs (never an IAC inside a subnegotiation's bytes). The terminal type
    is left out: a WONT or an IS there would change the line's character set, and with it the
    bytes the door stores from the caller's typing."""
    def option():
        while True:
            o = r.randrange(0, 255)
            if o != TTYPE:
                return o
    out = bytearray()
    for _ in range(count):
        pick = r.random()
        if pick < 0.8:
            out += bytes([IAC, r.choice([DO, DONT, WILL, WONT]), option()])
        elif pick < 0.9:
            out += bytes([IAC, SB, option()]) + bytes(r.randrange(0, 255) for _ in range(r.randrange(0, 8))) + bytes([IAC, SE])
        else:
            out += bytes([IAC, NOP])
    return bytes(out)


# ---- Running a call ------------------------------------------------------------------------------------
class Result:
    def __init__(self, plan):
        self.plan = plan
        self.returncode = None
        self.note = ""          # the door's one line on standard error: how the call ended
        self.saw_wall = False
        self.waited_out = False   # a caller who meant to hang up at a byte the door never sent
        self.sent_enter = False
        self.saw_goodbye = False  # the clear screen after Enter: the store returned
        self.kill_sent = None     # the signal, when it was sent
        self.killed = False       # the door died of it
        self.seconds = 0.0
        self.violations = []      # (invariant, message) of the node's own checks
        self.stderr = b""

    @property
    def confirmed(self):
        """The caller saw the door end normally after its line, or the door said it stored."""
        return self.saw_goodbye or (self.returncode == 0 and "added a line" in self.note)

    def violation(self, name, message):
        self.violations.append((name, message))


class Node:
    """One node of the BBS: its folder under the BBS directory, its port, its BBS-side listener."""

    def __init__(self, number, bbs, wall_folder, build, speed):
        self.number, self.bbs, self.wall_folder, self.build, self.speed = number, bbs, wall_folder, build, speed
        self.folder = os.path.join(bbs, f"NODE{number}")
        os.makedirs(self.folder, exist_ok=True)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]

    def pair(self):
        """A connected TCP pair: (the caller's end, the BBS's accepted end)."""
        caller = socket.create_connection(self.listener.getsockname(), timeout=5)
        accepted, _ = self.listener.accept()
        return caller, accepted

    def file(self, name):
        return os.path.join(self.folder, name)


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def spin(seconds):
    """A short wait more exact than sleep's."""
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass


def run_call(plan, node, log):
    """One call on `node`; `log` is the call log's path. Returns a Result."""
    result = Result(plan)
    r = random.Random(plan.storm_seed)
    start = time.monotonic()
    door_sys = node.file("DOOR.SYS")
    door32 = node.file("DOOR32.SYS")
    for stale in (door32,):
        if os.path.exists(stale):
            os.remove(stale)
    with open(door_sys, "wb") as f:
        f.write(plan.drop)
    # A telnet caller who never names its terminal sees the wall only when the line gives up
    # asking (TerminalTypeWaitMs of real time); the PC's clock, sped up, must not end the call
    # for inactivity first.
    speed = min(node.speed, SILENT_TERMINAL_SPEED) if plan.terminal == "silent" else node.speed
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PCSIM_HEADLESS": "1", "vORTaLiX": node.bbs,
           "PCSIM_SPEED": str(speed), "PCSIM_CLOCK": "10:00"}
    argv = [os.path.join(node.build, "bopslate"), f"/N{node.number}", f"/L:{log}"]
    caller = accepted = None
    pass_fds = ()
    stdin = stdout = subprocess.DEVNULL
    if plan.mode in ("telnet", "listen"):
        env["PCSIM_COM1"] = f"{plan.mode}:127.0.0.1:{node.port}"
    else:
        caller, accepted = node.pair()
        fd = accepted.fileno()
        if plan.mode == "stdio_telnet":
            env["PCSIM_COM1"] = "stdio,telnet"
            stdin = stdout = fd
        elif plan.mode == "stdio":
            env["PCSIM_COM1"] = "stdio"
            stdin = stdout = fd
        elif plan.mode == "fd_telnet":
            env["PCSIM_COM1"] = f"fd:{fd},telnet"
            pass_fds = (fd,)
        else:  # door32: DOOR32.SYS with the socket's number, beside the BBS's DOOR.SYS
            lines = ["2", str(fd), "115200", "Soak BBS", "7", plan.name, plan.name, "100", "60", "1", str(node.number)]
            with open(door32, "wb") as f:
                f.write(b"".join(x.encode("latin-1") + b"\r\n" for x in lines))
            argv = [argv[0], f"/D:{door32}", argv[2]]
            pass_fds = (fd,)
    written32 = read_file(door32)
    if plan.full_disk is not None:
        # A full disk: no file may grow past what is already there but for a few bytes (the
        # wall's size plus plan.full_disk), while bytes inside a file can still be rewritten, as
        # on a disk with no free cluster. The call log and a new DOOR.TMP meet the same limit.
        wall = os.path.join(node.wall_folder, "BOPSLATE.DAT")
        limit = (os.path.getsize(wall) if os.path.exists(wall) else 0) + plan.full_disk
        argv = ["prlimit", f"--fsize={limit}", "--"] + argv
    master = slave = None
    modes_before = None
    if plan.pty:
        master, slave = pty.openpty()
        termios.tcsetwinsize(slave, (25, 80)) if hasattr(termios, "tcsetwinsize") else None
        modes_before = termios.tcgetattr(slave)
        del env["PCSIM_HEADLESS"]
        stdin = stdout = slave
        env["TERM"] = "xterm"
    door = subprocess.Popen(argv, cwd=node.wall_folder, env=env, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, pass_fds=pass_fds, restore_signals=False)
    if accepted is not None and plan.mode in ("stdio", "stdio_telnet"):
        accepted.close()  # the door holds it now, as inetd leaves it to the service
        accepted = None
    drained = []
    if master is not None:
        threading.Thread(target=_drain, args=(master, drained), daemon=True).start()
    errors = []
    threading.Thread(target=lambda: errors.append(door.stderr.read()), daemon=True).start()

    def kill(sig):
        if door.poll() is None and result.kill_sent is None:
            door.send_signal(sig)
            result.kill_sent = sig

    watch = None
    if plan.kill and plan.kill[1] in ("store", "rewrite"):
        if plan.kill[1] == "store":
            watch = Watch([node.wall_folder], IN_MODIFY)
        else:
            watch = Watch([node.folder], IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY)
    killer = None
    if plan.kill and plan.kill[1] == "random":
        killer = threading.Timer(plan.kill[2] * 0.03, kill, (plan.kill[0],))
        killer.start()
    try:
        if caller is None:
            caller = _connect(node.port, door)
        if caller is None:
            if door.poll() is None and not result.kill_sent:
                result.violation("node silent", f"node {node.number}: nothing listened on port {node.port}")
        else:
            line = Line(caller, plan, door)
            _play(plan, line, result, kill, watch, r)
            _finish(plan, line, door, result, node)
    finally:
        if killer:
            killer.cancel()
        if watch:
            watch.close()
    try:
        door.wait(STEP_SECONDS + 300 / node.speed + 5)
    except subprocess.TimeoutExpired:
        result.violation("door hung", f"node {node.number}: the door did not end (mode {plan.mode}, kind {plan.kind})")
        door.kill()
        door.wait()
    result.returncode = door.returncode
    result.killed = result.kill_sent is not None and door.returncode == -result.kill_sent
    time.sleep(0)  # let the stderr reader finish
    for _ in range(100):
        if errors:
            break
        time.sleep(0.01)
    result.stderr = errors[0] if errors else b""
    m = re.search(rb"bopslate: [^\n]*?: ([^\n:]+?)\n", result.stderr)
    result.note = m.group(1).decode("latin-1") if m else ""
    # ---- The node's own checks, right after the call -----------------------------------------------
    if caller is not None:
        _check_line_closed(plan, caller, accepted, result, node)
    if accepted is not None:
        accepted.close()
    if plan.mode in ("telnet", "listen") and listening(node.port):
        result.violation("socket left", f"node {node.number}: port {node.port} still listening after the door")
    if master is not None:
        modes_after = termios.tcgetattr(slave)
        if modes_after != modes_before and result.kill_sent != signal.SIGKILL:
            result.violation("raw terminal", f"node {node.number}: the terminal's modes changed after the door ended")
        os.close(slave)
        os.close(master)
    _check_drop_files(plan, node, result, written32)
    result.seconds = time.monotonic() - start
    return result


def _drain(fd, into):
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            return
        if not data:
            return
        into.append(len(data))


def _connect(port, door):
    deadline = time.monotonic() + CONNECT_SECONDS
    while time.monotonic() < deadline and door.poll() is None:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.002)
    return None


def _play(plan, line, result, kill, watch, r):
    """The caller's part. Returns when the caller is done talking (the door may still run)."""
    sig = plan.kill[0] if plan.kill else None
    moment = plan.kill[1] if plan.kill else None
    storm = (lambda: option_storm(r, r.randrange(20, 200))) if plan.kind == "optstorm" else (lambda: b"")

    def strike_after(delay):
        spin(delay)
        kill(sig)

    if plan.kind == "never_read":
        line.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        return  # neither reads nor types: the door ends by inactivity, or its stalled line
    if plan.kind == "flood":
        answer = r.choice([b"y", b"Y"]) if plan.anonymous else r.choice([b"n", b"N"])
        line.send(r.choice([b"y", b"Y"]) + answer + plan.typed + plan.enter)
        result.sent_enter = True
        mark = line.expect(FIRST_QUESTION, 0)
        result.saw_wall = mark is not None
        if mark is not None and line.expect(CLEAR, mark):
            result.saw_goodbye = True
        return
    if plan.hangup_at == "bytes":
        line.until_bytes(plan.hangup_bytes)
        result.saw_wall = FIRST_QUESTION in line.text
        result.waited_out = line.raw_count < plan.hangup_bytes  # the door sent less and waited for a key
        return
    line.send(storm())
    mark = line.expect(AT_FIRST_QUESTION, 0)
    if mark is None:
        return
    result.saw_wall = True
    if plan.kind == "xoff_silent":
        line.send(bytes([XOFF]))
        return
    if plan.hangup_at == "question":
        return
    if moment == "dialog" and plan.kill[2] < 0.3:
        threading.Thread(target=strike_after, args=(plan.kill[2] * 0.01,), daemon=True).start()
    if plan.kind == "decline":
        line.send(storm() + r.choice([b"n", b"N", b"x", b"\r", b" "]))
        if moment == "rewrite":
            _strike_at_rewrite(watch, plan, kill)
        elif moment in ("enter", "store"):
            strike_after(plan.kill[2] * 0.004)
        line.expect(CLEAR, mark)
        return
    line.send(r.choice([b"y", b"Y"]) + storm())
    mark = line.expect(SECOND_QUESTION, mark)
    if mark is None:
        return
    if plan.hangup_at == "anonymous":
        return
    line.send((r.choice([b"y", b"Y"]) if plan.anonymous else r.choice([b"n", b"N", b"q"])) + storm())
    shown = soakchecks.ANONYMOUS if plan.anonymous else plan.name.encode("latin-1")[:40][:15]
    mark = line.expect(f"\x1b[{len(shown) + 60}D".encode(), mark)
    if mark is None:
        return
    if moment == "dialog":
        threading.Thread(target=strike_after, args=(plan.kill[2] * 0.005,), daemon=True).start()
    typed = plan.typed
    if plan.hangup_at == "typing":
        line.send(typed[:r.randrange(0, len(typed) + 1)])
        return
    if plan.kind == "optstorm":  # a few keys, then a burst of commands, as a confused client sends them
        pieces, at = [], 0
        while at < len(typed):
            step = r.randrange(1, 12)
            pieces.append(typed[at:at + step] + storm())
            at += step
    else:
        pieces = [typed[i:i + 1] for i in range(len(typed))]
    if plan.key_gap and plan.kind != "paste":
        for piece in pieces:
            line.send(piece)
            time.sleep(plan.key_gap)
        line.send(plan.enter)
    else:
        line.send(b"".join(pieces) + plan.enter)
    result.sent_enter = True
    if moment == "enter":
        strike_after(plan.kill[2] * 0.004)
    elif moment == "store":
        watch.wait(lambda name, mask: name.upper() == "BOPSLATE.DAT", plan.kill[3], KILL_FALLBACK_SECONDS)
        kill(sig)
    elif moment == "rewrite":
        _strike_at_rewrite(watch, plan, kill)
    if line.expect(CLEAR, mark) is not None:
        result.saw_goodbye = True


def _strike_at_rewrite(watch, plan, kill):
    """SIGTERM or SIGKILL the door as the DOOR.SYS rewrite reaches one of its steps."""
    step = plan.kill[3] % 3
    if step == 0:    # the new file appears
        test = lambda name, mask: name.upper() == "DOOR.TMP" and mask & IN_CREATE
    elif step == 1:  # the old file goes (or is renamed over)
        test = lambda name, mask: name.upper() == "DOOR.SYS" and mask & (IN_DELETE | IN_MOVED_TO)
    else:            # the new file is written
        test = lambda name, mask: name.upper() == "DOOR.TMP" and mask & IN_MODIFY
    watch.wait(test, 1, KILL_FALLBACK_SECONDS)
    kill(plan.kill[0])


def _finish(plan, line, door, result, node):
    """The caller hangs up, or (never reading, or held by its XOFF) waits for the door's end."""
    if plan.kind in ("never_read", "xoff_silent"):
        try:
            door.wait(STEP_SECONDS + 300 / node.speed + 5)
        except subprocess.TimeoutExpired:
            pass
        return
    if plan.mode in ("door32", "fd_telnet", "stdio", "stdio_telnet") and not result.kill_sent and plan.hangup_at is None:
        # The door ends by itself after its goodbye; the caller stays until then.
        try:
            door.wait(STEP_SECONDS)
        except subprocess.TimeoutExpired:
            pass
    try:
        line.sock.shutdown(socket.SHUT_WR) if plan.hangup_at is None else line.sock.close()
    except OSError:
        pass


def _check_line_closed(plan, caller, accepted, result, node):
    """The door's side of the line is closed at its end: the caller sees the end of the stream
    (for an inherited socket, once the BBS, which kept its end, closes it too)."""
    if caller.fileno() < 0:
        return  # the caller hung up itself
    if accepted is not None:  # DOOR32.SYS or fd:N: the socket is the BBS's again
        if not result.killed:
            try:
                accepted.sendall(b"\r\nBack at the BBS\r\n")
            except OSError:
                result.violation("socket left", f"node {node.number}: the door closed the BBS's socket")
        accepted.close()
    line = Line(caller, plan)
    line.telnet = False
    if not line.until_closed(EOF_SECONDS):
        result.violation("socket left", f"node {node.number}: the caller's line still open {EOF_SECONDS} s after the door ({plan.mode})")
    caller.close()


def _check_drop_files(plan, node, result, written32):
    now = read_file(node.file("DOOR.SYS"))
    normal_end = result.returncode == 0 and result.note in ("added a line (named)", "added a line (anonymous)", "declined")
    may_rewrite = plan.mode != "door32" and (normal_end or result.kill_sent is not None or plan.full_disk is not None)
    fault = soakchecks.check_door_sys(plan.drop, now, plan.drop_lf, may_rewrite)
    if fault:
        result.violation(fault[0], f"node {node.number}: {fault[1]}")
    if plan.mode != "door32" and normal_end and plan.drop_lines >= 19 and now == plan.drop and plan.full_disk is None:
        pass  # minutes unchanged (the clock did not reach the next minute): a rewrite alike
    if written32 is not None and read_file(node.file("DOOR32.SYS")) != written32:
        result.violation("DOOR32.SYS changed", f"node {node.number}: DOOR32.SYS is not as the BBS wrote it")
    # Only SIGKILL can cut the rewrite short (the ending signals wait for it). A DOOR32.SYS call
    # leaves DOOR.SYS alone, and with it a DOOR.TMP that a killed call left beside it: the next
    # call that reads DOOR.SYS clears that up.
    if os.path.exists(node.file("DOOR.TMP")) and result.kill_sent != signal.SIGKILL and plan.mode != "door32":
        how = "ended by itself" if result.kill_sent is None else f"got {signal.Signals(result.kill_sent).name}"
        result.violation("DOOR.TMP left", f"node {node.number}: DOOR.TMP after a DOOR.SYS call that {how}")
