"""soakcheck_test.py — the soak run's checks (bench/soakchecks.py) on small made-up walls and drop
files: each invariant shown holding on the wall a sound BBS leaves, and broken on the wall a
known fault leaves (a half-rotated store, a line lost, a double, a line out of order, ...)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench"))
from linuxrun import check, finish  # noqa: E402
import soakchecks  # noqa: E402
from soakchecks import check_door_sys, check_round, decode_wall  # noqa: E402

OLD = [("call", n) for n in range(100, 118)]  # a full wall, oldest first
SEEDS = [("seed", n) for n in range(4)]
A, B = ("call", 1), ("call", 2)


def rotated(wall, stored):
    return (wall + stored)[-soakchecks.MAX_WALL_LINES:]


# (what, before, after, stores, removed, log order, the invariants broken)
ROUNDS = [
    ("one store on the seeds", SEEDS, SEEDS + [A], {A: "confirmed"}, set(), [A], set()),
    ("two stores rotate a full wall", OLD, rotated(OLD, [A, B]), {A: "confirmed", B: "confirmed"}, set(), [A, B], set()),
    ("a store the caller did not see end, kept", OLD, rotated(OLD, [A]), {A: "uncertain"}, set(), [], set()),
    ("a store the caller did not see end, lost", OLD, OLD, {A: "uncertain"}, set(), [], set()),
    ("SNIPROW's line gone", SEEDS, [SEEDS[0]] + SEEDS[2:], {}, {SEEDS[1]}, [], set()),
    # SIGKILL after the rotation moved records 1-5 down: record 5 twice, then another node's store.
    ("a half-rotated wall", OLD, OLD[2:6] + OLD[5:] + [B], {A: "uncertain", B: "confirmed"}, set(), [B],
     {"line twice", "confirmed line lost"}),
    ("a confirmed line lost", SEEDS, SEEDS, {A: "confirmed"}, set(), [A], {"confirmed line lost"}),
    ("an old line lost, not the oldest", OLD, OLD[:3] + OLD[4:] + [A], {A: "confirmed"}, set(), [A],
     {"confirmed line lost"}),
    ("two old lines pushed off by one store", OLD, OLD[2:] + [A], {A: "confirmed"}, set(), [A], {"confirmed line lost"}),
    ("a new line before an old one", SEEDS, [A] + SEEDS, {A: "confirmed"}, set(), [A], {"order"}),
    ("old lines swapped", SEEDS, [SEEDS[1], SEEDS[0]] + SEEDS[2:], {}, set(), [], {"order"}),
    ("the wall against the call log's order", SEEDS, SEEDS + [B, A], {A: "confirmed", B: "confirmed"}, set(), [A, B],
     {"order"}),
    ("a line whose call never sent it", SEEDS, SEEDS + [A], {}, set(), [], {"line from nowhere"}),
    ("SNIPROW said deleted, the line stayed", SEEDS, SEEDS, {}, {SEEDS[1]}, [], {"removal"}),
    ("19 records", OLD, OLD + [A], {A: "confirmed"}, set(), [A], {"over 18 records"}),
]


def record(text, name=b"Pat", author=b"Pat"):
    out = bytearray(soakchecks.RECORD_BYTES)
    for (at, room), field in zip(soakchecks.FIELDS, (text, name, author)):
        out[at] = len(field)
        out[at + 1:at + 1 + len(field)] = field
    return bytes(out)


def drop(lines, end=b"\r\n"):
    return b"".join(x + end for x in lines)


DROP = [b"COM1:"] + [b"field %d" % n for n in range(2, 19)] + [b"60"] + [b"field %d" % n for n in range(20, 53)]


def with_minutes(minutes):
    return DROP[:18] + [minutes] + DROP[19:]


# (what, written, now, LF ends, may the door have rewritten it, the fault or None)
DROPS = [
    ("untouched", drop(DROP), drop(DROP), False, True, None),
    ("minutes rewritten", drop(DROP), drop(with_minutes(b"57")), False, True, None),
    ("minutes rewritten, LF ends", drop(DROP, b"\n"), drop(with_minutes(b"59"), b"\n"), True, True, None),
    ("minutes changed by a call that never got that far", drop(DROP), drop(with_minutes(b"57")), False, False,
     "DOOR.SYS damaged"),
    ("missing", drop(DROP), None, False, True, "DOOR.SYS lost"),
    ("cut short", drop(DROP), drop(DROP)[:200], False, True, "DOOR.SYS damaged"),
    ("another line changed", drop(DROP), drop(DROP[:9] + [b"Someone"] + DROP[10:]), False, True, "DOOR.SYS damaged"),
    ("minutes not a number", drop(DROP), drop(with_minutes(b"5x")), False, True, "DOOR.SYS damaged"),
]

for what, before, after, stores, removed, log_order, broken in ROUNDS:
    found = {name for name, _ in check_round(before, after, stores, removed, log_order)}
    check(found == broken, f"round '{what}': {sorted(found) or 'nothing'} broken, not {sorted(broken) or 'nothing'}")

for what, written, now, lf, may_rewrite, fault in DROPS:
    got = check_door_sys(written, now, lf, may_rewrite)
    check((got and got[0]) == fault, f"DOOR.SYS '{what}': {got}, not {fault}")

# The wall's bytes: whole records, a torn one (a length past its room), a part record at the end.
good, other = record(b"1/1: hello"), record(b"2/1: again", b"Anonymous!", b"Kim")
torn = bytearray(good)
torn[soakchecks.FIELDS[1][0]] = 200
records, tail, torn_at = decode_wall(good + bytes(torn) + other + good[:50])
check(len(records) == 3 and tail == 50 and torn_at == [1], f"decode: {len(records)} records, tail {tail}, torn {torn_at}")
check([soakchecks.record_key(r) for r in records] == [("call", 1), ("call", 1), ("call", 2)],
      f"keys {[soakchecks.record_key(r) for r in records]}")
check(soakchecks.record_key(soakchecks.SEED_TEXTS[2]) == ("seed", 2), "a greeting line's key")
check(records[2] == soakchecks.expected_record(b"2/1: again", b"Kim", True), f"an anonymous record: {records[2]}")
check(soakchecks.expected_record(b"x" * 70, b"y" * 50, False) == (b"x" * 59, b"y" * 15, b"y" * 40),
      "the record's texts cut to their rooms")
finish(f"soak checks: {len(ROUNDS)} rounds, {len(DROPS)} drop files, the wall's bytes")
