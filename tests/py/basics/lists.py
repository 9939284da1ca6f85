a = [3, 1, 2]
a.append(5)
a.extend([9, 0])
print(a, len(a))
a.sort()
print(a, a[0], a[-1], a[1:3])
print(sorted([5, 2, 7], reverse=True), list(reversed([1, 2, 3])))
a.pop()
a.insert(0, 42)
print(a, a.index(42), 9 in a, a.count(2))
del a[0]
print(a)
print([x * x for x in range(6) if x % 2 == 0])
t = (1, "two", 3.0)
x, y, z = t
print(t, x, y, z, t[1:])
first, *rest = [1, 2, 3, 4]
print(first, rest)
print(list(range(10, 0, -3)), [[0] * 2] * 2)
print(sum([1, 2, 3]), list(enumerate("ab")), list(zip([1, 2], "xy")))
