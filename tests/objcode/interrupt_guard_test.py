#!/usr/bin/env python3
"""interrupt_guard_test.py — the object-code check against small fixtures compiled the way the
DOS build compiles (g++ -m16 -Os): a handler that counts up, and in each case one other
function that counts down, guarded or not. Shows that the check fails where a handler's
increment could be lost, and passes where it cannot.

Usage: interrupt_guard_test.py [CXX]
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interrupt_guard  # noqa: E402

FLAGS = ["-m16", "-march=i386", "-Os", "-mregparm=3", "-ffreestanding", "-fno-exceptions", "-fno-rtti",
         "-fno-pic", "-fno-pie", "-fno-asynchronous-unwind-tables", "-ffunction-sections", "-std=c++17"]

PRELUDE = """
#include <stdint.h>
void InterruptsOff();
void InterruptsOn();
void Elsewhere();
volatile uint16_t Count;
void Handler() { Count = Count + 1; }
"""

# (what the case shows, the reader's body, whether the check must pass)
CASES = [
    ("the decrement between InterruptsOff and InterruptsOn",
     "InterruptsOff(); Count = Count - 1; InterruptsOn();", True),
    ("the decrement with no guard (the handler's increment can be lost)",
     "Count = Count - 1;", False),
    ("the read taken before InterruptsOff, the write after it",
     "uint16_t c = Count; InterruptsOff(); Count = c - 1; InterruptsOn();", False),
    ("a call between the read and the write ends the guard (the callee may enable interrupts)",
     "InterruptsOff(); uint16_t c = Count; Elsewhere(); Count = c - 1; InterruptsOn();", False),
    ("the guard ended before the write",
     "InterruptsOff(); uint16_t c = Count; InterruptsOn(); Count = c - 1;", False),
    ("CLI and STI written in place, with a memory clobber",
     'asm volatile("cli" ::: "memory"); Count = Count - 1; asm volatile("sti" ::: "memory");', True),
    ("a plain store is no read-modify-write, beside a guarded decrement",
     "Count = 0; InterruptsOff(); Count = Count - 1; InterruptsOn();", True),
]


def verdict(cxx, folder, body):
    source = os.path.join(folder, "case.cpp")
    obj = os.path.join(folder, "case.o")
    with open(source, "w") as f:
        f.write(PRELUDE + "void Reader() { " + body + " }\n")
    subprocess.run([cxx, *FLAGS, "-c", source, "-o", obj], check=True)
    problems, guarded, unguarded = interrupt_guard.check(obj, "Handler")
    return not problems and guarded > 0, problems


def main():
    cxx = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("CXX", "g++")
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, body, must_pass in CASES:
            ok, problems = verdict(cxx, folder, body)
            if ok == must_pass:
                passed += 1
            else:
                failed += 1
                print(f"FAIL: {what}: the check {'passed' if ok else 'failed'}, expected the opposite")
                for p in problems:
                    print("   ", p)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
