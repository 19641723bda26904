#!/usr/bin/env python3
"""guide_test.py — the sysop's guide as a sysop reads it: plain ASCII text of at most 79 columns
with no Markdown in it, and the sample drop files it prints equal to the files it ships.
Usage: guide_test.py RELEASE_SOURCE_DIR"""
import os
import re
import sys

import guide

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "linux"))
from linuxrun import check, finish  # noqa: E402

# Each of these marks Markdown (or a wiki's markup) and would show as clutter in a DOS viewer.
MARKDOWN = [
    (re.compile(r"^\s*#"), "a heading mark #"),
    (re.compile(r"`"), "a backtick"),
    (re.compile(r"\*\*|__"), "bold marks ** or __"),
    (re.compile(r"^\s*\|.*\|\s*$"), "a pipe table row"),
    (re.compile(r"^\s*\|?\s*:?-{3,}:?\s*\|"), "a table rule |---|"),
    (re.compile(r"^\s*([=-])\1{2,}\s*$"), "a rule or heading underline of = or -"),
    (re.compile(r"\[[^\]]*\]\([^)]*\)"), "a link [text](address)"),
    (re.compile(r"^\s*[-*+] "), "a list bullet"),
    (re.compile(r"^\s*>"), "a quote mark >"),
    (re.compile(r"^(```|~~~)"), "a code fence"),
]


def text_problems(lines):
    """(line number, problem) for every line a DOS text viewer or a sysop would stumble on."""
    problems = []
    for number, line in enumerate(lines, 1):
        if len(line) > guide.MAX_COLUMNS:
            problems.append((number, f"{len(line)} columns"))
        if "\t" in line:
            problems.append((number, "a tab"))
        if line != line.rstrip():
            problems.append((number, "trailing spaces"))
        for pattern, what in MARKDOWN:
            if pattern.search(line):
                problems.append((number, what))
    return problems


def self_test():
    """The checks catch what they are for: each bad line is found, the good ones pass."""
    bad = ["### Installing", "Use `SNIPROW 3` here", "a **bold** word", "| Setting | Meaning |",
           "|---|---|", "=====", "see [the guide](x.md)", "- a bullet", "> quoted", "```", "x" * 80,
           "tab\there", "trailing "]
    good = ["3. INSTALLING ON A DOS BBS", "  1. Make a directory", "         SET vORTaLiX=C:\\BBS",
            "  /D:path, -d path    the drop file", "x" * 79, "\"Delete this line? [y/N]\""]
    for line in bad:
        check(text_problems([line]), f"self-test: {line!r} was not caught")
    for line in good:
        check(not text_problems([line]), f"self-test: {line!r} was taken as a fault")


def main():
    source = sys.argv[1]
    path = os.path.join(source, "SYSOP.TXT")
    raw = open(path, "rb").read()
    check(all(b < 128 for b in raw), "SYSOP.TXT holds bytes beyond ASCII")
    check(b"\r" not in raw, "release/SYSOP.TXT is kept with LF line ends (scripts/package makes them CR LF)")
    lines = guide.read_lines(path)
    for number, problem in text_problems(lines):
        check(False, f"SYSOP.TXT line {number}: {problem}")

    titles = [title for title, _ in guide.sections(lines).values()]
    check(len(titles) >= 12, f"SYSOP.TXT has {len(titles)} numbered sections: {titles}")
    files = guide.release_files(lines)
    check("SYSOP.TXT" in files and "linux/showscreen" in files, f"the list of release files is short: {files}")

    door_sys = guide.drop_file_lines(os.path.join(source, "SAMPLE", "DOOR.SYS"))
    printed = guide.printed_door_sys(lines)
    check(printed == {n: text for n, text in enumerate(door_sys, 1)},
          f"the DOOR.SYS printed in the guide differs from SAMPLE/DOOR.SYS: {printed}")
    examples = guide.field_examples(lines, "  Line  Example        Read or written")
    check(set(examples) == {1, 5, 10, 19, 41}, f"DOOR.SYS fields listed: {sorted(examples)}")
    for n, example in examples.items():
        check(door_sys[n - 1] == example, f"DOOR.SYS line {n}: the guide's example {example!r}, the sample {door_sys[n - 1]!r}")

    door32 = guide.drop_file_lines(os.path.join(source, "SAMPLE", "DOOR32.SYS"))
    check(len(door32) == 11, f"SAMPLE/DOOR32.SYS has {len(door32)} lines, not 11")
    check(guide.printed_door32_sys(lines) == door32, "the DOOR32.SYS printed in the guide differs from SAMPLE/DOOR32.SYS")
    examples = guide.field_examples(lines, "  Line  Example        What the door takes")
    check(set(examples) == {1, 2, 3, 6, 7, 9, 11}, f"DOOR32.SYS fields listed: {sorted(examples)}")
    for n, example in examples.items():
        check(door32[n - 1] == example, f"DOOR32.SYS line {n}: the guide's example {example!r}, the sample {door32[n - 1]!r}")

    self_test()
    finish(f"guide: {len(lines)} lines, {len(titles)} sections, {len(files)} release files")


main()
