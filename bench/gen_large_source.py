#!/usr/bin/python3
"""Writes the large generated program that bench/run uses to time compiling.

The program defines many functions and classes with varied statements and
then calls each once, so that nearly all of its run time is spent turning
source text into code. Usage: gen_large_source.py [-n COUNT] OUT.py
"""
import argparse

UNIT = '''
def f{i}(a, b=3, *rest):
    x = a * {m97} + b - len(rest)
    if x > {m50} and not (a < 0 or b < 0):
        y = [x, a, b, {i}, x // 2]
    elif x == {m7}:
        y = (x, {m7}, -x)
    else:
        y = {{x: a for a in range({m5})}}
    total = 0
    for v in y:
        total += v if v % 2 else -v
    while total > 1000:
        total -= 1000
    s = "s{i}-" + str(total) + 'tail'
    d = {{"k": total, "n": len(s), "t": (1, 2.5, "x")}}
    try:
        total += d["k"] // (a - {m3})
    except ZeroDivisionError as e:
        total = 0
    finally:
        d["k"] = None
    g = (w * w for w in [x, total, {m11}] if w)
    return total + d["n"] + sum(g) % 97


class C{i}:
    scale = {m13}

    def __init__(self, v):
        self.v = v
        self.items = [v, v + 1, v << 2]

    def get(self):
        lam = lambda q: q + self.scale
        return lam(self.v) + self.items[-1] % 17 + {i}
'''


def generate(count):
    parts = ["# Generated program: %d functions and %d classes.\n" % (count, count)]
    for i in range(count):
        parts.append(UNIT.format(i=i, m97=i % 97, m50=i % 50, m7=i % 7, m5=i % 5 + 1,
                                 m3=i % 3, m11=i % 11, m13=i % 13))
    parts.append("\n\ndef run():\n    t = 0\n")
    for i in range(count):
        parts.append("    t = (t + f%d(%d) + C%d(%d).get()) %% 1000003\n" % (i, i % 13, i, i))
    parts.append("    return t\n\n\nprint(\"checksum\", run())\n")
    return "".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("-n", type=int, default=1500, help="number of function/class pairs")
    ap.add_argument("out")
    args = ap.parse_args()
    with open(args.out, "w") as f:
        f.write(generate(args.n))


if __name__ == "__main__":
    main()
