# dict, set and frozenset: methods, views, printing and errors
# (only exception types are printed; insertion order is kept by both systems).
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__)


# dict is a hash map: printing order is its own, so only single-entry dicts are
# printed whole and the rest through sorted().
d = {"b": 1, "a": 2}
d["c"] = 3
print({"k": 1}, repr({1: "v"}), str({(1, 2): None}), {}, {1: {2: [3]}}, {3.5: ["x"]})
print(sorted(d), sorted(d.keys()), sorted(d.values()), sorted(d.items()))
print({"a": 1}.keys(), {"a": 1}.values(), {"a": 1}.items())
print(len(d.keys()), "a" in d.keys(), ("a", 2) in d.items(), 3 in d.values())
print(d.get("a"), d.get("zz"), d.get("zz", 0), d.setdefault("a", 99), d.setdefault("n"), sorted(d))
print(d.pop("n"), d.pop("zz", "dflt"), sorted(d.items()))
d.update({"x": 1}, y=2)
d.update([("z", 3)])
d.update(w=4)
print(sorted(d.items()))
k, v = d.popitem()
print(k not in d, d.get(k, "gone"), len(d))
e = d.copy()
e["b"] = 100
print(d["b"], e["b"], d == e, d == d.copy(), {1: 2} == {1: 2.0}, {1: 2} != {1: 3}, {1: 2, 3: 4} == {3: 4, 1: 2})
print(sorted(dict.fromkeys("ab").items()), dict.fromkeys([1], 0), dict([(1, 2)]), dict(a=1), sorted(dict({"k": "v"}, k2=2)))
e.clear()
print(e, len(e), bool(e), bool(d))
del d["a"]
print("a" in d, "b" in d, 1 in {1: 0}, sorted({i: i * i for i in range(4)}.items()))
d = {}
for i in range(40):
    d[i] = i
for i in range(0, 40, 2):
    del d[i]
print(len(d), sorted(d)[:5], sum(d.values()))
d[0] = "back"
print(len(d), d[0], d[39])
k = {}
k[1] = "int"
k[1.0] = "float"
k[True] = "bool"
print(k)
cases = [
    ("missing key", lambda: {}["x"]),
    ("del missing", lambda: exec("del d['q']", {"d": {}})),
    ("pop missing", lambda: {}.pop(1)),
    ("popitem empty", lambda: {}.popitem()),
    ("unhashable key", lambda: {[1]: 2}),
    ("dict bad seq", lambda: dict([1, 2])),
]
for c in cases:
    check(*c)


# | and |=, update forms and their errors
a = {"x": 1}
b = {"y": 2, "x": 3}
c = a | b
print(sorted(c.items()), a)
a |= {"z": 0}
print(sorted(a.items()))
try:
    {} | [1]
except TypeError:
    print("TypeError")
print({1, 2} == {1, 2}, {1} == [1], {1} < {1, 2}, frozenset([1]) < {1, 2})
s = set("abc")
print(sorted(s - set("b")), sorted(set(range(5)) - {0} - {4}))
print(repr(set()), repr(frozenset()), str({"q"}))
dd = {}
dd.update(a=1)
dd.update({"b": 2}.items())
print(sorted(dd.items()))
try:
    dd.update([(1, 2, 3)])
except ValueError as e:
    print("ValueError")
try:
    dd.update(5)
except TypeError:
    print("TypeError update")
print({}.fromkeys([]), dict.fromkeys(range(3), "v") == {0: "v", 1: "v", 2: "v"})


# keys are compared by __eq__ and __hash__
class Key:
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        return self.v % 3

    def __eq__(self, o):
        return isinstance(o, Key) and o.v == self.v


kd = {Key(1): "one", Key(4): "four"}
print(kd[Key(4)], Key(7) in kd, len(kd))

# set / frozenset
s = {3, 1, 2}
s.add(2)
s.add(4)
print(sorted(s), len(s), 3 in s, 9 not in s, set(), frozenset())
print({1}, {"a"}, frozenset({5}), repr({7}), set([1, 1]), frozenset("aa"))
s.discard(99)
s.discard(4)
s.remove(3)
print(sorted(s), sorted(s.copy()), s.pop() in (1, 2), len(s))
a, b = {1, 2, 3}, {2, 3, 4}
print(sorted(a | b), sorted(a & b), sorted(a - b), sorted(a ^ b))
print(sorted(a.union(b, [9])), sorted(a.intersection(b)), sorted(a.difference(b)), sorted(a.symmetric_difference(b)))
print(a <= b, {2} <= a, {2} < a, a < a, a >= {1}, a > a, a == {3, 2, 1}, a != b)
print(a.issubset([1, 2, 3, 4]), a.issuperset([1]), a.isdisjoint({7}), a.isdisjoint(b))
c = set(a)
c |= {10}
c &= {1, 10, 2}
c -= {1}
c ^= {2, 20}
print(sorted(c))
c = set(a)
c.update([5], (6,))
c.intersection_update({1, 5, 6})
c.difference_update([6])
c.symmetric_difference_update({1, 7})
print(sorted(c))
c.clear()
print(c, bool(c))
fs = frozenset([1, 2])
print(sorted(fs | {3}), type(fs | {3}).__name__, type({3} | fs).__name__, fs == {1, 2}, hash(fs) == hash(frozenset([2, 1])))
print({fs: "key"}[frozenset([2, 1])], sorted(fs.union([5])), sorted(fs.intersection({2})), fs.issubset({1, 2}))
print(len({frozenset([1]), frozenset([1])}), {1, 2} == frozenset([1, 2]))
cases = [
    ("remove missing", lambda: set().remove(1)),
    ("pop empty", lambda: set().pop()),
    ("unhashable", lambda: {[1]}),
    ("frozenset add", lambda: frozenset().add(1)),
    ("set hash", lambda: hash(set())),
    ("set + set", lambda: {1} + {2}),
    ("set index", lambda: s[0]),
]
for c in cases:
    check(*c)
