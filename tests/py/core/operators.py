# Operator edge cases: small-integer overflow into big integers at 2**30,
# shifts, division by zero in every form, negative powers, calls with * and **,
# unpacking, checked functions. Only exception types are printed here (the
# texts are in dialect.py).
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__)


S = 2 ** 30
cases = [
    ("max small + 1", lambda: (S - 1) + 1),
    ("min small - 1", lambda: -S - 1),
    ("neg min small", lambda: -(-S)),
    ("abs min small", lambda: abs(-S)),
    ("invert", lambda: (~(S - 1), ~(-S))),
    ("mul overflow", lambda: (S - 1) * (S - 1)),
    ("mul neg overflow", lambda: -S * 2),
    ("mul fits", lambda: 46340 * 46340),
    ("pow overflow", lambda: 3 ** 40),
    ("pow 2 30", lambda: 2 ** 30 - 2 ** 29 * 2),
    ("pow neg", lambda: 2 ** -1),
    ("pow neg2", lambda: (-2) ** -2),
    ("pow zero", lambda: (0 ** 0, 5 ** 0, (-1) ** 31)),
    ("back to small", lambda: (S + 5) - S),
    ("1 << 31", lambda: 1 << 31),
    ("1 << 30", lambda: 1 << 30),
    ("1 << 29", lambda: 1 << 29),
    ("-1 << 30", lambda: -1 << 30),
    ("3 << 100", lambda: 3 << 100),
    ("0 << 1000", lambda: 0 << 1000),
    ("-1 >> 100", lambda: -1 >> 100),
    ("5 >> 31", lambda: 5 >> 31),
    ("-5 >> 1", lambda: -5 >> 1),
    ("big >> 100", lambda: (1 << 200) >> 100),
    ("shift neg count", lambda: 1 << -1),
    ("rshift neg count", lambda: 1 >> -1),
    ("1 / 0", lambda: 1 / 0),
    ("1 // 0", lambda: 1 // 0),
    ("1 % 0", lambda: 1 % 0),
    ("divmod 1 0", lambda: divmod(1, 0)),
    ("1.0 / 0", lambda: 1.0 / 0),
    ("1 // 0.0", lambda: 1 // 0.0),
    ("big % 0", lambda: (2 ** 70) % 0),
    ("floor div", lambda: (7 // 2, -7 // 2, 7 // -2, -7 // -2)),
    ("mod", lambda: (7 % 3, -7 % 3, 7 % -3, -7 % -3)),
    ("true div", lambda: (1 / 4, 6 / 3, -3 / 2)),
    ("bitops", lambda: (S | 1, -1 & 0xff, 5 ^ -1, S & (S - 1))),
    ("compare", lambda: (S > S - 1, -S < -S + 1, 2 ** 100 > S, -(2 ** 100) < -S)),
    ("int float mix", lambda: (1 + 0.5, 3 * 0.25, 2 < 2.5, 2 == 2.0, 7 // 2.0)),
    ("matmul", lambda: 2 @ 3),
    ("list + tuple", lambda: [1] + (2,)),
    ("str + int", lambda: "a" + 1),
    ("int - str", lambda: 1 - "a"),
    ("neg str", lambda: -"a"),
    ("invert float", lambda: ~1.5),
    ("in int", lambda: 1 in 5),
    ("list * str", lambda: [1] * "a"),
]
for c in cases:
    check(*c)


# in-place falls back to plain, plain to reflected
class Num:
    def __init__(self, v):
        self.v = v

    def __add__(self, o):
        return Num(self.v + (o.v if isinstance(o, Num) else o))

    def __radd__(self, o):
        return Num(o * 100 + self.v)

    def __repr__(self):
        return "Num(%d)" % self.v


n = Num(1)
n += 2
print("iadd via add", n, 5 + Num(1), Num(1) + Num(2), sum([Num(1), Num(2)]))


class OnlyIter:
    def __init__(self):
        self.calls = 0

    def __iter__(self):
        self.calls += 1
        return iter(range(5))


o = OnlyIter()
print("in iter", 3 in o, 7 in o, 3 not in o, o.calls)


# calls with * and **
def count(*a, **k):
    return len(a), sorted(k.items())


print("star range", count(*range(100)))
print("star mix", count(0, *range(3), 4, *[5, 6], *(7,)))
print("star gen", count(*(x for x in range(40))), count(*"abc", *{}))
print("dstar", count(**{"a": 1}, b=2, **dict(c=3)))
print("dstar many", count(**{"k%d" % i: i for i in range(20)})[1][-1])


class Mapping:
    def keys(self):
        return ["m", "n"]

    def __getitem__(self, k):
        return k * 2


print("dstar mapping", count(**Mapping()))
check("dstar int key", lambda: count(**{1: 2}))
check("star int", lambda: count(*5))

# unpacking
a, b = [1, 2]
c, *d = "xyz"
*e, f = range(3)
g, *h, i = (1, 2)
print("unpack", a, b, c, d, e, f, g, h, i)
(j, k), l = (1, 2), 3
print("nested", j, k, l)
check("too many", lambda: exec("a, b = [1, 2, 3]"))
check("too few", lambda: exec("a, b, c = [1, 2]"))
check("star too few", lambda: exec("a, b, *c = [1]"))
check("iter too many", lambda: exec("a, b = iter([1, 2, 3])"))
check("iter too few", lambda: exec("a, b = iter([1])"))
check("unpack int", lambda: exec("a, b = 5"))

# checked functions: a native method read through its type
print("checked ok", list.append.__name__ if hasattr(list.append, "__name__") else "append",
      (lambda l: (list.append(l, 5), l))([1]))
check("checked wrong self", lambda: list.append(5, 1))
check("checked str", lambda: str.upper(5))
check("checked dict", lambda: dict.keys([]))
print("checked subclass", str.upper("ab"), dict.get({"a": 1}, "a"))
