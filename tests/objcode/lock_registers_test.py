#!/usr/bin/env python3
"""lock_registers_test.py — the lock-register check against small fixtures compiled and linked
the way the DOS build makes its programs (g++ -m16 -Os, -mregparm=3): the platform's INT 21h
call with the lock and unlock as they are built, and with each of the faults that DOSBox and the
simulated PC cannot see. Shows that the check fails on every one of them.

Usage: lock_registers_test.py [CXX]
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lock_registers  # noqa: E402

FLAGS = ["-m16", "-march=i386", "-Os", "-mregparm=3", "-ffreestanding", "-fno-exceptions", "-fno-rtti",
         "-fno-pic", "-fno-pie", "-fno-asynchronous-unwind-tables", "-ffunction-sections", "-std=c++17"]

PRELUDE = """
#include <stdint.h>
struct Registers { uint16_t ax, bx, cx, dx; };
__attribute__((noinline)) bool Int21(Registers& r, uint16_t si, uint16_t di) {
    bool carry;
    asm volatile("int $0x21" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                 : : "memory");
    return carry;
}
static uint16_t Hi(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
static uint16_t Lo(uint32_t v) { return static_cast<uint16_t>(v); }
"""

# The platform's lock call with BX, CX, DX and SI, DI and the unlock's AL filled in per case.
CALL = """
__attribute__((noinline)) static uint16_t LockCall(uint8_t al, uint16_t handle, uint32_t offset, uint32_t bytes) {
    Registers r{static_cast<uint16_t>(0x5C00 | al), %s};
    return Int21(r, %s) ? r.ax : 0;
}
uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t bytes) { return LockCall(0, handle, offset, bytes); }
uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t bytes) { return LockCall(%s, handle, offset, bytes); }
extern "C" void _start() { DosLockRegion(5, 0x40000000, 1); DosUnlockRegion(5, 0x40000000, 1); }
"""
# (what the case shows, BX CX DX, SI DI, the unlock's AL, whether the check must pass)
CASES = [
    ("as the platform builds them", "handle, Hi(offset), Lo(offset)", "Hi(bytes), Lo(bytes)", "1", True),
    ("the unlock sent as a second lock (AL=0)", "handle, Hi(offset), Lo(offset)", "Hi(bytes), Lo(bytes)", "0", False),
    ("the offset's halves swapped", "handle, Lo(offset), Hi(offset)", "Hi(bytes), Lo(bytes)", "1", False),
    ("offset and length swapped", "handle, Hi(bytes), Lo(bytes)", "Hi(offset), Lo(offset)", "1", False),
    ("the offset's high half lost (byte 0 locked)", "handle, 0, Lo(offset)", "Hi(bytes), Lo(bytes)", "1", False),
    ("the handle in DX", "0, Hi(offset), handle", "Hi(bytes), Lo(bytes)", "1", False),
]


def verdict(cxx, folder, registers, length, unlock_al):
    source = os.path.join(folder, "case.cpp")
    obj, elf = os.path.join(folder, "case.o"), os.path.join(folder, "case.elf")
    with open(source, "w") as f:
        f.write(PRELUDE + CALL % (registers, length, unlock_al))
    subprocess.run([cxx, *FLAGS, "-c", source, "-o", obj], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-e", "_start", "-Ttext", "0", "-o", elf, obj], check=True)
    problems = lock_registers.check(elf)
    return not problems, problems


def main():
    cxx = sys.argv[1] if len(sys.argv) > 1 else "g++"
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, registers, length, unlock_al, must_pass in CASES:
            ok, problems = verdict(cxx, folder, registers, length, unlock_al)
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
