#!/usr/bin/env python3
"""options_test.py — the three Linux programs' usual options and their plain words, as a table:
--help and --version on standard output with exit 0 (no BBS, no wall needed, nothing made);
/? as the usage screen on the PC screen, exit 0; a COM port that the drop file names with no
PCSIM_COMn setting: one line on standard error naming the setting, then the door goes on (no
carrier: it ends with 0); a setting that cannot be used: exit 1 and its message; the tools
with keys that end; failures the door goes on from, said on standard error.
Usage: options_test.py HOST_BUILD_DIR"""
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import check, dos_text, finish, screen_rows, version, STEP_SECONDS  # noqa: E402

build = os.path.abspath(sys.argv[1])
VERSION = version()
TITLES = {"bopslate": "the graffiti wall door", "sniprow": "removes one line from the wall",
          "anonview": "who wrote the anonymous lines"}


def door_sys(port):
    lines = [f"field {n}" for n in range(1, 53)]
    lines[0], lines[4], lines[9], lines[18], lines[40] = port, "38400", "Pat", "30", "15 7 8"
    return dos_text(lines)


def run(folder, program, args, env=None, keys=None):
    screen = os.path.join(folder, "screen.dat")
    if os.path.exists(screen):
        os.remove(screen)
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PCSIM_HEADLESS": "1", "PCSIM_SCREEN": screen}
    environment.update(env or {})
    result = subprocess.run([os.path.join(build, program), *args], cwd=folder, env=environment,
                            input=keys, capture_output=True, timeout=STEP_SECONDS)
    return result.returncode, result.stdout.decode(), result.stderr.decode(), screen_rows(screen)


def wall_bytes(lines):
    """BOPSLATE.DAT of (text, shown name, author) records."""
    def field(text, room):
        data = text.encode("cp437")[:room]
        return bytes([len(data)]) + data + bytes(room - len(data))
    return b"".join(field(t, 59) + field(s, 15) + field(a, 40) for t, s, a in lines)


def seeded_wall(count):
    return [(f"line {n}", f"Name {n}", f"Author {n}") for n in range(1, count + 1)]


def no_far_side_line(port):
    return (f"bopslate: COM{port} has no far side: set PCSIM_COM{port}=stdio (or telnet:PORT, listen:PORT, "
            f"connect:HOST:PORT, fd:N, a tty device path; bopslate --help lists them)\n")


