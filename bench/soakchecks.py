"""soakchecks.py — what the soak run holds the BBS to: the wall between two quiet moments, a
node's DOOR.SYS after a call, and the record every call would store.

Pure functions over bytes and keys, so that tests/linux/soakcheck_test.py can show each
check failing on a small made-up wall. A line on the wall is known by its key: ("seed", n)
for the four greeting lines, ("call", id) for the line of soak call `id` (its text starts with
the call's token, "id/seed:")."""
import re

RECORD_BYTES = 117
MAX_WALL_LINES = 18
FIELDS = ((0, 59), (60, 15), (76, 40))  # offset of each short string's length byte, its room
ANONYMOUS = b"Anonymous!"
SEED_TEXTS = [
    (b"Welcome to this wall!", b"QUORViN", b"QUORViN"),
    (b"Looks kinda cool!", b"Plimber", b"Plimber"),
    (b"Yep, sure does! K0000LER THAN P\x8fVEN!? ;)", b"gL4ZuR!", b"gL4ZuR!"),
    (b"A-doggi-dog!", b"Wempel!", b"Wempel!"),
]
TOKEN = re.compile(rb"^(\d+)/(\d+):")

# The invariants, in the order the table lists them.
INVARIANTS = [
    ("torn record", "a record whose length bytes pass their room"),
    ("torn tail", "bytes of a part record at the end, with no full disk to explain them"),
    ("over 18 records", "more than 18 records on the wall"),
    ("unknown record", "a record no call wrote, or not as that call would write it"),
    ("line twice", "one line on the wall twice"),
    ("confirmed line lost", "a line that was stored (or on the wall) gone before 18 newer ones pushed it off"),
    ("order", "lines out of the order they were stored in"),
    ("line from nowhere", "a line of a call that did not reach the store, or one back from before"),
    ("removal", "SNIPROW said deleted but the line it showed is there"),
    ("reader runtime error", "a reader (door, SNIPROW, ANONVIEW) ended with runtime error 100"),
    ("unexpected exit", "an exit code or signal the call does not explain"),
    ("door hung", "a program that did not end within its bound"),
    ("wrong outcome", "a caller who finished but the door ended another way"),
    ("DOOR.SYS lost", "the node's DOOR.SYS missing after a call"),
    ("DOOR.SYS damaged", "DOOR.SYS not as the BBS wrote it (line 19 aside, after a rewrite)"),
    ("DOOR32.SYS changed", "a DOOR32.SYS the door must never write changed"),
    ("DOOR.TMP left", "DOOR.TMP in the node folder after a DOOR.SYS call no SIGKILL cut short"),
    ("lock left", "BOPSLATE.LCK (or .LKT, .NEW) left after a round with no SIGKILL or full disk to explain it"),
    ("process left", "a program of this run still there at a quiet moment"),
    ("socket left", "the caller's line not closed, or the node's port still listening"),
    ("raw terminal", "the sysop's terminal left in raw mode"),
    ("node silent", "a node whose call did not start"),
    ("tool screen", "SNIPROW or ANONVIEW showed a line that was not on the wall"),
]
INVARIANT_NAMES = [name for name, _ in INVARIANTS]


def token(call, seed):
    return f"{call}/{seed}:"


