"""releasenode.py — the release's DOSBox node (dosbox.conf, NODE.BAT, GUEST.SYS, PICKUP) as a sysop
sets it up, and scripted telnet callers who end their calls at every stage.

A node folder holds what a fresh unzip holds for the DOSBox node (the files of release/ made DOS
text as scripts/package makes them). Node 1 runs dosbox.conf with only its listen port changed;
node n runs a copy that differs in its listen port and "call NODE.BAT n", the two changes the
guide tells a sysop to make. `call_node` plays one caller on 127.0.0.1 who answers PICKUP's
telnet offers (refusing the terminal type, so the line is CP437 at once) and ends the call at
the stage asked for. Used by the node cases and by bench/dosbox_node.py.
"""
import os
import re
import shutil
import socket
import subprocess
import threading
import time

from dosboxrun import AT_FIRST_QUESTION, call_modem, receive_until

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELEASE = os.path.join(ROOT, "release")
NODE_FILES = ("NODE.BAT", "GUEST.SYS", "BOPSLATE.INI", "dosbox.conf")
RELEASE_PORT_LINE = "serial1=modem listenport:2323"
RELEASE_NODE_LINE = "call NODE.BAT 1"

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE = 1, 3, 24
OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, DO, TTYPE])  # PICKUP's first bytes
ANSWERED = OFFERS[:9]  # character mode offered: a call answered (an older PICKUP asked no terminal type)
ANSWERS = bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA])
NO_TYPE = bytes([IAC, WONT, TTYPE])
SECOND_QUESTION = b"Wanna be Anonymous?"
LINE_INPUT = b"Guest"          # the name beside the line: the door now takes the line
CLEAR_SCREEN = b"\x1b[2J"      # the door's last output

# Where a caller ends the call, in the order a call goes. "silent" connects and closes before
# anything comes (a port scanner); "offers" hangs up when PICKUP's telnet offers come, before
# the door starts; "question" at the wall's first question; "midline" with half a line typed;
# "enter" right after the Enter that stores the line; "stores" waits for the node to hang up.
STAGES = ("silent", "offers", "question", "midline", "enter", "stores")
DECLINE = "decline"  # not a hang-up: answers N at the first question and waits for the node to hang up


def dos_text(name, release=RELEASE):
    """A release file as scripts/package ships it: CR LF line ends."""
    with open(os.path.join(release, name), "rb") as f:
        return f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def make_node_folder(build_dos, folder, release=RELEASE):
    """The DOSBox node's files of a fresh unzip in `folder` (the door and PICKUP from build_dos,
    the others from `release`, the release/ folder of the tree the build was made from)."""
    for program in ("BOPSLATE", "PICKUP"):
        shutil.copy(os.path.join(build_dos, program + ".EXE"), folder)
    for name in NODE_FILES:
        if os.path.exists(os.path.join(release, name)):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(dos_text(name, release))


def write_node_conf(folder, node, port, release=RELEASE):
    """Node 1: dosbox.conf on `port`. Node n: nodeN.conf, a copy with its own listen port and
    "call NODE.BAT n", as the guide says. Returns the file's name."""
    conf = dos_text("dosbox.conf", release).decode("ascii")
    if RELEASE_PORT_LINE not in conf or (node > 1 and RELEASE_NODE_LINE not in conf):
        raise ValueError(f"dosbox.conf no longer holds {RELEASE_PORT_LINE!r} and {RELEASE_NODE_LINE!r}")
    conf = conf.replace(RELEASE_PORT_LINE, f"serial1=modem listenport:{port}")
    conf = conf.replace(RELEASE_NODE_LINE, f"call NODE.BAT {node}")
    name = "dosbox.conf" if node == 1 else f"node{node}.conf"
    with open(os.path.join(folder, name), "wb") as f:
        f.write(conf.encode("ascii"))
    return name


