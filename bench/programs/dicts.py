# Dictionaries and sets: insertion, lookup, update, deletion, get and
# setdefault, iteration (only order-independent results are printed:
# dictionary order is not the same everywhere), word counting.

def int_keys(n):
    d = {}
    for i in range(n):
        d[i * 7 % n] = i
    s = 0
    for i in range(n):
        s += d[i]
    for i in range(0, n, 3):
        del d[i]
    return s, len(d)

def str_keys(n):
    names = ["k" + str(i) for i in range(500)]
    d = {}
    for r in range(n):
        k = names[r % 500]
        d[k] = d.get(k, 0) + r
    total = 0
    for k in d:
        total += d[k]
    for k, v in d.items():
        total -= v
    return len(d), total, sum(d.values()) % 1000003

def word_count(n):
    text = "alpha beta gamma delta alpha beta epsilon alpha zeta eta theta beta"
    words = text.split()
    counts = {}
    for r in range(n):
        for w in words:
            if w in counts:
                counts[w] += 1
            else:
                counts[w] = 1
    return sorted(counts.items())

def setdefault_groups(n):
    groups = {}
    for i in range(n):
        groups.setdefault(i % 97, []).append(i)
    return len(groups), sum(len(v) for v in groups.values()), max(groups[5])

def sets(n):
    a = set()
    for i in range(n):
        a.add(i * 3 % 1000)
    b = set(range(0, 1000, 2))
    return len(a & b), len(a | b), len(a - b), 998 in a

def attrs_dict(n):
    rec = {"x": 1, "y": 2, "z": 3}
    for i in range(n):
        rec["x"] = rec["y"] + rec["z"]
        rec["y"] = rec["x"] - rec["z"]
        rec["z"] = (rec["z"] + 1) & 1023
    return rec["x"], rec["y"], rec["z"]

r = 0
for i in range(12):
    r = int_keys(50000)
print("int_keys", r)
print("str_keys", str_keys(900000))
print("words", word_count(80000))
print("groups", setdefault_groups(300000))
print("sets", sets(300000))
print("record", attrs_dict(500000))
