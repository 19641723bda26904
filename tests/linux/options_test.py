#!/usr/bin/env python3
"""options_test.py — the three Linux programs' usual options and their plain words, as a table:
--help and --version on standard output with exit 0 (no BBS, no wall needed, nothing made);
/? as the usage screen on the PC screen, exit 0; a COM port that the drop file names with no
PCSIM_COMn setting: one line on standard error naming the setting, then the door goes on (no
carrier: it ends with 0); a setting that cannot be used: exit 1 and its message.
Usage: options_test.py HOST_BUILD_DIR"""
import os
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
finish(f"options: --help, --version, /? on three programs, the door's unjoined ports, version {VERSION}")
