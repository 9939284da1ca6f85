d = {"a": 1, "b": 2}
d["c"] = 3
print(sorted(d.items()), len(d), d["b"], d.get("z"), d.get("z", 0))
print(sorted(d.keys()), sorted(d.values()), sorted(d.items()))
del d["a"]
print("a" in d, "b" in d)
print(sorted({k: v * 10 for k, v in d.items()}.items()))
d.update({"x": 9})
print(d.pop("x"), d.setdefault("y", 7), sorted(d))
print({"only": 1})
s = {1, 2, 3}
s.add(2)
s.add(4)
print(sorted(s), len(s), 3 in s, sorted(s & {2, 9}), sorted(s | {9}))
try:
    d["missing"]
except KeyError as e:
    print("KeyError", e.args)
