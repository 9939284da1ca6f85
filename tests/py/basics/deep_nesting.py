# options: --ram 33554432 --cstack 262144
# exp: by hand (the C-stack limit differs from the desktop interpreter's)
# Deeply nested data reaches the C-stack limit in every recursive operation and ends in
# RuntimeError, never a crash.
N = 40000

def nest(leaf, wrap):
    x = leaf
    for i in range(N):
        x = wrap(x)
    return x

lists = nest([], lambda x: [x]), nest([], lambda x: [x])
tuples = nest((), lambda x: (x,)), nest((), lambda x: (x,))
dicts = nest({}, lambda x: {"k": x}), nest({}, lambda x: {"k": x})
cases = [
    ("list ==", lambda: lists[0] == lists[1]),
    ("list <", lambda: lists[0] < lists[1]),
    ("list in", lambda: lists[0] in [lists[1]]),
    ("list index", lambda: [lists[1]].index(lists[0])),
    ("sorted", lambda: sorted(lists)),
    ("tuple ==", lambda: tuples[0] == tuples[1]),
    ("tuple hash", lambda: hash(tuples[0])),
    ("dict key", lambda: {tuples[0]: 1}[tuples[1]]),
    ("frozenset ==", lambda: frozenset([tuples[0]]) == frozenset([tuples[1]])),
    ("dict ==", lambda: dicts[0] == dicts[1]),
    ("repr", lambda: repr(lists[0])),
    ("str dict", lambda: str(dicts[0])),
]
for name, f in cases:
    try:
        f()
        print(name, "returned")
    except RuntimeError as e:
        print(name, "RuntimeError", e)
