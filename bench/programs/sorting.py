# Sorting 100,000 items: already sorted, reversed, random and with many equal values, as
# ints with list.sort and as records with sorted(key=); the sort must be stable.
N = 100000
REPS = 4
KINDS = ("sorted", "reversed", "random", "equal")


def ints(kind):
    if kind == "sorted":
        return list(range(N))
    if kind == "reversed":
        return list(range(N, 0, -1))
    x = 12345
    out = []
    for i in range(N):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 8)
    if kind == "equal":
        return [v % 8 for v in out]
    return out


def checksum(xs):
    s = 0
    for i in range(0, len(xs), 97):
        s = (s * 31 + xs[i]) % 1000000007
    return s


def first(rec):
    return rec[0]


def main():
    for kind in KINDS:
        a = ints(kind)
        recs = [(v, i) for i, v in enumerate(a)]
        for _ in range(REPS):
            b = a[:]
            b.sort()
            c = sorted(a, reverse=True)
            r = sorted(recs, key=first)
        # Stable: records with equal keys keep their input order.
        stable = all(r[i - 1][0] < r[i][0] or r[i - 1][1] < r[i][1] for i in range(1, N))
        print(kind, checksum(b), checksum(c), checksum([p[1] for p in r]), stable)


main()
