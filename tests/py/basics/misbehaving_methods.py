# exp: by hand (as CPython, except that a range longer than a machine int refuses
# indexing with OverflowError where CPython indexes it)
# Special methods and odd arguments that work against the operation running them:
# each case ends with a result or a Python exception, never a crash or a hang.
import array
import gc


def attempt(name, f):
    try:
        print(name, f())
    except (ValueError, KeyError, RuntimeError, OverflowError, MemoryError) as e:
        print(name, type(e).__name__)


# A key whose __repr__ empties the dict being printed and reuses its memory,
# or refills it.
class Empties:
    def __init__(self, victim):
        self.victim = victim
    def __repr__(self):
        self.victim.clear()
        self.junk = [bytearray(n) for n in (16, 32, 64, 128, 256)]
        return "E"

class Refills(Empties):
    def __repr__(self):
        self.victim.clear()
        for i in range(40):
            self.victim[i] = i
        return "R"

for cls in (Empties, Refills):
    d = {}
    for i in range(10):
        d[cls(d)] = i
    attempt("dict repr " + cls.__name__, lambda: type(repr(d)).__name__)
    print("dict after repr", len(d))

# Slices whose step passes the machine word on the way to the stop.
seqs = [
    ("list", list(range(10))),
    ("bytearray", bytearray(b"0123456789")),
    ("array", array.array("i", range(10))),
]
steps = [2**31 - 1, 2**40, -2**31, -2**40]
for name, seq in seqs:
    print(name, [list(seq[3::step]) for step in steps], list(seq[3:10**30:2**31 - 1]))

# Ranges longer than a small int index exactly; longer than a machine int, refuse.
print(range(0, 2**30 + 3)[-1], range(-2**30, 2**30 - 1)[-1], range(0, 2**30 + 3)[2**30:])
attempt("huge range index", lambda: range(-2**31 + 1, 2**31 - 1)[-1])

# Counting on from the largest machine int.
print(list(enumerate("abc", 2**31 - 1)))
print(list(enumerate("ab", 2**31 - 2)))

# An empty sequence repeated a huge number of times is empty at once.
for empty in ([], (), b"", bytearray(), array.array("i")):
    print(type(empty).__name__, len(empty * 2**30))

# Closures called with no arguments and with more cells than a small call holds.
def outer():
    a, b, c, e, f, g = 1, 2, 3, 4, 5, 6
    def none():
        return a
    def many():
        return a + b + c + e + f + g
    return none, many
none, many = outer()
print(none(), many())

# gc.collect() from inside __del__ (while a collection is running) must not
# free the objects the outer collection found alive.
class CollectsInDel:
    def __del__(self):
        gc.collect()

live = {i: str(i) * 3 for i in range(60)}
keep = [bytearray(b"k" * i) for i in range(40)]
for i in range(20):
    CollectsInDel()
gc.collect()
gc.collect()
print(sum(len(v) for v in live.values()), sum(len(b) for b in keep), live[59], bytes(keep[3]))
