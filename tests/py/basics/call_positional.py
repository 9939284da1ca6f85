# exp: by hand (this system's argument-count messages)
# Positional calls: defaults fill the trailing parameters, parameters captured by
# closures become cells, and wrong counts raise before the body runs.
def one(a):
    return a


def two_defaults(a, b=2, c=3):
    return (a, b, c)


def many(a, b, c, d, e, f=6, g=7):
    return a + b + c + d + e + f + g


def captured(a, b=5):
    def inner():
        return a * 10 + b
    b += 1
    return inner


def lots_of_locals(a, b=1):
    x0 = x1 = x2 = x3 = x4 = x5 = x6 = x7 = x8 = x9 = x10 = x11 = x12 = x13 = x14 = x15 = a
    return x0 + x15 + b


cases = [
    ("one(1)", lambda: one(1)),
    ("defaults none given", lambda: two_defaults(1)),
    ("defaults one given", lambda: two_defaults(1, 20)),
    ("defaults all given", lambda: two_defaults(1, 20, 30)),
    ("many", lambda: many(1, 2, 3, 4, 5)),
    ("many all", lambda: many(1, 2, 3, 4, 5, 60, 70)),
    ("captured default", lambda: captured(3)()),
    ("captured given", lambda: captured(3, 7)()),
    ("lots of locals", lambda: lots_of_locals(4)),
    ("too few", lambda: two_defaults()),
    ("too many", lambda: two_defaults(1, 2, 3, 4)),
    ("one none", lambda: one()),
    ("many too few", lambda: many(1, 2, 3, 4)),
]
for name, f in cases:
    try:
        print(name, "->", f())
    except TypeError as e:
        print(name, "! TypeError", e)
