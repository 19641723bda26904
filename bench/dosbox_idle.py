#!/usr/bin/env python3
"""dosbox_idle.py — DOSBox's host CPU while the DOS door waits for a key, with and without HLT.

The door's idle call (INT 28h, then STI; HLT when no key and no byte waits) lets DOSBox skip
emulating a busy loop until the next interrupt. To see what the HLT saves, the same door is
built a second time from a copy of the sources in a temporary folder, with the HLT taken out
of that copy's WaitForInterrupt (STI alone); the repository's program is not touched.

Both doors run side by side in DOSBox 0.74 (cycles=fixed 20000, core=normal) with a caller on
the emulated modem (TCP on 127.0.0.1). When the first question has come the caller reads
DOSBox's user+system CPU time from /proc, keeps quiet for IDLE_SECONDS, reads it again and
answers N, and the door ends.

    bench/dosbox_idle.py DOS_BUILD [--smoke]
--smoke: the repository's door alone, a 1 s wait, and only a check that the figure came.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "dosbox"))
from dosboxrun import AT_FIRST_QUESTION, Caller, DosRun, check, door_sys  # noqa: E402

IDLE_SECONDS = 10
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
HALT_SOURCE = "platform/dos/dosservices.cpp"
HALT_ASM, NO_HALT_ASM = 'asm volatile("sti; hlt"', 'asm volatile("sti"'
SOURCE_DIRS = ["dos", "common", "console", "ansiscreen", "serial", "doorkit", "door", "tools", "platform", "tests/dos"]


def dosbox_cpu_seconds(drive):
    """User+system seconds of the DOSBox whose command line mounts `drive`."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
            if not args or os.path.basename(args[0]) != b"dosbox" or f"mount c {drive}".encode() not in args:
                continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime
        except OSError:
            continue
    return None


class IdleCaller(Caller):
    """At the first question: CPU time, a quiet wait, CPU time again; then the step's answer."""

    def __init__(self, run, seconds):
        super().__init__(run, [(AT_FIRST_QUESTION, b"N")], step_seconds=30, linger_seconds=0.2)
        self.seconds = seconds
        self.cpu = None

    def _read_until(self, sock, needle, deadline):
        found = super()._read_until(sock, needle, deadline)
        if found and needle == AT_FIRST_QUESTION:
            before, start = dosbox_cpu_seconds(self.run_.drive), time.monotonic()
            time.sleep(self.seconds)
            after, wall = dosbox_cpu_seconds(self.run_.drive), time.monotonic() - start
            if before is not None and after is not None:
                self.cpu = (after - before, wall)
        return found


def measure(build_dos, label, seconds, result):
    run = DosRun("idle-" + label.replace(" ", "-"), build_dos, cycles="fixed 20000", modem=True)
    try:
        run.program("PICKUP", "BOPSLATE")
        run.put("BBS/NODE1/DOOR.SYS", door_sys())
        caller = IdleCaller(run, seconds)
        caller.start()
        run.run(["SET vORTaLiX=C:\\BBS", "PICKUP /R", "BOPSLATE /N1"], timeout=seconds + 50)
        caller.join(10)
        check(caller.error is None, f"{label}: caller: {caller.error}")
        check(caller.cpu is not None, f"{label}: DOSBox's CPU time could not be read")
        result[label] = caller.cpu
    finally:
        run.cleanup()


def build_without_halt(out):
    """The DOS programs from a copy of the sources whose WaitForInterrupt does not halt."""
    copy = tempfile.mkdtemp(prefix="dosbench-nohalt-src-")
    try:
        for d in SOURCE_DIRS:
            shutil.copytree(os.path.join(root, d), os.path.join(copy, d))
        shutil.copy(os.path.join(root, "modules.txt"), copy)  # the build's list of modules
        path = os.path.join(copy, HALT_SOURCE)
        with open(path) as f:
            text = f.read()
        check(text.count(HALT_ASM) == 1, f"{HALT_SOURCE}: the STI; HLT statement was not found")
        with open(path, "w") as f:
            f.write(text.replace(HALT_ASM, NO_HALT_ASM))
        subprocess.run([os.path.join(copy, "dos", "build.sh"), out], check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(copy, ignore_errors=True)


def main():
    build_dos = sys.argv[1]
    if "--smoke" in sys.argv[2:]:
        result = {}
        measure(build_dos, "halt", 1, result)
        check("halt" in result, "the idle measurement failed")
        print("ok: DOSBox idle measurement ran")
        return
    nohalt = tempfile.mkdtemp(prefix="dosbench-nohalt-")
    try:
        build_without_halt(nohalt)
        result = {}
        threads = [threading.Thread(target=measure, args=(build_dos, "halt", IDLE_SECONDS, result)),
                   threading.Thread(target=measure, args=(nohalt, "no halt", IDLE_SECONDS, result))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        check(len(result) == 2, "a measurement failed (see above)")
        print("%-22s %10s %10s %8s" % ("idle call", "wait s", "CPU s", "CPU %"))
        for label in ("halt", "no halt"):
            cpu, wall = result[label]
            print("%-22s %10.2f %10.2f %7.1f%%" % ("INT 28h + " + ("STI; HLT" if label == "halt" else "STI only"),
                                                    wall, cpu, 100 * cpu / wall))
    finally:
        shutil.rmtree(nohalt, ignore_errors=True)


if __name__ == "__main__":
    main()
