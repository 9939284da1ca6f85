# Sets of strings: building, membership, discard and re-add, and the set operations.
N = 40000


def words(n, seed):
    x = seed
    out = []
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append("w" + str(x >> 12))
    return out


def main():
    a_words = words(N, 1)
    b_words = words(N, 2)
    for r in range(13):
        a = set(a_words)
        b = set()
        for w in b_words:
            b.add(w)
        hits = 0
        for w in a_words:
            if w in b:
                hits += 1
        for w in a_words[::2]:
            a.discard(w)
        for w in a_words[::4]:
            a.add(w)
        print(len(a), len(b), hits, len(a & b), len(a | b), len(a - b), len(a ^ b))
    seen = set()
    dup = 0
    for w in a_words + b_words:
        if w in seen:
            dup += 1
        else:
            seen.add(w)
    print("dup", dup, len(seen), "w12345" in seen)


main()