def decode_wall(data):
    """(records, tail bytes, torn indexes): each record as its three texts (bytes, read no
    further than their room), the bytes of a part record at the end, and the records whose
    length bytes pass their room."""
    records, torn = [], []
    whole = len(data) - len(data) % RECORD_BYTES
    for at in range(0, whole, RECORD_BYTES):
        r = data[at:at + RECORD_BYTES]
        if any(r[o] > room for o, room in FIELDS):
            torn.append(at // RECORD_BYTES)
        records.append(tuple(bytes(r[o + 1:o + 1 + min(r[o], room)]) for o, room in FIELDS))
    return records, len(data) - whole, torn


def record_key(record):
    """("seed", n), ("call", id) by the text's token, or None for a text no soak call writes."""
    for n, seed in enumerate(SEED_TEXTS):
        if record == seed:
            return ("seed", n)
    m = TOKEN.match(record[0])
    return ("call", int(m.group(1))) if m else None


def record_key_of_row(row):
    """The key of the line a tool shows in a screen row (its text from column 1), or None."""
    m = TOKEN.match(row)
    if m:
        return ("call", int(m.group(1)))
    for n, seed in enumerate(SEED_TEXTS):
        if row.startswith(seed[0]):
            return ("seed", n)
    return None


def expected_record(text, name, anonymous):
    """The record a door stores for a caller named `name` (DOOR.SYS line 10, bytes) who typed
    `text` (CP437 bytes as the door received them): short strings cut to their room."""
    author = name[:40]
    shown = ANONYMOUS if anonymous else author[:15]
    return (text[:59], shown, author)


def check_round(before, after, stores, removed, log_order, max_lines=MAX_WALL_LINES):
    """The wall's change over one round, seen at two quiet moments (no program runs).

    before: keys of the wall at the start (already checked); after: keys now, None for an
    unknown record; stores: {key: "confirmed" | "uncertain"} of the round's calls that may have
    stored (confirmed: the door or its log said so, or the caller saw its goodbye); removed:
    keys SNIPROW deleted this round (it said "Line deleted!" after showing them); log_order:
    keys in the order the call log has them (written under the wall's lock, so in store order).
    Returns [(invariant, message)]. A round of fewer than 18 stores never pushes one of its own
    lines off, so every line that went is either an old one, oldest first, or SNIPROW's."""
    found = []
    after_known = [k for k in after if k is not None]
    seen = set()
    for k in after_known:
        if k in seen and after_known.count(k) > before.count(k):  # a double seen before is counted once
            found.append(("line twice", f"{k} twice: {after}"))
        seen.add(k)
    if len(after) > max_lines:
        found.append(("over 18 records", f"{len(after)} records"))
    old = set(before)
    old_after = [k for k in after_known if k in old]
    new_after = [k for k in after_known if k not in old]
    for k in new_after:
        if k not in stores:
            found.append(("line from nowhere", f"{k} appeared but its call did not store this round"))
    # Every line before every newer one, the old ones in their old order.
    positions = [i for i, k in enumerate(after_known) if k in old]
    if positions and new_after and max(positions) > min(i for i, k in enumerate(after_known) if k not in old):
        found.append(("order", f"a line of this round stands before an older one: {after_known}"))
    rank = {k: i for i, k in enumerate(before)}
    if [rank[k] for k in old_after] != sorted(rank[k] for k in old_after):
        found.append(("order", f"older lines out of their order: before {before}, after {after_known}"))
    # Lines that went: SNIPROW's, and the oldest of the rest, one per rotation.
    kept = [k for k in before if k not in removed]
    pushed = [k for k in kept if k not in seen]
    if pushed != kept[:len(pushed)]:
        lost = [k for k in pushed if k not in kept[:len(pushed)]] or pushed
        found.append(("confirmed line lost", f"{lost} gone while older lines stayed: before {before}, after {after_known}"))
    stored_count = len(new_after) + len([k for k in removed if k not in old and k in stores])
    rotations = max(0, len(before) + stored_count - max_lines)
    if len(pushed) > rotations:
        found.append(("confirmed line lost", f"{len(pushed)} lines pushed off by {stored_count} stores on a wall of {len(before)}: {pushed}"))
    for k, how in stores.items():
        if how == "confirmed" and k not in seen and k not in removed:
            found.append(("confirmed line lost", f"{k} was stored and is not on the wall"))
    for k in removed:
        if k in seen:
            found.append(("removal", f"{k} still on the wall after SNIPROW deleted it"))
    logged = [k for k in log_order if k in seen and k not in old]
    on_wall = [k for k in new_after if k in set(logged)]
    if logged != on_wall:
        found.append(("order", f"the wall has {on_wall}, the call log stored {logged}"))
    return found


def drop_line_spans(data, lf_ends):
    """(start, end) of each line's text as the door reads the file: a line ends at CR (its LF
    after it belongs to it), or at LF when the file uses LF alone; a Ctrl-Z ends the text."""
    spans, start, i = [], 0, 0
    stop = data.find(b"\x1a")
    end = len(data) if stop < 0 else stop
    while i < end:
        ch = data[i]
        if ch == 13 or (ch == 10 and lf_ends):
            spans.append((start, i))
            i += 2 if ch == 13 and i + 1 < len(data) and data[i + 1] == 10 else 1
            start = i
        else:
            i += 1
    if start < end:
        spans.append((start, end))
    return spans


def check_door_sys(written, now, lf_ends, may_rewrite):
    """None when `now` is the DOOR.SYS the BBS wrote, or (when the call may have ended through
    the rewrite) that file with line 19 alone replaced by a number of minutes; else the fault."""
    if now is None:
        return ("DOOR.SYS lost", "no DOOR.SYS in the node folder")
    if now == written:
        return None
    spans = drop_line_spans(written, lf_ends)
    if may_rewrite and len(spans) >= 19:
        start, end = spans[18]
        head, tail = written[:start], written[end:]
        middle = now[len(head):len(now) - len(tail)]
        if now.startswith(head) and now.endswith(tail) and re.fullmatch(rb"-?\d+", middle):
            return None
    return ("DOOR.SYS damaged", f"{len(now)} bytes, not the {len(written)} the BBS wrote" +
            ("" if may_rewrite else " (the call ended early: no rewrite)"))
