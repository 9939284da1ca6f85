# list: methods, subscription with slices of every step, slice stores and
# deletes, sorting with key/reverse, comparisons and operators.
l = []
for i in range(5):
    l.append(i * i)
print(l, len(l), l.pop(), l.pop(0), l.pop(-1), l, l.pop(), l)
l = [1, 2, 3]
l.insert(-100, "first")
l.insert(100, "last")
l.insert(1, "one")
l.insert(-1, "before last")
print(l)
l.extend([7, 8])
l.extend((9,))
l.extend(range(2))
l.extend("ab")
l.extend([])
l += [10]
l += (11,)
print(l, l.count(1), l.count("z"), l.index(1), l.index(1, 3), l.index(8, -8, -5))
l.remove(1)
l.remove("a")
print(l)
m = l.copy()
m.reverse()
print(m, l == m[::-1], m is not l)
m.clear()
print(m, len(m), bool(m), bool(l))
m.append(1)
print(m)

# Subscription.
l = list(range(10))
print(l[3], l[-1], l[2:5], l[:3], l[7:], l[-3:], l[::2], l[1::3], l[::-1], l[8:2:-2], l[-1:-4:-1], l[5:100], l[100:], l[3:1], l[::-3])
print(l[None:None], l[:-100], l[-100:2], l[2:8:100], l[::-100])
l[0] = "z"
l[-1] = "y"
del l[1]
del l[-2]
print(l)
l = [0, 1, 2, 3, 4]
l[1:2] = [7, 8, 9]
print(l, len(l))
l[1:4] = []
print(l)
l[:0] = ["a", "b"]
print(l)
l[len(l):] = (5, 6)
print(l)
l[2:] = ("x", "y")
print(l)
del l[1:3]
print(l)
del l[:]
print(l)
l = list(range(6))
l[4:1] = [9]
print(l)

# Sorting.
for data in [[], [1], [2, 1], [3, 1, 2], [5, 3, 8, 1, 9, 2, 7, 3, 3, 0, -4], list(range(20, 0, -1)), [1] * 5, ["pear", "fig", "apple", "kiwi"]]:
    a = list(data)
    a.sort()
    b = list(data)
    b.sort(reverse=True)
    print(a, b, sorted(data) == a, sorted(data, reverse=True) == b)
words = ["Banana", "apple", "cherry", "Dates", "fig"]
words.sort(key=str.lower)
print(words, sorted(words, key=lambda w: w[-1]), sorted([3, 1, 2], reverse=True), sorted([-3, 1, -2], key=abs, reverse=True))
pairs = [(2, "b"), (1, "z"), (2, "a"), (1, "a")]
print(sorted(pairs), sorted(pairs, key=lambda p: (p[1], -p[0])), max(pairs), min(pairs))

# Comparisons and operators.
print([1, 2] == [1, 2], [1, 2] != [1, 3], [1, 2] < [1, 3], [1, 2] < [1, 2, 0], [2] > [1, 9], [] < [0], [1, 2] <= [1, 2], [1, [2]] == [1, [2]], [1] == (1,), [1] != "1")
print([1, 2] + [3], [1, 2] * 2, 2 * [0], [1] * 0, [1] * -3, [] * 5, [[]] * 2, 3 in [1, 2, 3], 4 not in [1, 2, 3])
a = [1]
b = a
a += [2]
a *= 2
print(a, b, a is b)
print(list(), list("abc"), list((1, 2)), list(range(3)), list({1: 2}), list(x * 2 for x in [1, 2]), repr([1, "a", None, [2.5]]), str([]))
nested = [1, 2]
nested.append(nested)
print(len(nested), nested[2] is nested)

# Slice stores whose value is the list itself, bounds beyond the ends, and
# lists that contain themselves.
l = [1, 2, 3, 4]
l[1:2] = l
print(l)
l = [1, 2, 3, 4]
l[:] = l
l[3:0] = l
print(l)
l = [1, 2, 3, 4, 5, 6]
l[1:5] = l[2:3]
print(l)
l = [1, 2]
l[10:20] = [9]
l[-100:1] = (7,)
del l[3:1]
del l[-100:-2]
print(l, [1, 2, 3][-2 ** 40:2 ** 40], [1, 2][True], [1, 2, 3].index(3, -1), [1, 2, 3].index(1, -100), [1, 2, 3].index(3, 0, 100))
l = [1, 2, 3]
l.extend(l)
l += l
l *= 2
print(l, len(l))
l = [1, 2, 3]
l.insert(1, l)
print(len(l), l[1] is l, l.count(l), l.index(l))
l = [3, 1, "a", 2, 5]
try:
    l.sort()
except TypeError:
    print("sort TypeError")
print(sorted(l, key=str), sorted(range(1000)) == list(range(1000)), sorted(range(1000, 0, -1))[:3], sorted([2, 1] * 300)[298:302])
print(sorted([0.5, -2, 3, 1.5]), sorted(["b", "a", "B", ""]), sorted([[2], [1, 5], [1]]), sorted([(1, 2), (1,), ()], reverse=True))
