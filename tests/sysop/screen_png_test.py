#!/usr/bin/env python3
"""screen_png_test.py — screen dumps drawn as PNG by screen2png (libansilove, the VGA font):
a dump built cell by cell shows each cell's colours at its place in a 720x400 picture (9x16 dots
a cell), blink drawn as its plain colours, box lines joined through the VGA's 9th dot; a file
that is not a dump is refused; and a real dump of the Linux door, taken by docs/draw-wall with a
caller on 127.0.0.1, comes out as a picture of the wall.
Usage: screen_png_test.py SCREEN2PNG SOURCE_ROOT"""
import os
import subprocess
import sys
import tempfile

from pngread import read_png

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "linux"))
from linuxrun import check, finish  # noqa: E402

COLUMNS, ROWS, CELL_W, CELL_H = 80, 25, 9, 16
VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]
FULL_BLOCK, LIGHT_LINE = 0xDB, 0xC4


# (column, row, character, attribute, what the whole cell must show)
CELLS = [
    (1, 1, FULL_BLOCK, 0x0E, "yellow"),            # the first cell: no offset
    (80, 1, FULL_BLOCK, 0x0C, "light red"),        # the row is 80 cells wide
    (1, 25, FULL_BLOCK, 0x0A, "light green"),      # 25 rows, the last one drawn
    (80, 25, FULL_BLOCK, 0x09, "light blue"),      # the last cell
    (41, 13, ord(" "), 0x9E, "blue"),              # blink bit: background blue, not bright
    (42, 13, ord(" "), 0x40, "red"),               # background from bits 4 to 6
]
NAMES = {"yellow": 14, "light red": 12, "light green": 10, "light blue": 9, "blue": 1, "red": 4}


def cell_pixels(rows, column, row):
    x0, y0 = (column - 1) * CELL_W, (row - 1) * CELL_H
    return {rows[y][x] for y in range(y0, y0 + CELL_H) for x in range(x0, x0 + CELL_W)}


def main():
    tool, root = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        cells = bytearray(b" \x07" * (COLUMNS * ROWS))
        for column, row, ch, attr, _ in CELLS:
            at = ((row - 1) * COLUMNS + column - 1) * 2
            cells[at:at + 2] = bytes([ch, attr])
        for column in range(10, 13):  # a box line across three cells
            at = (4 * COLUMNS + column - 1) * 2
            cells[at:at + 2] = bytes([LIGHT_LINE, 0x07])
        at = (7 * COLUMNS + 19) * 2
        cells[at:at + 2] = bytes([ord("A"), 0x1F])
        dump, picture = os.path.join(scratch, "screen.dat"), os.path.join(scratch, "screen.png")
        # The cursor bytes are full blocks on purpose: drawn as cells, they would show.
        open(dump, "wb").write(bytes(cells) + bytes([FULL_BLOCK, FULL_BLOCK, 0x0F]))
        run = subprocess.run([tool, dump, picture], capture_output=True, text=True)
        check(run.returncode == 0, f"screen2png failed: {run.stderr}")
        width, height, rows = read_png(picture)
        check((width, height) == (COLUMNS * CELL_W, ROWS * CELL_H), f"picture is {width}x{height}")
        if (width, height) == (COLUMNS * CELL_W, ROWS * CELL_H):
            for column, row, _, _, name in CELLS:
                shown = cell_pixels(rows, column, row)
                check(shown == {VGA[NAMES[name]]}, f"cell {column},{row}: {shown}, not {name}")
            letter = cell_pixels(rows, 20, 8)
            check(letter == {VGA[15], VGA[1]}, f"the A in white on blue shows {letter}")
            line_rows = [y for y in range(4 * CELL_H, 5 * CELL_H) if rows[y][9 * CELL_W] == VGA[7]]
            check(line_rows and all(rows[y][x] == VGA[7] for y in line_rows for x in range(9 * CELL_W, 12 * CELL_W)),
                  "the box line has gaps: not drawn with the VGA's 9th dot")
            blank = cell_pixels(rows, 40, 20)
            check(blank == {VGA[0]}, f"a space on attribute 07 shows {blank}")

        # Anything but a dump of 4003 bytes is refused, with a word on why.
        open(dump, "wb").write(bytes(cells))
        run = subprocess.run([tool, dump, picture], capture_output=True, text=True)
        check(run.returncode != 0 and "4003" in run.stderr, f"a 4000-byte file: {run.returncode} {run.stderr!r}")
        run = subprocess.run([tool, os.path.join(scratch, "missing.dat"), picture], capture_output=True, text=True)
        check(run.returncode != 0, "a missing file was drawn")

        # The README's picture, drawn from a real dump.
        wall = os.path.join(scratch, "wall.png")
        run = subprocess.run([os.path.join(root, "docs", "draw-wall"), "--no-build", wall], capture_output=True, text=True)
        check(run.returncode == 0, f"docs/draw-wall: {run.stdout}{run.stderr}")
        if run.returncode == 0:
            width, height, rows = read_png(wall)
            check((width, height) == (720, 400), f"the wall picture is {width}x{height}")
            colours = {pixel for row in rows for pixel in row}
            # Grey text, green names, yellow and cyan title, blue box, brown question.
            for name, index in [("grey", 7), ("green", 2), ("yellow", 14), ("cyan", 3), ("blue", 1), ("brown", 6)]:
                check(VGA[index] in colours, f"the wall picture has no {name}")
    finish("screen png: a dump built cell by cell, two files refused, the wall of docs/draw-wall")


main()
