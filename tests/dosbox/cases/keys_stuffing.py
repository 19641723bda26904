#!/usr/bin/env python3
"""KEYS stores keys in the BIOS buffer for the next program: plain characters with their US
scan codes, named and hex keys, the 15-key limit (exit 1) and unknown names (exit 2).
FEEDKEYS, resident, types any number of them in order, also across two programs."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from dosboxrun import DosRun, check, exit_code_ladder  # noqa: E402

CASES = [  # (KEYS arguments, key words KEYLOG must see, KEYS exit code)
    ("aZ5 {Enter}{Esc}", "1e61 2c5a 0635 1c0d 011b", 0),          # the space between arguments is no key
    ("{F1}{f10}{Up}{Down}{Left}{Right}", "3b00 4400 4800 5000 4b00 4d00", 0),  # names in any case
    ("{Space}{Bs}{Tab}~{PgDn}{Del}{2e03}", "3920 0e08 0f09 297e 5100 5300 2e03", 0),  # ~ is shifted `; 2e03 Ctrl-C
    ("abcdefghijklmnop", "1e61 3062 2e63 2064 1265 2166 2267 2368 1769 246a 256b 266c 326d 316e 186f", 1),
    ("x{Nokey}y", "2d78", 2),                                      # stops at the unknown name
]

build_dos = sys.argv[1]
run = DosRun("keys", build_dos, cycles="max")
try:
    run.program("KEYS", "KEYLOG", "FEEDKEYS")
    batch = []
    for i, (args, _, _) in enumerate(CASES):
        batch += [f"KEYS {args}"] + exit_code_ladder(f"EXIT{i}.TXT") + [f"KEYLOG KEYS{i}.TXT"]
    long_line = "The quick brown fox jumps over the lazy dog 0123456789"
    feed_args = "Y N " + long_line.replace(" ", "{Space}") + "{Enter}{F1}"
    batch += [f"FEEDKEYS {feed_args}"] + exit_code_ladder("FEEDEXIT.TXT")
    batch += ["KEYLOG FEED1.TXT 2", f"KEYLOG FEED2.TXT {len(long_line) + 2}"]
    seconds = run.run(batch)
    for i, (args, words, code) in enumerate(CASES):
        got = run.get(f"KEYS{i}.TXT")
        check(got is not None, f"KEYLOG wrote nothing for {args!r}")
        check(got.decode().split() == words.split(), f"KEYS {args}: the buffer held {got.decode()!r}, expected {words!r}")
        check(run.exit_code(f"EXIT{i}.TXT") == code, f"KEYS {args}: exit code {run.exit_code(f'EXIT{i}.TXT')}, expected {code}")
    check(run.exit_code("FEEDEXIT.TXT") == 0, f"FEEDKEYS exit code {run.exit_code('FEEDEXIT.TXT')}")
    check(run.get("FEED1.TXT") == b"1559 314e ", f"the first program got {run.get('FEED1.TXT')!r} from FEEDKEYS")
    fed = run.get("FEED2.TXT").decode().split()
    typed = "".join(chr(int(w, 16) & 0xFF) for w in fed[:-2])
    check(typed == long_line and fed[-2:] == ["1c0d", "3b00"],
          f"the second program got {typed!r} and {fed[-2:]} from FEEDKEYS")
    print(f"ok: {len(CASES)} key lists and {len(long_line) + 4} fed keys arrived as stored ({seconds:.2f} s)")
finally:
    run.cleanup()
