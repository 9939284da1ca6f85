# Integers beyond the float range: conversions raise OverflowError (never inf),
# huge ratios still divide, and comparisons with floats stay in order.
x = 10 ** 400
inf = float("inf")
nan = float("nan")


def check(name, f):
    try:
        print(name, "->", f())
    except OverflowError as e:
        print(name, "! OverflowError", e)


cases = [
    ("float(x)", lambda: float(x)),
    ("float(-x)", lambda: float(-x)),
    ("x + 1.5", lambda: x + 1.5),
    ("1.5 * x", lambda: 1.5 * x),
    ("x / 3.0", lambda: x / 3.0),
    ("2.0 - x", lambda: 2.0 - x),
    ("x ** -1", lambda: x ** -1),
    ("x / 1", lambda: x / 1),
    ("-x / 7", lambda: -x / 7),
    ("x / x", lambda: x / x),
    ("3x / x", lambda: (3 * x) / x),
    ("-x / 2x", lambda: -x / (2 * x)),
    ("1 / x", lambda: 1 / x),
    ("x / 10**399", lambda: x / 10 ** 399),
    ("x > 1e30", lambda: x > 1e30),
    ("1e30 < x", lambda: 1e30 < x),
    ("-x < -1e30", lambda: -x < -1e30),
    ("x < inf", lambda: x < inf),
    ("inf > x", lambda: inf > x),
    ("x == inf", lambda: x == inf),
    ("inf == x", lambda: inf == x),
    ("-x > -inf", lambda: -x > -inf),
    ("-inf < -x", lambda: -inf < -x),
    ("x != 2.0", lambda: x != 2.0),
    ("x >= nan", lambda: x >= nan),
    ("nan < x", lambda: nan < x),
    ("x != nan", lambda: x != nan),
]
for name, f in cases:
    check(name, f)
