#!/usr/bin/env python3
"""ssh_test.py — the public wall over SSH as a sysop sets it up: Debian's sshd on a free port of
127.0.0.1 with a configuration, host key and PID file of its own in a temporary folder, the
release's sshd block (linux/ssh/bopslate.conf; only the account, the paths and, for this test,
keys instead of an empty password changed), and the real ssh client on a pty. A caller on a
UTF-8 terminal (TERM xterm-256color, LANG sent) stores a line with accents, stored right in
CP437, with "Guest" as the name (and the login name with --login-name); the wall's log names
the address from SSH_CONNECTION. sshd is started and ended by its PID.
Usage: ssh_test.py SOURCE_ROOT BOPSLATE_PROGRAM"""
import atexit
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import PtyProgram, check, finish, free_port, stop, substituted, wait_listening, wall_lines  # noqa: E402

SSHD = "/usr/sbin/sshd"  # sshd re-executes itself and wants its absolute path
SEED_LINES = 4
root, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shipped = open(os.path.join(root, "release", "linux", "ssh", "bopslate.conf")).read()
# ForceCommand's line is split at spaces, as an installed /usr/local/bin is.
links = tempfile.mkdtemp(prefix="bopslate-bin-")
atexit.register(shutil.rmtree, links, True)
wrapper = os.path.join(links, "bopslate-guest")
os.symlink(os.path.join(root, "release", "linux", "bopslate-guest"), wrapper)
os.symlink(program, os.path.join(links, "bopslate"))
login = pwd.getpwuid(os.getuid()).pw_name


def start_sshd(folder, door, more):
    """sshd in the foreground (-D), logging to its standard error (-e), on a free port."""
    host_key = os.path.join(folder, "host_key")
    client_key = os.path.join(folder, "client_key")
    for key in (host_key, client_key):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True, timeout=30)
    shutil.copy(client_key + ".pub", os.path.join(folder, "authorized_keys"))
    port = free_port()
    block = substituted(shipped, [
        (r"^Match User wall$", f"Match User {login}"),
        (r"^(\s*ForceCommand\s+)\S+ (.*)--door \S+(.*)$", rf"\g<1>{wrapper} \g<2>--door {door}\g<3> {more}"),
        (r"^(\s*AuthenticationMethods\s+)none$", r"\g<1>publickey"),  # the guide's way with keys
    ])
    config = os.path.join(folder, "sshd_config")
    open(config, "w").write("\n".join([
        f"Port {port}", "ListenAddress 127.0.0.1", f"HostKey {host_key}", f"PidFile {os.path.join(folder, 'sshd.pid')}",
        f"AuthorizedKeysFile {os.path.join(folder, 'authorized_keys')}", "StrictModes no", "UsePAM no",
        "PermitRootLogin prohibit-password", "KbdInteractiveAuthentication no", "LogLevel ERROR", "", block]))
    if os.getuid() == 0:
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation wants it, as its service makes it
    sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return sshd, port, client_key


def ssh_caller(port, client_key, name):
    argv = ["ssh", "-F", "/dev/null", "-t", "-p", str(port), "-i", client_key, "-o", "BatchMode=yes",
            "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "ConnectTimeout=10",
            "-o", "SendEnv=LANG", "-o", "LogLevel=ERROR", f"{login}@127.0.0.1"]
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    env.pop("LC_ALL", None)
    env.pop("LC_CTYPE", None)
    return PtyProgram(argv, name, env)


def accents(folder, more, name):
    door = os.path.join(folder, "door")
    os.makedirs(door)
    sshd, port, client_key = start_sshd(folder, door, more)
    try:
        if not check(wait_listening(port), f"sshd never listened: {sshd.stderr.read1(2000) if sshd.poll() is not None else ''}"):
            return
        caller = ssh_caller(port, client_key, f"ssh caller ({more or 'Guest'})")
        if caller.expect(b"Wanna Add A Line?"):
            check("ü".encode("utf-8") not in caller.received, "the wall came before any typing in UTF-8?")
            caller.send(b"y")
            caller.expect(b"Wanna be Anonymous?")
            caller.send(b"n")
            time.sleep(0.2)
            for ch in "Grüße, à bientôt":
                caller.send(ch.encode("utf-8"))
                time.sleep(0.03)
            caller.expect("bientôt".encode("utf-8"))  # the door's echo, in the caller's UTF-8
            caller.send(b"\r")
        caller.until_closed()
        caller.end()
        lines = wall_lines(os.path.join(door, "BOPSLATE.DAT"))
        check(lines[SEED_LINES:] == [("Grüße, à bientôt", name, name)], f"ssh ({more}): the wall {lines[SEED_LINES:]}")
        stored = open(os.path.join(door, "BOPSLATE.DAT"), "rb").read()
        check(b"Gr\x81\xe1e, \x85 bient\x93t" in stored, "ssh: the accents are not stored in CP437")
        log = open(os.path.join(door, "GUEST.LOG"), encoding="utf-8").read().splitlines() if \
            os.path.exists(os.path.join(door, "GUEST.LOG")) else []
        check(len(log) == 1 and log[0].split(" | ")[1:] == ["127.0.0.1", "node 1", name, "added a line (named)"],
              f"ssh ({more}): the wall's log {log}")
    finally:
        stop(sshd)


with tempfile.TemporaryDirectory() as scratch:
    for tool in (SSHD, "ssh", "ssh-keygen"):
        check(shutil.which(tool), f"{tool} is not installed (scripts/install-deps: openssh-server)")
    if all(shutil.which(tool) for tool in (SSHD, "ssh", "ssh-keygen")):
        for index, (more, name) in enumerate([("", "Guest"), ("--login-name", login)]):
            folder = os.path.join(scratch, f"run{index}")
            os.makedirs(folder)
            accents(folder, more, name)
finish("ssh: sshd with the release's block, a UTF-8 caller's accents stored in CP437, the name, the log")
