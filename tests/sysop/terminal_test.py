#!/usr/bin/env python3
"""terminal_test.py — the Linux door in a real terminal (tmux), as a sysop runs it: whatever way
the call ends, the shell's screen comes back with the line printed before the door still on it,
the door's one line on standard error below it, the terminal's settings as before (stty -g);
in a pane taller than 25 rows the status row shows where the door waits for its caller, then
who is on, and is never part of the PC screen's dump.
Usage: terminal_test.py BOPSLATE_PROGRAM"""
import concurrent.futures
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "linux"))
from linuxrun import Tmux, check, finish, free_port  # noqa: E402

WAIT_SECONDS = 15
PANE_COLUMNS, PANE_ROWS = 100, 30


def door_sys(port, minutes):
    lines = [f"field {n}" for n in range(1, 53)]
    lines[0], lines[4], lines[9], lines[18], lines[40] = port, "38400", "Demo Caller", minutes, "15 7 8"
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def wait_until(ready, seconds=WAIT_SECONDS):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if ready():
            return True
        time.sleep(0.05)
    return ready()


class Case:
    """One run of the door in its own pane and BBS: `setup` prepares the folder, `drive` plays
    the caller or the sysop, `said` is the door's line on standard error ("" for none). With
    `tool` (its command line) a sysop tool runs instead, and `said` is a line of the last screen
    it leaves on the terminal."""

    def __init__(self, name, said, code, port="COM0:", minutes="45", env=None, setup=None, drive=None, tool=None):
        self.name, self.said, self.code = name, said, code
        self.port, self.minutes, self.env = port, minutes, env or {}
        self.setup, self.drive, self.tool = setup, drive, tool


def program_child(tmux, name):
    """The door's pid: the one child of the pane's shell script."""
    pane = tmux.pane_pid(name)
    path = f"/proc/{pane}/task/{pane}/children"
    found = []
    wait_until(lambda: bool(open(path).read().split()) if os.path.exists(path) else False)
    if os.path.exists(path):
        found = open(path).read().split()
    return int(found[0]) if found else 0


def telnet_caller(port, hang_up_after):
    """A raw TCP caller on 127.0.0.1:port that reads until `hang_up_after` and closes."""
    def call():
        caller = None
        end = time.monotonic() + WAIT_SECONDS
        while caller is None and time.monotonic() < end:
            try:
                caller = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
            except OSError:
                time.sleep(0.05)
        if caller is None:
            return b""
        seen = b""
        while hang_up_after not in seen:
            chunk = caller.recv(4096)
            if not chunk:
                break
            seen += chunk
        caller.close()
        return seen
    return call


def run_case(program, tmux, root, case):
    """Runs one case; returns the pane's rows at the end and what stty said before and after."""
    folder = os.path.join(root, case.name.replace(" ", "-"))
    bbs, door = os.path.join(folder, "bbs"), os.path.join(folder, "door")
    os.makedirs(os.path.join(bbs, "NODE1"))
    os.makedirs(door)
    open(os.path.join(bbs, "NODE1", "DOOR.SYS"), "wb").write(door_sys(case.port, case.minutes))
    if case.setup:
        case.setup(door)
    script = os.path.join(folder, "run.sh")
    env = {"vORTaLiX": bbs, **case.env}
    settings = " ".join(f"'{k}={v}'" if v is not None else f"-u {k}" for k, v in env.items())
    # The shell waits for a key first, and stays at the end: tmux may drop what a brand-new pane
    # writes before it goes to the alternate screen, and the last output of a pane whose
    # program has just ended; a sysop's shell is there long before and after.
    open(script, "w").write(
        "cd \"$1\"\n"
        "echo 'shell ready'; read -r _\n"
        f"echo 'before the door: {case.name}'\n"
        "stty -g > ../stty.before\n"
        f"env {settings} {case.tool or shlex.quote(program) + ' /N1'}\n"
        "echo \"exit code $?\"\n"
        "stty -g > ../stty.after\n"
        "echo 'script done'; read -r _\n")
    name = case.name.replace(" ", "-")
    tmux.start(name, f"bash --norc --noprofile {script} {door}")
    wait_for_text(tmux, name, "shell ready")
    tmux.keys(name, "Enter")
    if case.drive:
        case.drive(tmux, name)
    if not wait_until(lambda: "script done" in tmux.rows(name)):
        check(False, f"{case.name}: the door did not end: {tmux.rows(name)}")
        return [], "", ""
    read = lambda f: open(os.path.join(folder, f)).read() if os.path.exists(os.path.join(folder, f)) else ""
    return tmux.rows(name), read("stty.before"), read("stty.after")


