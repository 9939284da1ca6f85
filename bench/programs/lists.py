# Lists and sorting: append, comprehensions, slicing, index, insert and pop,
# sort of random integers, of strings, with a key, reverse, and sorted().

def rand_list(n, seed):
    x = seed
    out = []
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(x >> 8)
    return out

def weighted(xs):
    s = 0
    for i in range(len(xs)):
        s = (s + (i + 1) * xs[i]) % 1000000007
    return s

def main():
    for seed in (1, 2, 3):
        a = rand_list(80000, seed)
        b = sorted(a)
        print("sorted", b[0], b[-1], weighted(b))
        a.sort(reverse=True)
        print("reverse", a[0], a[-1], weighted(a))

    # Unique keys only: the sort need not be stable.
    pairs = [(v % 1000, v) for v in rand_list(80000, 7)]
    pairs.sort()
    print("tuples", pairs[0], pairs[-1])

    words = ["w" + str(v % 100000) for v in rand_list(20000, 3)]
    ws = sorted(set(words))
    print("strings", len(ws), ws[0], ws[-1])

    keyed = sorted(range(50000), key=lambda v: (v * 7919) % 50021)
    print("key", keyed[0], keyed[-1], weighted(keyed))

    for r in range(4):
        sq = [i * i for i in range(120000) if i % 3]
    print("comp", len(sq), sum(sq) % 1000003)

    c = list(range(1000))
    t = 0
    for r in range(600):
        c.insert(0, c.pop())
        c.append(c.pop(0))
        t += c.index(500) + len(c[100:200]) + c[-1]
    print("shuffle", t)

    m = [[i * j for j in range(100)] for i in range(100)]
    tot = 0
    for row in m:
        for v in row:
            tot += v
    print("matrix", tot)

    for r in range(6):
        st = []
        for i in range(120000):
            st.append(i)
            if i % 3 == 0:
                st.pop()
    print("stack", len(st), st[-1])
    rev = st[:]
    rev.reverse()
    print("copy", rev[0], rev[-1], st == rev[::-1])

main()
