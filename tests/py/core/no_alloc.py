# exp: by hand
# Small-integer and float arithmetic and comparisons allocate nothing: heap use
# (gc.mem_alloc, which CPython lacks) is measured around loops of them, with the
# collector off. A loop that builds tuples is the control that must allocate.
import gc


def measure(fn):
    gc.collect()
    gc.disable()
    a = gc.mem_alloc()
    r = fn()
    b = gc.mem_alloc()
    gc.enable()
    return b - a, r


def ints():
    x = 0
    i = 0
    while i < 2000:
        x = (x + i * 3) % 1000 - (i >> 2) + (i << 3) // 7 - (x & 0xff | 5) ^ 3
        i += 1
    return x < 2 ** 30 and x > -2 ** 30


def floats():
    f = 0.5
    g = 1.0
    i = 0
    while i < 2000:
        f = f * 1.5 - f / 2.0 + 0.25
        g = (g + i) / 3 - 0.5 * g
        if f < g or f == g or -f > abs(g):
            f += 0.0
        i += 1
    return f > 0


def compare():
    n = 0
    i = 0
    while i < 2000:
        if i < 1000 and i != 7 and not i >= 1500:
            n += 1
        i += 1
    return n


def tuples():
    i = 0
    while i < 100:
        t = (i, i + 1)
        i += 1
    return t


for fn in [ints, floats, compare]:
    print(fn.__name__, measure(fn))
used, r = measure(tuples)
print("tuples", used > 0, r)
