# tuple, range and slice: construction, operators, subscription, hashing,
# printing and slice normalisation.
t = (1, "a", None)
print(t, (1,), (), tuple(), tuple([1, 2]), tuple("ab"), tuple(range(3)), tuple(x for x in "xy"), len(t), bool(()), bool((0,)))
print(t[0], t[-1], t[1:], t[:0], t[5:], t[-2:], t + (2,), (1, 2) * 2, 2 * (3,), (1,) * 0, (1,) * -1, () + (), 1 in t, "b" in t)
print(t.count(1), (1, 2, 1, 1).count(1), (1, 2, 3, 2).index(2), (1, 2, 3, 2).index(2, 2), (1, 2, 3, 2).index(3, -3, -1))
print((1, 2) == (1, 2), (1, 2) < (1, 3), (1, 2) < (1, 2, 3), (2,) > (1, 5), (1, 2) <= (1, 2), (1, 2) >= (1, 3), () < (0,), (1, (2, 3)) == (1, (2, 3)), (1,) == [1], (1, 2) != (1, 2.5))
print(hash((1, 2)) == hash((1, 2)), hash(()) == hash(()), hash((1, "a", (2,))) == hash((1, "a", (2,))), {(1, 2): "x"}[(1, 2)], {(): 0}[()])
a = (1,)
b = a
a += (2,)
a *= 2
print(a, b, repr((1, "x")), str(((),)), tuple(a) is a)
x, (y, z) = 1, (2, 3)
print(x, y, z)

r = range(0, 10, 3)
print(len(r), r[3], r[-1], list(r), r, range(5), range(2, 5), range(10, 0, -3), list(range(10, 0, -3)), bool(range(0)), bool(range(1)))
for args in [(5,), (2, 5), (5, 2), (0, 10, 3), (10, 0, -3), (-5, 5, 4), (5, -5, -4), (0, 1, 10), (3, 3), (0, -1), (-3, 0, -1), (10, 0, -1)]:
    r = range(*args)
    print(args, len(r), list(r), r.start, r.stop, r.step, 3 in r, -1 in r, list(reversed(r)) == list(r)[::-1] if len(r) else None)
print(range(10, 0, -3)[::2], range(10)[2:8:2], range(10)[::-1], range(0, 20, 2)[1:-1], range(5)[10:], range(10)[-3:], range(1, 7)[::3], list(range(10, 0, -3)[::2]))
print(sum(range(101)), [i for i in range(3, 0, -1)], 2 ** 40 in range(10), range(0, 10, 3)[1], range(-10, 10)[-20])

s = slice(5)
print(s, s.start, s.stop, s.step, slice(1, 2), slice(1, 2, 3), slice(None, None, -1), slice("a", [1]))
for sl in [slice(None), slice(None, None, -1), slice(1, 4), slice(-2, None), slice(None, -1), slice(-100, 100), slice(100, -100, -1), slice(None, None, 2), slice(3, 0, -1), slice(-1, -6, -2), slice(0, 5, -1), slice(4, 5, 3)]:
    print(sl, sl.indices(5), sl.indices(0), list(range(5))[sl], "abcde"[sl.start:sl.stop] if sl.step is None else "")
class Idx:
    def __getitem__(self, k):
        return k
print(Idx()[1:2], Idx()[::3], Idx()[1:2, 3], Idx()[:])

# Ranges near the ends of the machine-integer range, indices and containment.
def count(r):
    n = 0
    for i in r:
        n += 1
        if n > 10:
            break
    return n


for r in [range(2147483640, 2147483647, 5), range(-2147483640, -2147483647, -5), range(0, 2147483647, 2 ** 30 - 1), range(2147483646, -2147483647, -(2 ** 30 - 1))]:
    print(r, len(r), count(r), list(r), r[-1], r[0])
print(len(range(-2 ** 30, 2 ** 30 - 1, 3)), range(0, 2 ** 30, 2 ** 28)[3], range(0, 100, 7)[-3::-2], range(10)[-10], range(10, 0, -2)[-1], range(5)[True])
print(5 in range(0, 10, 5), 6 in range(0, 10, 5), 10 in range(0, 10, 5), -2 in range(0, -10, -2), "a" in range(3), 1.0 in range(3))
print((1, 2) * 3 + (1, 2), (1, 2)[-2 ** 40:], (1, 2)[True:], (1,) * (2 ** 70 - 2 ** 70 + 2), (1, [2, 3]) < (1, [2, 4]), (1, 2) == (1, 2.0), str(slice(1, None)), repr(slice("a", 2, None)))