def wait_for_text(tmux, name, text):
    if not wait_until(lambda: any(text in row for row in tmux.rows(name))):
        check(False, f"{name}: never saw {text!r}: {tmux.rows(name)}")


def answer(*keys):
    def drive(tmux, name):
        wait_for_text(tmux, name, "Wanna Add A Line?")
        for key in keys:
            tmux.keys(name, *key) if isinstance(key, tuple) else tmux.keys(name, "-l", key)
            time.sleep(0.15)
    return drive


def break_while_waiting(port):
    def drive(tmux, name):
        wait_for_text(tmux, name, f"waiting for a caller on 127.0.0.1:{port}")
        tmux.keys(name, "C-c")
    return drive


def signalled(sig):
    def drive(tmux, name):
        wait_for_text(tmux, name, "Wanna Add A Line?")
        pid = program_child(tmux, name)
        check(pid > 0, f"{name}: no door process found")
        if pid > 0:
            os.kill(pid, sig)
    return drive


def hang_up(port):
    def drive(tmux, name):
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            seen = pool.submit(telnet_caller(port, b"Wanna Add A Line?")).result(WAIT_SECONDS + 5)
        check(b"Wanna Add A Line?" in seen, f"{name}: the caller never saw the wall")
    return drive


def read_only_wall(door):
    wall = os.path.join(door, "BOPSLATE.DAT")
    open(wall, "wb").write(b"\x04note" + bytes(113))
    os.chmod(wall, 0o444)


def bad_ini(door):
    open(os.path.join(door, "BOPSLATE.INI"), "wb").write(b"12a\r\n3\r\n")


def anonymous_wall(door):
    open(os.path.join(door, "BOPSLATE.DAT"), "wb").write(
        b"\x0a" + b"who did it".ljust(59, b"\0") + b"\x0a" + b"Anonymous!".ljust(15, b"\0") + b"\x03" + b"Kim".ljust(40, b"\0"))


def press(prompt, key):
    def drive(tmux, name):
        wait_for_text(tmux, name, prompt)
        tmux.keys(name, "-l", key)
    return drive


def end_cases(program):
    line_port, waiting_port = free_port(), free_port()
    who = "bopslate: node 1, Demo Caller: "
    return [
        Case("a line added", who + "added a line (named)", 0, drive=answer("y", "n", "from tmux", ("Enter",))),
        Case("declined", who + "declined", 0, drive=answer("n")),
        Case("lost carrier", who + "hung up", 0, port="COM1:",
             env={"PCSIM_COM1": f"listen:127.0.0.1:{line_port}"}, drive=hang_up(line_port)),
        Case("inactivity", who + "inactivity", 0, env={"PCSIM_SPEED": "300"}),  # five minutes in a second
        Case("time used up", who + "time used up", 0, minutes="1", env={"PCSIM_SPEED": "120"}),
        Case("fatal", "bopslate: node 1: fatal: No \"vORTaLiX\" enviroment variable.", 99, env={"vORTaLiX": None}),
        Case("runtime error", who + "runtime error 5 at BOPSLATE.DAT", 5, setup=read_only_wall),
        Case("ini error", who + "error in BOPSLATE.INI", 0, setup=bad_ini),
        Case("ctrl-break", who + "Ctrl-Break", 255, drive=answer(("C-c",))),
        Case("ctrl-c while waiting for a caller", who + "Ctrl-Break", 255, port="COM1:",
             env={"PCSIM_COM1": f"telnet:127.0.0.1:{waiting_port}"}, drive=break_while_waiting(waiting_port)),
        Case("anonview", "Found 1 anonymous statement(s)!", 0, setup=anonymous_wall,
             tool=shlex.quote(os.path.join(os.path.dirname(program), "anonview"))),
        Case("sniprow", "Line deleted!", 0, setup=anonymous_wall, drive=press("Delete this line?", "y"),
             tool=shlex.quote(os.path.join(os.path.dirname(program), "sniprow")) + " 1"),
        Case("sigterm", "", 128 + signal.SIGTERM, drive=signalled(signal.SIGTERM)),
        Case("sighup", "", 128 + signal.SIGHUP, drive=signalled(signal.SIGHUP)),
    ]


