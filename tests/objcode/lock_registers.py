#!/usr/bin/env python3
"""lock_registers.py — a check on the DOS build's object code: the region lock and unlock reach
INT 21h as DOS reads them: AX=5C00h (lock) or 5C01h (unlock), BX the handle, CX:DX the offset,
SI:DI the length.

Usage: lock_registers.py PROGRAM.elf [PROGRAM.elf ...]

Why the object code: DOSBox answers 1 to every lock call and the simulated PC takes the
platform's arguments, not registers, so a lock sent as an unlock, or an offset in the wrong
halves, passes every run. Under SHARE it would lock the wrong bytes (byte 0, where every reader
reads) or never give the lock back.

Each of DosLockRegion and DosUnlockRegion is run on a tiny model of the 386 from its first
instruction to the INT 21h, through the calls it makes on the way (straight-line code only:
moves, shifts, masks, pushes and pops, the stack), with a handle, an offset and a length
whose 16-bit halves all differ; the registers at the INT must be those halves in their places.
Exit status 0 when both functions pass in every program; 1 otherwise, with what was found.
"""
import re
import subprocess
import sys

from interrupt_guard import split_operands  # AT&T operands split at the outer commas

HANDLE, OFFSET, LENGTH = 0x0A0B, 0x11223344, 0x55667788
WANT = {"DosLockRegion": 0x5C00, "DosUnlockRegion": 0x5C01}
REGS32 = ["eax", "ebx", "ecx", "edx", "esi", "edi", "ebp", "esp"]
MASK = {1: 0xFF, 2: 0xFFFF, 4: 0xFFFFFFFF}
KNOWN = {"mov", "lea", "shr", "shl", "sar", "and", "or", "xor", "add", "sub", "test", "cmp", "nop", "push", "pop"}


def functions(path):
    """{demangled name with its arguments: [(address, mnemonic, operands, call target or None)]}."""
    dump = subprocess.run(["objdump", "-d", "-C", "-M", "i8086", "--no-show-raw-insn", path],
                          capture_output=True, text=True, check=True).stdout
    result, current = {}, None
    for line in dump.splitlines():
        header = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if header:
            current = result.setdefault(header.group(2), [])
            continue
        insn = re.match(r"^\s+([0-9a-f]+):\t(\S+)\s*(.*)$", line)
        if insn and current is not None:
            text = insn.group(3)
            target = re.search(r"<(.+?)(\+0x[0-9a-f]+)?>$", text)
            operands = re.sub(r"\s*<.*>$", "", text)
            current.append((int(insn.group(1), 16), insn.group(2), split_operands(operands),
                            target.group(1) if target and insn.group(2).startswith("call") else None))
    return result



class Machine:
    """The registers and a byte-addressed stack; just enough of the 386 for a call's set-up."""

    def __init__(self):
        self.regs = dict.fromkeys(REGS32, 0)
        self.regs["esp"] = 0x8000
        self.memory = {}

    @staticmethod
    def register(name):
        """(32-bit register, size, shift) for %eax, %ax, %al, %ah, %si, ..."""
        name = name.lstrip("%")
        if name in REGS32:
            return name, 4, 0
        if len(name) == 2 and name[1] in "lh" and name[0] in "abcd":
            return "e" + name[0] + "x", 1, 8 if name[1] == "h" else 0
        if "e" + name in REGS32:
            return "e" + name, 2, 0
        raise ValueError(f"register {name}")

    def address(self, operand):
        m = re.match(r"^(-?0x[0-9a-f]+|-?\d+)?\((%\w+)\)$", operand)
        if not m:
            raise ValueError(f"memory operand {operand}")
        base = self.regs[self.register(m.group(2))[0]]
        return (base + (int(m.group(1), 0) if m.group(1) else 0)) & 0xFFFFFFFF

    def read(self, operand, size):
        if operand.startswith("$"):
            return int(operand[1:], 0) & MASK[size]
        if operand.startswith("%"):
            reg, _, shift = self.register(operand)
            return (self.regs[reg] >> shift) & MASK[size]
        at = self.address(operand)
        return sum(self.memory.get(at + i, 0) << (8 * i) for i in range(size))

    def write(self, operand, size, value):
        value &= MASK[size]
        if operand.startswith("%"):
            reg, _, shift = self.register(operand)
            keep = self.regs[reg] & ~(MASK[size] << shift) & 0xFFFFFFFF
            self.regs[reg] = keep | (value << shift)
            return
        at = self.address(operand)
        for i in range(size):
            self.memory[at + i] = (value >> (8 * i)) & 0xFF

    def push(self, value):
        self.regs["esp"] -= 4
        self.write("(%esp)", 4, value)

    def pop(self):
        value = self.read("(%esp)", 4)
        self.regs["esp"] += 4
        return value


