"""manlint.py — the Linux programs' manual pages under mandoc's lint, run in the pages' own
folder: mandoc finds a referenced page there, so their references to each other are checked too."""
import os
import subprocess

PAGES = ["anonview.1", "bopslate-export.1", "bopslate-guest.1", "bopslate.1", "sniprow.1"]


def lint(man_root):
    """[(page, complaint)] for the pages in man_root/man1; empty when all are clean."""
    folder = os.path.join(man_root, "man1")
    found = sorted(os.listdir(folder))
    problems = [(page, "missing") for page in PAGES if page not in found]
    problems += [(page, "not a page of a program in the release") for page in found if page not in PAGES]
    for page in PAGES:
        if page not in found:
            continue
        run = subprocess.run(["mandoc", "-T", "lint", page], cwd=folder, capture_output=True, text=True)
        for line in (run.stdout + run.stderr).splitlines():
            problems.append((page, line))
        if run.returncode != 0 and not run.stdout + run.stderr:
            problems.append((page, f"mandoc exit code {run.returncode}"))
    return problems
