#!/usr/bin/env python3
"""interrupt_guard.py — a check on the DOS build's object code: every read-modify-write of a
variable that an interrupt handler writes, made anywhere else in the object, lies between
InterruptsOff (or CLI) and InterruptsOn (or STI), so that the handler cannot run between the
read and the write and have its change overwritten.

Usage: interrupt_guard.py OBJECT HANDLER [OBJECT HANDLER ...]

Why the object code and not a test on the simulated PC: the simulated PC takes interrupts only
at its platform calls, so a load-change-store that the handler splits never happens there. On a
PC the handler may run between any two instructions, and where the compiler put the load and
the store relative to the interrupt-flag calls is a property of the build (a change to the
source, or an inline CLI without a memory clobber, can move them). So this reads what g++ -m16
made, with objdump.

The scan is linear within each function: a read of a shared variable opens a pending
read-modify-write, and a later write of it in the same function closes one, which must sit in
the same interrupts-off stretch as its read. A call to anything else ends the stretch (the
callee may enable interrupts). An instruction that changes memory in place (inc, add, ...) is
one step for an interrupt and needs no guard. Exit status 0 when every read-modify-write found
is guarded and at least one was found; 1 otherwise, with the places named.
"""
import os
import re
import subprocess
import sys

OFF_CALLS = {"InterruptsOff()"}
IN_PLACE = re.compile(r"^(inc|dec|add|sub|adc|sbb|and|or|xor|neg|not)[bwl]?$")
READ_ONLY = re.compile(r"^(cmp|test|push)[bwl]?$")


def split_operands(text):
    """AT&T operands, split at the commas outside parentheses."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += ch == "("
        depth -= ch == ")"
        current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def is_memory(operand):
    return not operand.startswith("%") and not operand.startswith("$")


def functions(path):
    """{function: [(offset, mnemonic, operands, [relocated symbols])]} from objdump."""
    dump = subprocess.run(["objdump", "-d", "-r", "-C", "-M", "i8086", "--no-show-raw-insn", path],
                          capture_output=True, text=True, check=True).stdout
    result, current = {}, None
    for line in dump.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if header:
            current = result.setdefault(header.group(1), [])
            continue
        reloc = re.match(r"^\s+[0-9a-f]+: R_386_\w+\t(.+)$", line)
        if reloc and current:
            current[-1][3].append(reloc.group(1).strip())
            continue
        insn = re.match(r"^\s+([0-9a-f]+):\t(\S+)\s*(.*)$", line)
        if insn and current is not None:
            operands = re.sub(r"\s*<.*>$", "", insn.group(3))
            current.append((int(insn.group(1), 16), insn.group(2), split_operands(operands), []))
    return result


def access(mnemonic, operands):
    """'read', 'write', 'in place' or None for the memory operand of an instruction."""
    if mnemonic.startswith("lea") or mnemonic.startswith("call") or mnemonic.startswith("j"):
        return None
    memory = [i for i, op in enumerate(operands) if is_memory(op)]
    if not memory:
        return None
    if READ_ONLY.match(mnemonic):
        return "read"
    destination = memory[-1] == len(operands) - 1
    if not destination:
        return "read"
    return "in place" if IN_PLACE.match(mnemonic) else "write"


def check(path, handler):
    if not os.path.exists(path):
        return [f"{path}: not there (the DOS build makes it: scripts/build)"], 0, 0
    funcs = functions(path)
    names = [f for f in funcs if f == handler or f.startswith(handler + "(")]
    if not names:
        return [f"{path}: no function {handler}"], 0, 0
    shared = set()
    for _, mnemonic, operands, symbols in funcs[names[0]]:
        if access(mnemonic, operands) in ("write", "in place"):
            shared.update(s for s in symbols if not s.endswith(")"))
    problems, guarded, unguarded = [], 0, 0
    for name, body in funcs.items():
        if name in names:
            continue
        off, stretch = False, 0
        pending = {}  # symbol -> (offset of the read, stretch it was in, or None)
        for offset, mnemonic, operands, symbols in body:
            is_call = mnemonic.startswith("call") or (mnemonic.startswith("jmp") and bool(symbols))
            if mnemonic == "cli" or (is_call and set(symbols) & OFF_CALLS):
                if not off:
                    stretch += 1
                off = True
                continue
            if mnemonic in ("sti", "hlt") or is_call or mnemonic.startswith("ret") or mnemonic.startswith("iret"):
                off = False  # InterruptsOn, or a callee that may turn them on
                continue
            kind = access(mnemonic, operands)
            for symbol in set(symbols) & shared:
                if kind == "read":
                    pending[symbol] = (offset, stretch if off else None)
                elif kind == "write" and symbol in pending:
                    read_at, read_stretch = pending.pop(symbol)
                    if off and read_stretch == stretch:
                        guarded += 1
                    else:
                        unguarded += 1
                        problems.append(f"{path}: {name}: {symbol} read at {read_at:#x} and written at "
                                        f"{offset:#x} with interrupts on between: {handler} may run "
                                        f"there and its change is lost")
    if not shared:
        problems.append(f"{path}: {handler} writes no variable of its own: nothing to check")
    return problems, guarded, unguarded


def main(argv):
    if len(argv) < 3 or len(argv) % 2 == 0:
        print(__doc__.strip().splitlines()[0])
        print("usage: interrupt_guard.py OBJECT HANDLER [OBJECT HANDLER ...]")
        return 2
    failed, total = False, 0
    for path, handler in zip(argv[1::2], argv[2::2]):
        problems, guarded, unguarded = check(path, handler)
        total += guarded + unguarded
        for p in problems:
            print(p)
        failed = failed or bool(problems)
        print(f"{path}: {guarded} guarded read-modify-write(s) of what {handler} writes")
    if total == 0:
        print("no read-modify-write of a shared variable found: the check saw nothing to check")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
