t = tuple(range(10))
print(t[2:5], t[-3:], t[:0], t[5:2], len(t), t.index(4), t.count(1))
a = list(range(10))
a[2:4] = ["x", "y", "z"]
print(a)
del a[0:2]
print(a, a[1:-1], a + [1], [1] * 3 * 2)
print((1, 2) < (1, 3), [1, 2] == [1, 2], (1,) + (2,), () == tuple())
print(list(range(5))[::1], range(0, 10, 3)[1], len(range(0, 100, 7)), 14 in range(0, 100, 7))
s = "unicode é ü ☃"
print(len(s), s[-1], s.encode("utf-8"), s.encode("utf-8").decode("utf-8") == s)
print(sorted(["b", "a", "C"]), sorted([3, 1, 2], key=lambda v: -v), "".join(reversed("abc")))
print(any([0, 0, 1]), all([1, 2, 0]), min("xyz"), list(map(str, (1, 2))))
x, (y, z) = 1, (2, 3)
print(x, y, z)
