import io


def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__, e)


# print: sep, end, file, flush
buf = io.StringIO()
print("a", 1, None, sep="", end="|", file=buf)
print("b", "c", sep=", ", file=buf, flush=True)
print(file=buf)
print("x", end="", file=buf)
print(repr(buf.getvalue()))


class W:
    def __init__(self):
        self.log = []

    def write(self, s):
        self.log.append(s)

    def flush(self):
        self.log.append("FLUSH")


w = W()
print("a", file=w, flush=True)
print("b", file=w)
print(w.log)
print("to", "stdout", sep="--", end="!\n", flush=True)
print(*range(5), sep="")

# min / max
cases = [
    ("max list", lambda: max([3, 9, 1])),
    ("min args", lambda: min(4, 2, 8)),
    ("max key", lambda: max(["aa", "b", "cccc", "dd"], key=len)),
    ("min key", lambda: min(["aa", "b", "cccc", "d"], key=len)),
    ("max first of equal", lambda: max([(1, "a"), (2, "b"), (2, "c")], key=lambda t: t[0])),
    ("min first of equal", lambda: min([(1, "a"), (1, "b")], key=lambda t: t[0])),
    ("max args key", lambda: max(-7, 3, -9, key=abs)),
    ("max empty default", lambda: max([], default=42)),
    ("min default unused", lambda: min([5, 3], default=42)),
    ("max gen", lambda: max(x * x for x in range(-5, 3))),
    ("max str", lambda: max("hello")),
]
for c in cases:
    check(*c)

# round
for args in [(25, -1), (35, -1), (15, -1), (-25, -1), (250, -2), (149, -2), (7, 0), (7, 3), (0.5,), (1.5,),
             (2.5,), (-2.5,), (3.75, 1), (0.125, 2), (2.375, 2), (1234, -5), (-7, -1), (-15, -1),
             (150, -2), (-250, -2), (500, -3), (1500, -3), (2 ** 31 + 5, -1), (2 ** 40 + 50, -2), (25 * 10 ** 20, -21)]:
    check("round%r" % (args,), lambda: round(*args))
print(type(round(2.5)).__name__, type(round(2.5, 1)).__name__, type(round(25, -1)).__name__)

# sorted
check("sorted", lambda: sorted([3, 1, 2]))
check("sorted reverse", lambda: sorted("bca", reverse=True))
check("sorted key", lambda: sorted([-3, 1, -2], key=abs))
check("sorted key reverse", lambda: sorted(["bb", "a", "ccc"], key=len, reverse=True))
check("sorted dict", lambda: sorted({"y": 1, "x": 2}))
check("sorted gen", lambda: sorted(x % 4 for x in range(8)))
check("sorted orig", lambda: (lambda l: (sorted(l), l))([2, 1]))

# sum
check("sum", lambda: sum([1, 2, 3]))
check("sum start", lambda: sum([1, 2], 10))
check("sum lists", lambda: sum([[1], [2, 3]], []))
check("sum empty", lambda: sum([]))
check("sum floats", lambda: sum([0.5, 0.25], 1))
check("sum big", lambda: sum([2 ** 30, 2 ** 30, 2 ** 40]))

# chr / ord
check("chr 65", lambda: chr(65))
check("chr 0x10ffff", lambda: ord(chr(0x10FFFF)))
check("chr 233", lambda: chr(233))
check("ord a", lambda: ord("a"))
check("ord e-acute", lambda: ord("\u00e9"))
check("ord euro", lambda: ord("\u20ac"))
check("ord bytes", lambda: ord(b"\xff"))

# pow
check("pow 2 10", lambda: pow(2, 10))
check("pow 2 -1", lambda: pow(2, -1))
check("pow 2 100", lambda: pow(2, 100))
check("pow 0 0", lambda: pow(0, 0))
check("pow float", lambda: pow(2.0, 3))

# divmod / abs / all / any / bin / hex / oct / callable / hash / len / repr
check("divmod", lambda: (divmod(7, 2), divmod(-7, 2), divmod(7, -2)))
check("abs", lambda: (abs(-5), abs(-2 ** 30), abs(-0.5)))
check("all any", lambda: (all([]), any([]), all([1, 0]), any([0, 0, 3]), all(x > 0 for x in [1, 2])))
check("bin hex oct", lambda: (bin(10), hex(255), oct(8), bin(-5), hex(-256), hex(2 ** 40)))
check("callable", lambda: (callable(len), callable(3), callable(int), callable(lambda: 0)))
check("hash eq", lambda: hash(5) == hash(5) and hash("ab") == hash("a" + "b"))
check("repr", lambda: repr([1, "a", (2,)]))
