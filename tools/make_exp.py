#!/usr/bin/python3
"""Produce the expected-output files of the Python-level tests with CPython.

Every tests/py/<area>/<name>.py that has a <name>.exp beside it, or that is named
on the command line, is run with CPython in its own directory and its standard
output written to <name>.exp. Programs whose first lines hold "# exp: by hand"
(where this dialect and CPython differ) are left alone; a "# args: ..." line gives
the program's arguments.

    tools/make_exp.py                   regenerate every CPython-made .exp
    tools/make_exp.py tests/py/x/y.py   make (or remake) the .exp of these
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"


def test_args(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# args: "):
                return line[len("# args: "):].split()
    return []


def by_hand(path):
    with open(path, encoding="utf-8") as f:
        head = [f.readline() for _ in range(5)]
    return any(line.startswith("# exp: by hand") for line in head)


def make(path):
    if by_hand(path):
        print("kept (by hand):", os.path.relpath(path, ROOT))
        return
    d, name = os.path.split(path)
    res = subprocess.run([PYTHON, "-S", "-B", name] + test_args(path), cwd=d, capture_output=True, timeout=60)
    exp = path[:-3] + ".exp"
    with open(exp, "wb") as f:
        f.write(res.stdout)
    print("made:", os.path.relpath(exp, ROOT), "(exit %d)" % res.returncode)


def main(argv):
    if argv:
        paths = [os.path.abspath(p) for p in argv]
    else:
        base = os.path.join(ROOT, "tests", "py")
        paths = []
        for area in sorted(os.listdir(base)):
            adir = os.path.join(base, area)
            if not os.path.isdir(adir):
                continue
            for n in sorted(os.listdir(adir)):
                p = os.path.join(adir, n)
                if n.endswith(".py") and os.path.exists(p[:-3] + ".exp"):
                    paths.append(p)
    for p in paths:
        make(p)


if __name__ == "__main__":
    main(sys.argv[1:])