with tempfile.TemporaryDirectory() as scratch:
    for program, title in TITLES.items():
        folder = tempfile.mkdtemp(dir=scratch)
        code, out, err, _ = run(folder, program, ["--help"])
        lines = out.splitlines()
        check(code == 0 and err == "", f"{program} --help: exit {code}, stderr {err!r}")
        check(lines[:1] == [f"{program} {VERSION} - {title}"], f"{program} --help starts {lines[:2]}")
        check(len(lines) > 1 and lines[1].startswith(f"Usage: {program}"), f"{program} --help: no usage line")
        for word in ("Exit codes:", "  /?", "--version", "PCSIM_COM1", "PCSIM_SCREEN", "exit code: a setting"):
            check(word in out, f"{program} --help does not mention {word!r}")
        check(all(len(line) <= 79 for line in lines), f"{program} --help has lines wider than 79 columns")

        code, out, err, _ = run(folder, program, ["/N1", "--version"])
        check((code, out, err) == (0, f"{program} {VERSION}\n", ""), f"{program} --version: {code} {out!r} {err!r}")

        code, out, err, rows = run(folder, program, ["/?"])
        check(code == 0 and rows[:1] == [f"{program.upper()} {VERSION} - {title}"], f"{program} /?: {code} {rows[:2]}")
        check(os.listdir(folder) == ["screen.dat"], f"{program}: the options made files: {os.listdir(folder)}")

    # The door's COM ports with no setting, and one that cannot be used.
    cases = [  # what, first line of DOOR.SYS, settings, exit code, stderr before the call's end line
        ("COM1 with no setting", "COM1:", {}, 0, no_far_side_line(1)),
        ("COM2 while only COM1 is set", "COM2:", {"PCSIM_COM1": "stdio"}, 0, no_far_side_line(2)),
        ("COM4 with no setting", "COM4:", {"PCSIM_COM2": "stdio"}, 0, no_far_side_line(4)),
        ("a local call", "COM0:", {}, 0, ""),
        ("a setting that cannot be used", "COM1:", {"PCSIM_COM1": "serial"}, 1, None),
        ("a clock that is no time", "COM0:", {"PCSIM_CLOCK": "25:00"}, 1, "PCSIM_CLOCK=25:00: not a time of day HH:MM\n"),
    ]
    for what, port, settings, want_code, want_err in cases:
        folder = tempfile.mkdtemp(dir=scratch)
        os.makedirs(os.path.join(folder, "bbs", "node1"))
        open(os.path.join(folder, "bbs", "node1", "door.sys"), "wb").write(door_sys(port))
        code, out, err, _ = run(folder, "bopslate", ["/N1"], dict(settings, vORTaLiX=os.path.join(folder, "bbs")), b"n")
        check(code == want_code, f"{what}: exit code {code}, not {want_code}; {err!r}")
        if want_err is None:
            check(err.count("\n") == 1 and "PCSIM line" in err and "serial" in err, f"{what}: stderr {err!r}")
        elif want_code == 0:  # then the door's one line about how the call ended
            lines = err.splitlines(True)
            check(lines[:-1] == ([want_err] if want_err else []) and lines[-1].startswith("bopslate: node 1, Pat: "),
                  f"{what}: stderr {err!r}, not {want_err!r} and the end line")
        else:
            check(err == want_err, f"{what}: stderr {err!r}, not {want_err!r}")
    # The tools with their keys from a pipe or file that ends (a cron job, input from /dev/null):
    # the end of the keys is a key that says no (SNIPROW) or goes on (ANONVIEW); each ends by
    # itself with exit 0 and leaves its screen on standard output.
    anonymous = [(f"secret {n}", "Anonymous!", f"author {n}") for n in range(1, 13)]
    cases = [  # what, program, arguments, keys, wall, exit code, words on the screen, wall afterwards
        ("SNIPROW, no keys at all", "sniprow", ["2"], b"", seeded_wall(4), 0, "Line not deleted!", seeded_wall(4)),
        ("SNIPROW, y and the end", "sniprow", ["2"], b"y", seeded_wall(4), 0, "Line deleted!",
         seeded_wall(4)[:1] + seeded_wall(4)[2:]),
        ("ANONVIEW past its pause, no keys", "anonview", [], b"", anonymous, 0, "Found 12 anonymous statement(s)!",
         anonymous),
    ]
    for what, program, args, keys, wall, want_code, want_words, want_wall in cases:
        folder = tempfile.mkdtemp(dir=scratch)
        open(os.path.join(folder, "BOPSLATE.DAT"), "wb").write(wall_bytes(wall))
        code, out, err, rows = run(folder, program, args, keys=keys)
        check(code == want_code, f"{what}: exit code {code}, not {want_code}; {err!r}")
        check(err == "", f"{what}: stderr {err!r}")
        check(want_words in out, f"{what}: standard output lacks {want_words!r}: {out[-400:]!r}")
        check(any(want_words in row for row in rows), f"{what}: the screen lacks {want_words!r}")
        check(open(os.path.join(folder, "BOPSLATE.DAT"), "rb").read() == wall_bytes(want_wall), f"{what}: the wall")
    # Failures the door goes on from: each said once on standard error, the call's own end after
    # them, the line stored and the exit code the call's own.
    def few_handles():
        resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))  # standard input, output, error and one

    drop_not_rewritten = "bopslate: DOOR.SYS not rewritten, the minutes left not in it: {bbs}/NODE1/door.sys"
    cases = [  # what, arguments, spoil(folder), limit, the lines said before the call's end
        ("a log that is a folder", ["/L:logs"], lambda f: os.makedirs(os.path.join(f, "logs")), None,
         ["bopslate: call log not written: logs (DOS error 5)"]),
        ("a log in a folder that is not there", ["/L:nowhere/x.log"], lambda f: None, None,
         ["bopslate: call log not written: nowhere/x.log (DOS error 3)"]),
        ("/dev/full", ["/L:/dev/full"], lambda f: None, None, ["bopslate: call log not written: /dev/full (DOS error 5)"]),
        ("the wall as the log", ["/L:BOPSLATE.DAT"], lambda f: None, None,
         ["bopslate: call log refused, the wall's or a drop file's name: BOPSLATE.DAT"]),
        ("a read-only DOOR.SYS", [], lambda f: os.chmod(os.path.join(f, "bbs", "node1", "door.sys"), 0o444), None,
         [drop_not_rewritten.replace("door.sys", "DOOR.SYS")]),
        ("one handle free", ["/L"], lambda f: None, few_handles,
         ["bopslate: call log not written: BOPSLATE.LOG (DOS error 4)", drop_not_rewritten.replace("door.sys", "DOOR.SYS")]),
    ]
    for what, args, spoil, limit, want in cases:
        folder = tempfile.mkdtemp(dir=scratch)
        os.makedirs(os.path.join(folder, "bbs", "node1"))
        open(os.path.join(folder, "bbs", "node1", "door.sys"), "wb").write(door_sys("COM0:"))
        spoil(folder)
        bbs = os.path.join(folder, "bbs")
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PCSIM_HEADLESS": "1", "vORTaLiX": bbs}
        result = subprocess.run([os.path.join(build, "bopslate"), "/N1", *args], cwd=folder, env=environment,
                                input=b"ynstored\r", capture_output=True, timeout=STEP_SECONDS, preexec_fn=limit)
        lines = result.stderr.decode().splitlines()
        want = [w.format(bbs=bbs) for w in want]
        check(result.returncode == 0, f"{what}: exit code {result.returncode}")
        check(lines == want + ["bopslate: node 1, Pat: added a line (named)"], f"{what}: stderr {lines}, not {want}")
        check(b"stored" in open(os.path.join(folder, "BOPSLATE.DAT"), "rb").read(), f"{what}: the line was not stored")
        check(b"\r\n" + b"stored" not in open(os.path.join(folder, "BOPSLATE.DAT"), "rb").read(), f"{what}: a log line in the wall")
finish(f"options: --help, --version, /? on three programs, the door's unjoined ports, keys that end, version {VERSION}")
