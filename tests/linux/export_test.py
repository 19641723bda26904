#!/usr/bin/env python3
"""export_test.py — bopslate-export as a web server's cron job uses it: the text, the JSON and
the HTML of a wall with colour codes, every CP437 character above 127 and hostile text; the page
loaded in a real browser (headless Chromium), its text read back and compared with the wall, and
the colours of a screenshot's cells; the one-step write; the errors.
Usage: export_test.py HOST_BUILD_DIR"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sysop"))
from linuxrun import check, finish, STEP_SECONDS  # noqa: E402
from pngread import read_png  # noqa: E402

build = os.path.abspath(sys.argv[1])
export = os.path.join(build, "bopslate-export")
PALETTE = [(0, 0, 0), (0, 0, 0xAA), (0, 0xAA, 0), (0, 0xAA, 0xAA), (0xAA, 0, 0), (0xAA, 0, 0xAA), (0xAA, 0x55, 0),
           (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
           (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
BLOCK = "\u2588"  # CP437 DBh, a whole cell of its colour
TEXT_COLOR, NAME_COLOR = 14, 12  # the BOPSLATE.INI below
CODES = {"1": 15, "2": 7, "3": 8}  # the door's default colours of ~1 ~2 ~3


def record(text, shown, author):
    def field(s, room):
        b = s.encode("cp437")[:room] if isinstance(s, str) else s[:room]
        return bytes([len(b)]) + b + bytes(room - len(b))
    return field(text, 59) + field(shown, 15) + field(author, 40)


UPPER = bytes(range(128, 256))  # every CP437 character above 127, in three lines
LINES = [
    (UPPER[:59], b"High half 1", b"High half 1"),
    (UPPER[59:118], b"High half 2", b"High half 2"),
    (UPPER[118:] + b" ~1" + BLOCK.encode("cp437") * 10, b"Anonymous!", b"Secret <Sam> & \"co\""),
    (b"<script>alert('x')</script> & &amp; \"q\" 'a'", b"</script><b>x", b"</script><b>x"),
    (b"</pre></html><!-- ~2" + BLOCK.encode("cp437") * 8 + b" ~3" + BLOCK.encode("cp437") * 8, b"Tom & Jerry", b"Tom & Jerry"),
    (BLOCK.encode("cp437") * 12, b"PLAIN", b"PLAIN"),
]
WALL = b"".join(record(*line) for line in LINES)


def door_row(text, shown):
    """The row as the door shows it, by its rules: a space, the text without its codes, spaces
    to the name column counted from the stored length, the name; each cell with its colour."""
    cells = [(" ", None)]
    color, i = TEXT_COLOR, 0
    while i < len(text):
        if text[i:i + 1] == b"~" and i + 1 < len(text) and text[i + 1:i + 2] in (b"1", b"2", b"3"):
            color = CODES[text[i + 1:i + 2].decode()]
            i += 2
            continue
        cells.append((text[i:i + 1].decode("cp437"), color))
        i += 1
    cells += [(" ", color)] * (61 - len(text))
    cells += [(ch, NAME_COLOR) for ch in shown.decode("cp437")]
    return cells


def row_text(cells):
    return "".join(ch for ch, _ in cells).rstrip(" ")


def run(args, folder, cwd=None):
    return subprocess.run([export, *args] + ([folder] if folder else []), cwd=cwd, capture_output=True,
                          timeout=STEP_SECONDS)


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def browser(args, page, profile):
    return subprocess.run([chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                           "--force-device-scale-factor=1", f"--user-data-dir={profile}", *args,
                           "file://" + page], capture_output=True, timeout=120)


with tempfile.TemporaryDirectory() as scratch:
    door = os.path.join(scratch, "door")
    os.mkdir(door)
    with open(os.path.join(door, "BOPSLATE.DAT"), "wb") as f:
        f.write(WALL)
    with open(os.path.join(door, "BOPSLATE.INI"), "wb") as f:
        f.write(b"%d\r\n%d\r\n" % (TEXT_COLOR, NAME_COLOR))
    rows = [door_row(text, shown) for text, shown, _ in LINES]

    # Text: the rows as the door shows them, UTF-8, nothing else.
    result = run([], door)
    check(result.returncode == 0, f"text: exit {result.returncode} {result.stderr!r}")
    text = result.stdout.decode("utf-8")
    check(text == "".join(row_text(r) + "\n" for r in rows), f"text: {text!r}")
    authored = run(["--authors", "--format", "text"], door).stdout.decode()
    check(authored.splitlines()[2].endswith("\tSecret <Sam> & \"co\""), f"text --authors: {authored!r}")

    # JSON: the door's order, the text without codes, its spans' colours, the shown name; the
    # author only when asked for.
    result = run(["--format=json"], door)
    check(result.returncode == 0, f"json: exit {result.returncode} {result.stderr!r}")
    check(b"<" not in result.stdout and b"&" not in result.stdout, "json: a raw < or & (unsafe inside a page's script)")
    lines = json.loads(result.stdout)
    check(len(lines) == len(LINES), f"json: {len(lines)} objects")
    for n, (obj, (text_bytes, shown, author), cells) in enumerate(zip(lines, LINES, rows), 1):
        shown_text = "".join(ch for ch, _ in cells[1:1 + len(obj["text"])])
        check(obj["line"] == n and obj["text"] == shown_text, f"json {n}: {obj['line']} {obj['text']!r}")
        check(obj["name"] == shown.decode("cp437"), f"json {n}: name {obj['name']!r}")
        check("author" not in obj, f"json {n}: an author without --authors")
        spans = [(ch, s["color"]) for s in obj["spans"] for ch in s["text"]]
        check(spans == cells[1:1 + len(spans)] and len(spans) == len(obj["text"]), f"json {n}: spans {obj['spans']}")
        check(all(s["color"] == NAME_COLOR and not s["blink"] for s in obj["nameSpans"]), f"json {n}: name colour")
    with_authors = json.loads(run(["--format", "json", "--authors"], door).stdout)
    check([o["author"] for o in with_authors] == [a.decode("cp437") for _, _, a in LINES], "json --authors")
    check("".join(o["text"] for o in lines[:3]).startswith(UPPER.decode("cp437")), "json: the high half is not CP437")
    coded = json.loads(run(["--format", "json", "--codes", "12 10 9"], door).stdout)
    check([s["color"] for s in coded[4]["spans"]] == [TEXT_COLOR, 10, 9], f"--codes: {coded[4]['spans']}")

    # HTML: no markup from the wall, in the fragment and in the page.
    fragment = run(["--format", "html"], door).stdout.decode()
    check(fragment.startswith("<pre class=\"bopslate-wall\">") and fragment.count("<pre") == 1, "html: not one <pre>")
    for bad in ("<script", "</script", "<b>", "<!--", "</html", "'x'", "\"q\""):
        check(bad not in fragment, f"html: {bad!r} unescaped")
    check(re.sub(r"<[^>]*>", "", fragment).count("\n") == len(LINES) + 1, "html: not one line a row")

    page = os.path.join(scratch, "web", "wall.html")
    os.mkdir(os.path.dirname(page))
    result = run(["--format", "page", "--output", os.path.relpath(page, scratch)], os.path.relpath(door, scratch),
                 cwd=scratch)
    check(result.returncode == 0 and result.stdout == b"", f"page: exit {result.returncode} {result.stderr!r}")
    check(os.listdir(os.path.dirname(page)) == ["wall.html"], f"page: left behind {os.listdir(os.path.dirname(page))}")

    # The one-step write: a new file in the old one's place, with its permissions; a folder that
    # cannot be written keeps the old page whole.
    os.chmod(page, 0o640)
    before = os.stat(page)
    check(run(["--format", "page", "--output", page], door).returncode == 0, "page again")
    after = os.stat(page)
    check(after.st_ino != before.st_ino and after.st_mode & 0o7777 == 0o640, "page again: not renamed in, or mode lost")
    if os.getuid() != 0:  # root writes anywhere
        os.chmod(os.path.dirname(page), 0o555)
        result = run(["--format", "text", "--output", page], door)
        os.chmod(os.path.dirname(page), 0o755)
        check(result.returncode == 1 and open(page, "rb").read().startswith(b"<!DOCTYPE"), "unwritable folder")
    bad = run(["--format", "text", "--output", os.path.join(scratch, "missing", "x.txt")], door)
    check(bad.returncode == 1 and b"missing" in bad.stderr, f"output into no folder: {bad.returncode} {bad.stderr!r}")

    # Errors: each says what, with exit code 1; the wall is never made or changed.
    empty = os.path.join(scratch, "empty")
    os.mkdir(empty)
    cases = [
        ([], empty, b"Can't find BOPSLATE.DAT!"),
        (["--format", "xml"], door, b"--format xml"),
        (["--colour"], door, b"no option --colour"),
        ([], os.path.join(scratch, "nowhere"), b"No such file"),
    ]
    for args, folder, said in cases:
        result = run(args, folder)
        check(result.returncode == 1 and said in result.stderr and result.stdout == b"",
              f"{args} in {os.path.basename(folder)}: {result.returncode} {result.stderr!r}")
    check(os.listdir(empty) == [], "the export made a wall")
    with open(os.path.join(empty, "BOPSLATE.INI"), "wb") as f:
        f.write(b"12a\r\n2\r\n")
    shutil.copy(os.path.join(door, "BOPSLATE.DAT"), empty)
    result = run([], empty)
    check(result.returncode == 1 and b"ERROR IN BOPSLATE.INI!" in result.stderr, f"bad INI: {result.stderr!r}")
    os.chmod(os.path.join(door, "BOPSLATE.DAT"), 0o444)
    check(run([], door).returncode == 0, "a read-only wall is not exported")
    os.chmod(os.path.join(door, "BOPSLATE.DAT"), 0o644)
    check(open(os.path.join(door, "BOPSLATE.DAT"), "rb").read() == WALL, "the export changed the wall")

    # The page in a real browser: its text read back from the DOM is the wall's text, no script
    # came of the wall, and a screenshot's cells have the wall's colours.
    if check(chromium(), "chromium is not installed (scripts/install-deps installs it)"):
        profile = os.path.join(scratch, "profile")
        result = browser(["--dump-dom"], page, profile)
        dom = result.stdout.decode("utf-8")
        check(result.returncode == 0 and "bopslate-wall" in dom, f"chromium --dump-dom: {result.returncode} {dom[:300]!r}")
        pre = re.search(r"<pre class=\"bopslate-wall\">(.*?)</pre>", dom, re.S)
        check(pre is not None, "no wall in the browser's DOM")
        if pre:
            check(html.unescape(re.sub(r"<[^>]*>", "", pre.group(1))) == text, "the browser's text is not the wall's")
        check(dom.count("<script") == 0 and dom.count("<b>") == 0, "the wall became markup in the browser")

        shot = os.path.join(scratch, "shot.png")
        result = browser([f"--screenshot={shot}", "--window-size=800,200"], page, profile)
        check(result.returncode == 0 and os.path.exists(shot), f"chromium --screenshot: {result.stderr[-300:]!r}")
        width, height, pixels = read_png(shot)
        row_height = 20  # the page's line height

        def pixel(column, row):  # the middle of a cell, 0-based column, from the width of row 6's blocks
            return pixels[row * row_height + row_height // 2][int((column + 0.5) * cell_width)]

        # Row 6 is a space and 12 blocks in the text colour: where they end gives the cell width.
        y = 5 * row_height + row_height // 2
        lit = [x for x in range(width) if pixels[y][x] == PALETTE[TEXT_COLOR]]
        check(lit, "no cell of the text colour in row 6")
        cell_width = (lit[-1] + 1) / 13 if lit else 9.6
        check(abs(lit[0] - cell_width) <= 1 if lit else False, f"row 6's blocks start at {lit[:1]}, cell {cell_width}")
        for column, row, color, what in [(3, 5, TEXT_COLOR, "INI text colour"), (15, 2, CODES["1"], "~1"),
                                         (22, 4, CODES["2"], "~2"), (31, 4, CODES["3"], "~3"),
                                         (0, 0, 0, "the black background")]:
            check(pixel(column, row) == PALETTE[color], f"{what}: cell {column},{row} is {pixel(column, row)}")

finish("export")