class Node:
    """One DOSBox running a node's configuration in the node folder, headless."""

    def __init__(self, folder, node, port, release=RELEASE):
        self.folder, self.node, self.port = folder, node, port
        self.conf = write_node_conf(folder, node, port, release)
        self.process = None
        self.output_path = os.path.join(os.path.dirname(folder), f"{os.path.basename(folder)}-node{node}.out")

    def start(self):
        self.output = open(self.output_path, "wb")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        self.process = subprocess.Popen(["dosbox", "-conf", self.conf], cwd=self.folder, env=env,
                                        stdout=self.output, stderr=subprocess.STDOUT)

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def wait(self, seconds):
        """True when DOSBox ended by itself within `seconds`."""
        try:
            self.process.wait(seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def log(self):
        """NODEn.LOG, PICKUP's node log, as text ("" while there is none)."""
        for entry in os.listdir(self.folder):
            if entry.upper() == f"NODE{self.node}.LOG":
                with open(os.path.join(self.folder, entry), "rb") as f:
                    return f.read().decode("ascii", "replace")
        return ""

    def stop(self):
        """Ends DOSBox if it still runs (by its own PID) and closes its output."""
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process:
            self.output.close()
            os.remove(self.output_path)


class CallResult:
    def __init__(self):
        self.answered = False   # PICKUP answered: its offers came
        self.reached = False    # the caller got as far as its stage
        self.hung_up = False    # "stores": the node hung up after the door
        self.received = b""
        self.problem = None


def read_until(sock, result, needle, start, deadline):
    """Reads onto result.received until `needle` stands in it from `start` on (True), the far
    end closes or the deadline passes."""
    result.received, came = receive_until(sock, result.received, needle, start, deadline)
    return came


def _await_close(sock, result, deadline):
    """True when the far end closed the call by the deadline."""
    while time.monotonic() < deadline:
        sock.settimeout(min(deadline - time.monotonic(), 0.5))
        try:
            chunk = sock.recv(4096)
        except socket.timeout:
            continue
        except OSError:
            return True
        if not chunk:
            return True
        result.received += chunk
    return False


def call_node(port, stage, line=b"", answer_within=60, step_seconds=20, before_enter=None, terminal=None):
    """One caller on the node's port who ends the call at `stage` (STAGES, or DECLINE). Redials
    while the node refuses calls (DTR off between calls), for at most `answer_within` seconds. A
    storing caller ("enter", "stores") adds `line`; `before_enter`, when given, runs just before
    its Enter. `terminal` (bytes) names the caller's terminal type when PICKUP asks (refused when
    None: a CP437 line). Returns a CallResult."""
    result = CallResult()
    deadline = time.monotonic() + answer_within
    if stage == "silent":
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=2).close()
                result.answered = result.reached = True  # nothing to wait for
                return result
            except OSError:
                time.sleep(0.1)
        result.problem = "no connection to the modem"
        return result
    while True:
        sock, result.received = call_modem(port, deadline)
        if sock is None:
            result.problem = f"the node took no call for {answer_within} s"
            return result
        if read_until(sock, result, ANSWERED, 0, deadline):
            break
        sock.close()
        # Closed while it rang, before a byte came: DOSBox's modem, back to idle after a call
        # that was gone when it answered, closes every call waiting behind it. Call again.
        if result.received or time.monotonic() >= deadline:
            result.problem = f"no telnet offers from PICKUP: {result.received[-200:]!r}"
            return result
    with sock:
        result.answered = True
        if stage == "offers":
            result.reached = True
            return result
        sock.sendall(ANSWERS + (NO_TYPE if terminal is None else
                                bytes([IAC, WILL, TTYPE, IAC, SB, TTYPE, 0]) + terminal + bytes([IAC, SE])))
        step = time.monotonic() + step_seconds
        if not read_until(sock, result, AT_FIRST_QUESTION, 0, step):
            result.problem = f"no wall and first question: {result.received[-300:]!r}"
            return result
        if stage == "question":
            result.reached = True
            return result
        mark = len(result.received)
        if stage == DECLINE:
            sock.sendall(b"N")
            return _await_end(sock, result, mark, step_seconds)
        sock.sendall(b"Y")
        if not read_until(sock, result, SECOND_QUESTION, mark, step):
            result.problem = "Y did not bring the second question"
            return result
        sock.sendall(b"N")
        if not read_until(sock, result, LINE_INPUT, mark, step):
            result.problem = "N did not bring the line input"
            return result
        mark = len(result.received)
        typed = line if stage != "midline" else line[: max(1, len(line) // 2)]
        sock.sendall(typed)
        if not read_until(sock, result, typed, mark, step):
            result.problem = f"the typed text did not come back: {result.received[mark:]!r}"
            return result
        if stage == "midline":
            result.reached = True
            return result
        if before_enter:
            before_enter()
        mark = len(result.received)
        sock.sendall(b"\r")
        if stage == "enter":
            result.reached = True
            return result
        return _await_end(sock, result, mark, step_seconds, "Enter")
    return result


def _await_end(sock, result, mark, step_seconds, key="N"):
    """The door's clear screen after the caller's last key, then the node's hang-up."""
    if not read_until(sock, result, CLEAR_SCREEN, mark, time.monotonic() + step_seconds):
        result.problem = f"{key} did not end the door"
        return result
    result.reached = True
    result.hung_up = _await_close(sock, result, time.monotonic() + step_seconds)
    if not result.hung_up:
        result.problem = "the node did not hang up after the door"
    return result


def last_calls(ports, lines, stop_path):
    """One caller on each port at once, who stores its line; once all of them are at the line
    input, `stop_path` (STOP.NOW, say) is made, and they press Enter at the same moment, so
    that the nodes store at once and every node stops after its call. Returns the CallResults
    in the order of `ports`."""
    on_line = threading.Barrier(len(ports), timeout=120)
    results = [None] * len(ports)

    def play(i):
        def before_enter():
            if on_line.wait() == 0:
                open(stop_path, "w").close()
            on_line.wait()

        try:
            results[i] = call_node(ports[i], "stores", lines[i], before_enter=before_enter)
        except threading.BrokenBarrierError:
            results[i] = CallResult()
            results[i].problem = "another node's caller never reached the line input"
        if results[i].problem:
            on_line.abort()

    players = [threading.Thread(target=play, args=(i,)) for i in range(len(ports))]
    for p in players:
        p.start()
    for p in players:
        p.join()
    return results


def wall_records(folder):
    """BOPSLATE.DAT as (text, shown name, author) tuples, and any bytes left over."""
    path = os.path.join(folder, "BOPSLATE.DAT")
    data = open(path, "rb").read() if os.path.exists(path) else b""
    records = []
    for at in range(0, len(data) - len(data) % 117, 117):
        r = data[at:at + 117]
        fields, offset = [], 0
        for room in (59, 15, 40):
            fields.append(r[offset + 1:offset + 1 + min(r[offset], room)].decode("cp437"))
            offset += 1 + room
        records.append(tuple(fields))
    return records, len(data) % 117


LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d COM\d \| ", re.M)
