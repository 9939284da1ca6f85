# list.sort and sorted: stable with key= and reverse=, keys computed once per item, ordered
# and reversed input, a list changed during the sort, and raising comparisons and keys that
# leave the list a permutation of its items.
def lcg(seed):
    while True:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        yield seed >> 8


gen = lcg(7)
inputs = [
    ("random", [next(gen) % 1000 for _ in range(3000)]),
    ("few values", [next(gen) % 3 for _ in range(3000)]),
    ("ascending", list(range(3000))),
    ("descending", list(range(3000, 0, -1))),
    ("sawtooth", [i % 97 for i in range(3000)]),
    ("short", [2, 1]),
]
for name, a in inputs:
    recs = [(x, i) for i, x in enumerate(a)]
    by_key = sorted(recs, key=lambda r: r[0])
    by_key_rev = sorted(recs, key=lambda r: r[0], reverse=True)
    plain = list(a)
    plain.sort()
    ordered = all(plain[i - 1] <= plain[i] for i in range(1, len(plain)))
    print(name, by_key == sorted(recs), by_key_rev == sorted(recs, key=lambda r: (-r[0], r[1])), ordered,
          sorted(a, reverse=True) == plain[::-1])

# Sorting by a second key, then by the first: the classic use of stability.
people = [("ann", 31), ("bob", 25), ("cid", 31), ("dan", 25), ("eve", 40), ("fay", 25)]
people.sort(key=lambda p: p[0], reverse=True)
people.sort(key=lambda p: p[1])
print(people)

calls = 0


def counted(x):
    global calls
    calls += 1
    return -x


print(sorted(range(500), key=counted)[:3], calls)


# A comparison that raises after a given number of calls, at every stage of the sort.
class Cmp:
    budget = 0

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        Cmp.budget -= 1
        if Cmp.budget == 0:
            raise ArithmeticError("stop")
        return self.v < other.v


for budget in (1, 50, 3000, 12000, 10**6):
    items = [Cmp(next(gen) % 500) for _ in range(2000)]
    before = sorted(id(x) for x in items)
    Cmp.budget = budget
    try:
        items.sort()
        print(budget, "finished")
    except ArithmeticError as e:
        print(budget, e, sorted(id(x) for x in items) == before)
Cmp.budget = 0


def raising_key(x):
    if x == 1234:
        raise KeyError(x)
    return x


items = list(range(2000, 0, -1))
try:
    items.sort(key=raising_key)
except KeyError as e:
    print("key", e, items == list(range(2000, 0, -1)))

# A key or comparison that changes the list: it looks empty during the sort.
victim = [3, 1, 2] * 100
seen = []


def meddle(x):
    seen.append(len(victim))
    victim.append(x)
    return x


try:
    victim.sort(key=meddle)
except ValueError as e:
    print(e, len(victim), seen[0])


class Clear:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        victim.clear()
        return self.v < other.v


victim = [Clear(i % 7) for i in range(300)]
try:
    victim.sort()
except ValueError as e:
    print(e, len(victim), sorted(x.v for x in victim) == sorted(i % 7 for i in range(300)))