def operand_size(mnemonic, operands):
    for op in operands:
        if op.startswith("%"):
            return Machine.register(op)[1]
    suffix = mnemonic[-1]
    return {"b": 1, "w": 2, "l": 4}.get(suffix, 4)


def run_to_int21(funcs, name, machine, depth=0):
    """Runs `name` until INT 21h; True when it got there, raising on what the model lacks."""
    for address, mnemonic, ops, target in funcs[name]:
        base = mnemonic if mnemonic in KNOWN else mnemonic[:-1]  # movw -> mov, subl -> sub
        if mnemonic == "int":
            if ops == ["$0x21"]:
                return True
            raise ValueError(f"{name}: INT {ops} on the way")
        if mnemonic.startswith("call"):
            if target is None or target not in funcs or depth > 4:
                raise ValueError(f"{name}: a call the model cannot follow at {address:#x}")
            machine.push(address)
            if run_to_int21(funcs, target, machine, depth + 1):
                return True
            continue
        if mnemonic.startswith("ret"):
            machine.pop()
            return False
        if mnemonic.startswith("movz"):  # movzwl, movzbl, movzbw
            source = {"b": 1, "w": 2}[mnemonic[4]]
            machine.write(ops[1], operand_size("", [ops[1]]), machine.read(ops[0], source))
            continue
        if base in ("push", "pop"):
            if base == "push":
                machine.push(machine.read(ops[0], 4))
            else:
                machine.write(ops[0], 4, machine.pop())
            continue
        size = operand_size(mnemonic, ops)
        if base == "mov":
            machine.write(ops[1], size, machine.read(ops[0], size))
        elif base == "lea":
            machine.write(ops[1], size, machine.address(ops[0]))
        elif base in ("shr", "shl", "sar") and len(ops) == 2:
            value, count = machine.read(ops[1], size), machine.read(ops[0], 1)
            value = value >> count if base != "shl" else value << count
            machine.write(ops[1], size, value)
        elif base in ("and", "or", "xor", "add", "sub"):
            a, b = machine.read(ops[1], size), machine.read(ops[0], size)
            value = {"and": a & b, "or": a | b, "xor": a ^ b, "add": a + b, "sub": a - b}[base]
            machine.write(ops[1], size, value)
        elif base in ("test", "cmp", "nop"):
            continue
        else:
            raise ValueError(f"{name}: {mnemonic} {','.join(ops)} at {address:#x} is past the model")
    return False


def check(path):
    problems = []
    funcs = functions(path)
    for short, ax in WANT.items():
        names = [f for f in funcs if f.split("(")[0] == short]
        if len(names) != 1:
            problems.append(f"{path}: {len(names)} functions {short}")
            continue
        name = names[0]
        machine = Machine()
        # -mregparm=3: the handle, the offset and the length come in EAX, EDX and ECX.
        machine.regs.update(eax=HANDLE, edx=OFFSET, ecx=LENGTH)
        machine.push(0)  # the caller's return address
        try:
            reached = run_to_int21(funcs, name, machine)
        except ValueError as error:
            problems.append(f"{path}: {error}")
            continue
        if not reached:
            problems.append(f"{path}: {name} returns without INT 21h")
            continue
        got = {r: machine.read("%" + r, 2) for r in ("ax", "bx", "cx", "dx", "si", "di")}
        want = {"ax": ax, "bx": HANDLE, "cx": OFFSET >> 16, "dx": OFFSET & 0xFFFF,
                "si": LENGTH >> 16, "di": LENGTH & 0xFFFF}
        wrong = [f"{r.upper()}={got[r]:04X}h (want {want[r]:04X}h)" for r in want if got[r] != want[r]]
        if wrong:
            problems.append(f"{path}: {name} reaches INT 21h with " + ", ".join(wrong))
    return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[0])
        print("usage: lock_registers.py PROGRAM.elf [PROGRAM.elf ...]")
        return 2
    problems = [p for path in argv[1:] for p in check(path)]
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print(f"ok: lock and unlock reach INT 21h with AX, BX, CX:DX and SI:DI right in {len(argv) - 1} programs")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
