# Large dictionaries: 50,000 string keys and 50,000 int keys, built, looked up,
# thinned by deletions and refilled (the deleted slots are reused), in rounds.
N = 50000


def str_round(keys):
    d = {}
    for i, k in enumerate(keys):
        d[k] = i
    s = 0
    for k in keys:
        s += d[k]
    for k in keys[::3]:
        del d[k]
    miss = 0
    for k in keys:
        if k not in d:
            miss += 1
    for k in keys[::3]:
        d[k] = 1
    for k in keys[1::2]:
        del d[k]
    return s, miss, len(d), sum(d.values()) % 1000003


def int_round(r):
    d = {}
    for i in range(N):
        d[i * 7919 + r] = i
    s = 0
    for i in range(N):
        s += d[i * 7919 + r]
    for i in range(0, N, 2):
        del d[i * 7919 + r]
    for i in range(N, N + N // 2):
        d[i * 7919 + r] = i
    hits = 0
    for i in range(0, N + N // 2, 5):
        if i * 7919 + r in d:
            hits += 1
    return s, hits, len(d)


def churn():
    # A queue of live keys: one insertion and one deletion per step.
    d = {}
    for i in range(1000):
        d["q" + str(i)] = i
    for i in range(1000, 60000):
        d["q" + str(i)] = i
        del d["q" + str(i - 1000)]
    return len(d), min(d.values()), max(d.values())


keys = ["key" + str(i * 31 % 100003) for i in range(N)]
for r in range(5):
    print("str", str_round(keys))
    print("int", int_round(r))
print("churn", churn())
