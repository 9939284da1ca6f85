# Hashes of numbers: equal numbers of any type hash equal (so they find each other as keys),
# and complex, float and big-int hashes of any size are computed without overflow.
values = [0, 1, -1, -5, 7, 2**30, -2**30, 3 * 2**31, -2**40, 2**70, 0.5, -2.25, 1e30, -3e20]
for v in values:
    same = [v, float(v), complex(v, 0)]
    if isinstance(v, int) and v == float(v):
        hashes = {hash(x) for x in same}
    else:
        hashes = {hash(x) for x in same[1:]}
    print(repr(v), len(hashes) == 1, {v: 1}.get(complex(v, 0)))
parts = [0.0, 1.5, -1.5, 1e30, -1e30, 2.0**31, -(2.0**31), 123456.75]
seen = {}
for re in parts:
    for im in parts:
        c = complex(re, im)
        seen[c] = (re, im)
        assert hash(c) == hash(complex(re, im))
print(len(seen), all(seen[complex(re, im)] == (re, im) for re in parts for im in parts))
print(hash(1.5j) == hash(complex(0, 1.5)), len({1.5j, -1.5j, 1e30j, -1e30j, 1 + 1e30j, (1.5j, 2.5j)}))
