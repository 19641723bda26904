#!/usr/bin/env python3
"""samples_test.py — the release's sample files work with the real Linux door: SAMPLE/DOOR.SYS
starts a remote call of its caller on COM1, and BOPSLATE.INI is read for its two colour lines
while the comments after them are ignored; a comment on a colour line gives the INI error.
The caller is a TCP peer on 127.0.0.1 that the door calls (PCSIM_COM1=connect:...).
Usage: samples_test.py SOURCE_ROOT BOPSLATE_PROGRAM"""
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "linux"))
from linuxrun import check, dos_text, finish, wall_lines, RECORD_BYTES  # noqa: E402

SEED_RECORDS = 4
TIMEOUT_SECONDS = 20


def source_lines(path):
    return open(path, "rb").read().decode("ascii").split("\n")[:-1]


def read_until(sock, stream, marker):
    while marker not in stream:
        chunk = sock.recv(4096)
        if not chunk:
            break
        stream += chunk
    return stream


def call(program, bbs, door, keys):
    """One call of the door, node 1: the caller waits for each marker and then sends its bytes,
    or hangs up there when they are None; returns (exit code, bytes the caller got, the text of
    the screen at the end)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(TIMEOUT_SECONDS)
    screen = os.path.join(door, "screen.dat")
    env = dict(os.environ, vORTaLiX=bbs, PCSIM_COM1=f"connect:127.0.0.1:{listener.getsockname()[1]}",
               PCSIM_HEADLESS="1", PCSIM_SCREEN=screen, PCSIM_CLOCK="10:15")
    door_process = subprocess.Popen([program, "/N1"], cwd=door, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stream = b""
    try:
        caller, _ = listener.accept()
        caller.settimeout(TIMEOUT_SECONDS)
        for marker, answer in keys:
            stream = read_until(caller, stream, marker)
            if marker not in stream or answer is None:
                break
            caller.sendall(answer)
        else:
            stream = read_until(caller, stream, b"\x00never")  # to the door's hang-up
        caller.close()
    except OSError as error:
        check(False, f"the caller: {error}")
    finally:
        listener.close()
    try:
        code = door_process.wait(TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        door_process.kill()
        code = door_process.wait()
        check(False, "the door did not end")
    cells = open(screen, "rb").read() if os.path.exists(screen) else b""
    text = bytes(cells[0:4000:2]).decode("cp437")
    return code, stream, text


def node(scratch, name):
    bbs, door = os.path.join(scratch, name, "BBS"), os.path.join(scratch, name, "DOOR")
    os.makedirs(os.path.join(bbs, "NODE1"))
    os.makedirs(door)
    return bbs, door


def main():
    root, program = sys.argv[1], os.path.abspath(sys.argv[2])
    door_sys = source_lines(os.path.join(root, "release", "SAMPLE", "DOOR.SYS"))
    ini = source_lines(os.path.join(root, "release", "BOPSLATE.INI"))
    with tempfile.TemporaryDirectory() as scratch:
        # The sample INI with other colours in its two lines, its comments left as they are.
        bbs, door = node(scratch, "colours")
        open(os.path.join(bbs, "NODE1", "DOOR.SYS"), "wb").write(dos_text(door_sys))
        open(os.path.join(door, "BOPSLATE.INI"), "wb").write(dos_text(["14", "3"] + ini[2:]))
        code, stream, _ = call(program, bbs, door, [(b"Wanna Add A Line?", b"y"), (b"Anonymous?", b"n"),
                                                    (b"Jane Caller", b"Hello from the sample\r")])
        check(code == 0, f"the call on SAMPLE/DOOR.SYS ended with exit code {code}")
        check(b"\x1b[0;1;33mWelcome to this wall!" in stream, "wall text not in colour 14 (line 1 of the INI)")
        check(b"\x1b[0;36mQUORViN" in stream, "names not in colour 3 (line 2 of the INI)")
        wall = os.path.join(door, "BOPSLATE.DAT")
        size = os.path.getsize(wall) if os.path.exists(wall) else 0
        check(size == (SEED_RECORDS + 1) * RECORD_BYTES, f"the wall holds {size} bytes after one added line")
        if size == (SEED_RECORDS + 1) * RECORD_BYTES:
            stored = wall_lines(wall)[-1]
            check(stored == ("Hello from the sample", "Jane Caller", "Jane Caller"), f"stored {stored}")
        rewritten = open(os.path.join(bbs, "NODE1", "DOOR.SYS"), "rb").read().decode("ascii").split("\r\n")[:-1]
        check(len(rewritten) == len(door_sys) and rewritten[18] == "45", f"DOOR.SYS line 19 now {rewritten[18:19]}")
        check(rewritten[:18] + rewritten[19:] == door_sys[:18] + door_sys[19:], "DOOR.SYS changed beyond line 19")

        # The sample INI as shipped: no INI error, the default colours.
        bbs, door = node(scratch, "shipped")
        open(os.path.join(bbs, "NODE1", "DOOR.SYS"), "wb").write(dos_text(door_sys))
        open(os.path.join(door, "BOPSLATE.INI"), "wb").write(dos_text(ini))
        code, stream, text = call(program, bbs, door, [(b"Wanna Add A Line?", None)])
        check(code == 0, f"the shipped INI: exit code {code}")
        check(b"Wanna Add A Line?" in stream and b"\x1b[0;32mQUORViN" in stream, "the shipped INI: no wall in colour 2")
        check("ERROR IN BOPSLATE.INI!" not in text, "the shipped INI gave the INI error")

        # A comment on a colour line is what the guide warns of: the INI error, no wall shown.
        bbs, door = node(scratch, "comment")
        open(os.path.join(bbs, "NODE1", "DOOR.SYS"), "wb").write(dos_text(door_sys))
        open(os.path.join(door, "BOPSLATE.INI"), "wb").write(dos_text(["7", "2 ; the names"] + ini[2:]))
        code, stream, text = call(program, bbs, door, [(b"Wanna Add A Line?", None)])
        check(code == 0, f"a comment on line 2: exit code {code}")
        check("ERROR IN BOPSLATE.INI!" in text, "a comment on line 2 did not give the INI error")
        check(b"Wanna Add A Line?" not in stream, "a comment on line 2: the caller still saw the wall")
    finish("samples: 3 calls")


main()