def check_end(case, rows, before, after):
    text = [row.rstrip() for row in rows]
    marker = f"before the door: {case.name}"
    check(marker in text, f"{case.name}: the line printed before the door is gone: {text}")
    if marker not in text:
        return
    at = text.index(marker)
    below = [row for row in text[at + 1:text.index("script done")] if row]
    if case.tool:  # its last screen, then the shell's next line
        check(case.said in below and below[-1] == f"exit code {case.code}" and below.index(case.said) < len(below) - 1,
              f"{case.name}: not the tool's last screen below the earlier output: {below}")
        check(not any(row.startswith(os.path.basename(case.tool.split()[0]) + ":") for row in below),
              f"{case.name}: a tool said an end line: {below}")
    elif case.said:
        expected = [case.said, f"exit code {case.code}"]
        check(below[:2] == expected, f"{case.name}: below the earlier output {below[:2]} instead of {expected}")
    else:  # killed: the shell says so itself, the door has no last word
        check(f"exit code {case.code}" in below, f"{case.name}: no exit code {case.code} below the earlier output: {below}")
        check(not any(row.startswith("bopslate:") for row in below), f"{case.name}: an end line after a signal: {below}")
    check(not any("Wanna Add A Line?" in row or "BOPSLATE - the graffiti wall" in row for row in text),
          f"{case.name}: the PC screen stayed on the sysop's screen: {text}")
    check(before != "" and before == after, f"{case.name}: stty -g {before!r} before, {after!r} after")


def status_row(program, tmux, root):
    """The wait for a caller, then the call, as the status row tells them; the dump has neither."""
    port = free_port()
    folder = os.path.join(root, "status")
    bbs, door = os.path.join(folder, "bbs"), os.path.join(folder, "door")
    os.makedirs(os.path.join(bbs, "NODE1"))
    os.makedirs(door)
    open(os.path.join(bbs, "NODE1", "DOOR.SYS"), "wb").write(door_sys("COM1:", "45"))
    dump = os.path.join(folder, "screen.bin")
    inner = f"cd {shlex.quote(door)} && exec {shlex.quote(program)} /N1"
    # The clock starts at a minute's beginning, so that no minute turns before the call is read.
    tmux.start("status", f"env vORTaLiX={shlex.quote(bbs)} PCSIM_COM1=telnet:{port} PCSIM_SCREEN={shlex.quote(dump)} "
                         f"PCSIM_CLOCK=10:00 "
                         f"sh -c {shlex.quote(inner)}")
    waiting = f"waiting for a caller on 127.0.0.1:{port}"
    wait_until(lambda: waiting in tmux.rows("status")[25])
    rows = tmux.rows("status")
    check(rows[25].strip() == waiting, f"status row while waiting: {rows[25]!r}")
    check(not any(waiting in row for row in rows[:25]), "the status is on the PC screen")

    caller = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
    seen = b""
    while b"Wanna Add A Line?" not in seen:
        chunk = caller.recv(4096)
        if not chunk:
            break
        seen += chunk
    calling = "Demo Caller on node 1, 45 minutes left"
    wait_until(lambda: calling in tmux.rows("status")[25])
    rows = tmux.rows("status")
    check(rows[25].strip() == calling, f"status row during the call: {rows[25]!r}")
    check(any("Wanna Add A Line?" in row for row in rows[:25]), f"no wall on the PC screen: {rows}")
    caller.close()
    wait_until(lambda: tmux.dead("status"))
    cells = open(dump, "rb").read() if os.path.exists(dump) else b""
    check(len(cells) == 4003, f"screen dump of {len(cells)} bytes")
    characters = bytes(cells[0:4000:2]).decode("cp437")
    check("waiting for a caller" not in characters and "minutes left" not in characters,
          "the status row is in the screen dump")
    check("Wanna Add A Line?" in characters, "the dump is not the PC screen")


def main():
    program = os.path.abspath(sys.argv[1])
    if not check(shutil.which("tmux"), "tmux is not installed (scripts/install-deps)"):
        finish("terminal: no tmux")
    cases = end_cases(program)
    with tempfile.TemporaryDirectory() as root:
        tmux = Tmux(root, PANE_COLUMNS, PANE_ROWS)
        try:
            with concurrent.futures.ThreadPoolExecutor(len(cases) + 1) as pool:
                status = pool.submit(status_row, program, tmux, root)
                runs = {case.name: pool.submit(run_case, program, tmux, root, case) for case in cases}
                for case in cases:
                    check_end(case, *runs[case.name].result())
                status.result()
        finally:
            tmux.close()
    finish(f"terminal: {len(cases)} ends and the status row")


if __name__ == "__main__":
    main()
