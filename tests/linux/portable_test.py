#!/usr/bin/env python3
"""portable_test.py — the Linux programs need nothing of the machine they were built on: each is
a static ELF for its machine (no interpreter, no shared library, no versioned C library symbol:
the oldest glibc is none at all), its Linux ABI note names the kernel the guide names, and it runs
in a root that holds nothing but itself (a chroot, where this check may make one; else in a
scratch folder): --version, and a local call that declines to add a line.
Usage: portable_test.py BUILD_DIR GUIDE MACHINE [LAUNCHER...]
  MACHINE is x86_64, aarch64 or armhf; LAUNCHER runs a program of another machine (qemu-user)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linuxrun import check, dos_text, finish, STEP_SECONDS  # noqa: E402

ELF_MACHINES = {"x86_64": "Advanced Micro Devices X86-64", "aarch64": "AArch64", "armhf": "ARM"}
PROGRAMS = ["bopslate", "sniprow", "anonview", "bopslate-export"]
build, guide_path, machine = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
launcher = sys.argv[4:]


def readelf(option, path):
    return subprocess.run(["readelf", option, "-W", path], capture_output=True, text=True).stdout


KERNEL_PHRASES = {  # how the guide names the oldest Linux for each machine
    "x86_64": r"Linux (\d+\.\d+) or later", "armhf": r"Linux (\d+\.\d+) or later",
    "aarch64": r"(\d+\.\d+) or later on 64-bit ARM"}


def guide_kernel():
    """The oldest Linux the guide names for the programs of this machine."""
    text = " ".join(open(guide_path, encoding="ascii").read().split())
    check("linked statically" in text, "the guide does not say that the Linux programs are linked statically")
    found = re.search(KERNEL_PHRASES[machine], text)
    check(found, f"the guide names no oldest Linux kernel for {machine} ({KERNEL_PHRASES[machine]!r})")
    return found.group(1) if found else "?"


def static_problems(path):
    problems = []
    header = readelf("-h", path)
    if ELF_MACHINES[machine] not in header:
        problems.append(f"is not an ELF program for {machine}: {re.findall(r'Machine:.*', header)}")
    if "INTERP" in readelf("-l", path):
        problems.append("asks for a program interpreter (it is linked dynamically)")
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", readelf("-d", path))
    if needed:
        problems.append(f"needs the shared libraries {needed}")
    versions = sorted(set(re.findall(r"(GLIBC_[0-9.]+|GLIBCXX_[0-9.]+|GCC_[0-9.]+)", readelf("-V", path))))
    if versions:
        problems.append(f"needs these library versions: {versions}")
    return problems


def abi_kernel(path):
    found = re.search(r"OS: Linux, ABI: (\d+\.\d+)", readelf("-n", path))
    return found.group(1) if found else None


def door_sys():
    lines = [f"field {n}" for n in range(1, 53)]
    lines[0], lines[4], lines[9], lines[18], lines[40] = "COM0:", "38400", "Pat", "30", "15 7 8"
    return dos_text(lines)


def may_chroot():
    """Whether this check may make a root of its own (chroot fails with 125 where it may not)."""
    if os.geteuid() != 0 or launcher or not shutil.which("chroot"):
        return False
    with tempfile.TemporaryDirectory() as root:
        return subprocess.run(["chroot", root, "/nothing"], capture_output=True).returncode != 125


def run_bare(program, args, keys=b""):
    """The program alone in an empty root: (exit code, stdout, stderr)."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "bbs", "node1"))
        open(os.path.join(root, "bbs", "node1", "DOOR.SYS"), "wb").write(door_sys())
        shutil.copy(os.path.join(build, program), root)
        env = {"PCSIM_HEADLESS": "1", "vORTaLiX": "/bbs"}
        if chrooted:
            command, cwd = [shutil.which("chroot"), root, f"/{program}", *args], "/"
        else:
            env["vORTaLiX"] = os.path.join(root, "bbs")
            command, cwd = [*launcher, os.path.join(root, program), *args], root
        result = subprocess.run(command, cwd=cwd, env=env, input=keys, capture_output=True, timeout=STEP_SECONDS * 3)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


chrooted = may_chroot()
kernel = guide_kernel()
for program in PROGRAMS:
    path = os.path.join(build, program)
    if not check(os.path.isfile(path), f"{path} is not built"):
        continue
    for problem in static_problems(path):
        check(False, f"{machine} {program} {problem}")
    found = abi_kernel(path)
    check(found == kernel, f"{machine} {program}: its ABI note asks for Linux {found}, the guide says {kernel}")
    code, out, err = run_bare(program, ["--version"])
    check(code == 0 and out.startswith(f"{program} "), f"{machine} {program} --version alone: {code} {out!r} {err!r}")

code, out, err = run_bare("bopslate", ["/N1"], b"n")
check(code == 0 and "declined" in err, f"{machine} bopslate, a local call alone: {code} {err!r}")
finish(f"portable: {machine}, {len(PROGRAMS)} programs static, run {'in a chroot' if chrooted else 'alone'}")
