#!/usr/bin/env python3
"""The DOS platform against DOS itself: command tail, environment, file calls and their error
numbers, the heap, vectors and the interrupt entry, probes, 64-bit division, far moves, waits,
the exit chain's order and the vector restored at exit (PLATCHK run twice)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, exit_code_ladder, fail  # noqa: E402

EXPECTED = [  # (name, value) in report order; a list since "arg" repeats
    ("constructor", str(0x1234)),
    ("argc", "3"), ("arg", "one"), ("arg", "two"), ("arg", "Three"),  # spaces and a tab split
    ("arg9.length", "0"), ("arg1.cut", "2"), ("arg1.cuttext", "on"),
    ("open.missing", "2"), ("open.nopath", "3"), ("close.bad", "6"),
    ("create", "0"), ("write", "0"), ("written", "10"), ("seek", "0"), ("at", "4"),
    ("truncate", "0"), ("seek.end", "0"), ("size", "4"), ("seek.back", "0"), ("at.back", "1"),
    ("close", "0"), ("exists.error", "0"), ("exists", "1"), ("exists.name", "T.DAT"), ("exists.lower", "1"), ("exists.missing.error", "0"), ("exists.missing", "0"),
    ("open.read", "0"), ("read", "0"), ("read.got", "4"), ("read.text", "0123"), ("write.readonly", "5"),
    ("argc.after", "3"),  # the file search did not overwrite the command tail
    # DOSBox 0.74 is DOS without SHARE: sharing modes are taken and ignored (even an invalid
    # one), and the region lock answers 1 (invalid function) to lock and unlock alike, so the
    # programs go on without the lock here, as they must on any DOS without SHARE.
    ("share.create", "0"), ("share.open", "0"), ("share.second", "0"),
    ("lock", "1"), ("lock.other", "1"), ("unlock", "1"), ("lock.data", "1"), ("share.badmode", "0"),
    ("rename", "0"), ("rename.gone", "2"), ("rename.exists", "5"), ("delete", "0"), ("delete.missing", "2"),
    # Setting the hidden attribute is answered 0 but not kept on a host folder: the search
    # then finds the file as a normal one (20h, archive) with or without the mask.
    ("attr.hidden", "0"), ("find.hidden.normal", "1"), ("find.hidden.mask", "1"), ("find.hidden.attribute", "32"),
    ("find.dir.normal", "0"), ("find.dir.mask", "1"), ("find.dir.attribute", "16"),
    ("find.path", "1"), ("find.path.name", "T.DAT"),  # a path works, and the name comes back alone
    ("env.length", "11"), ("env", "Hello World"), ("env.cut", "5"), ("env.cuttext", "Hello"),
    ("env.lowercase", "-1"), ("env.prefix", "-1"), ("env.missing", "-1"),
    ("alloc.distinct", "1"), ("alloc.reuse", "1"), ("alloc.merged", "1"), ("alloc.huge", "1"), ("alloc.fills", "1"),
    ("v60.before", None),  # checked against the second run below
    ("irq.calls", "2"), ("irq.privatestack", "1"),
    ("version", "5"), ("desqview", "255"), ("windows", str(0x160A)), ("time.valid", "1"),
    ("div64", str(0x123456789ABCDEF0 // 1000003 % 1000000000)), ("mod64", str(0x123456789ABCDEF0 % 1000003)),
    ("farmove", "babcdeff"), ("far16", str(0x4241)),
    ("video.mode", "3"), ("video.cursor", str(7 << 8 | 12)), ("video.cell", str(0x5A << 8 | ord("Q"))),
    ("speaker.on", "3"), ("speaker.off", "0"), ("idle.ticks.small", "1"),
    ("wait1000.ticks", None),   # 18.2 ticks a second: 17 to 19 by where in a tick it starts
    ("wait20x10.ticks", None),  # about 220 ms; shown, not held to a number
]

build_dos = sys.argv[1]
run = DosRun("platchk", build_dos)
try:
    run.program("PLATCHK")
    os.makedirs(os.path.join(run.drive, "SUB"))  # a directory for the search's attribute mask
    seconds = run.run(["set BOPTEST=Hello World", "PLATCHK one  two\tThree"] + exit_code_ladder("EXIT1.TXT")
                      + ["ren REPORT.TXT FIRST.TXT", "PLATCHK"] + exit_code_ladder("EXIT2.TXT"))
    check(run.exit_code("EXIT1.TXT") == 42, f"exit code {run.exit_code('EXIT1.TXT')}, expected 42")
    first = run.get("FIRST.TXT")
    check(first is not None, "the first run wrote no report")
    lines = [l.split("=", 1) for l in first.decode("cp437").splitlines()]
    got = [(l[0], l[1] if len(l) > 1 else "") for l in lines]
    check(len(got) == len(EXPECTED), f"{len(got)} report lines, expected {len(EXPECTED)}:\n{first.decode('cp437')}")
    wrong = [f"  {n}: got {g!r}, expected {v!r}" for (n, g), (m, v) in zip(got, EXPECTED)
             if n != m or (v is not None and g != v)]
    if wrong:
        fail("report differs:\n" + "\n".join(wrong))
    ticks = int(dict(got)["wait1000.ticks"])
    check(17 <= ticks <= 19, f"WaitMilliseconds(1000) took {ticks} ticks, expected 17 to 19")
    chain = run.get("CHAIN.TXT")
    check(chain == b"2121", f"CHAIN.TXT holds {chain!r}: the exit chain must run last registered first, each run")
    second = dict(l.split("=", 1) for l in run.get("REPORT.TXT").decode("cp437").splitlines())
    before = dict(got)["v60.before"]
    check(second["v60.before"] == before,
          f"INT 60h was {before} before the first run and {second['v60.before']} after it: not restored at exit")
    print(f"ok: {len(EXPECTED)} checks, 20 x 10 ms took {dict(got)['wait20x10.ticks']} ticks ({seconds:.2f} s)")
finally:
    run.cleanup()
