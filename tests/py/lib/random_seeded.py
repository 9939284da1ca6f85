# random: seeded runs repeat CPython's integer results; random() and uniform() are
# CPython's values rounded to single precision, shown to 4 decimals.
import random

log = []
for seed in [0, 1, 12345, -7, 2**40 + 3, 2**100, "board", b"\x00\xff", True]:
    random.seed(seed)
    log.append((seed, [random.getrandbits(k) for k in (1, 8, 31, 32, 33, 64, 100)],
                ["%.4f" % random.random() for _ in range(3)],
                [random.randrange(10) for _ in range(5)], random.randrange(5, 100, 7), random.randrange(100, 5, -3),
                random.randint(-3, 3), random.randrange(2**70), random.choice("abcdef"),
                "%.4f" % random.uniform(2, 5)))
    x = list(range(10))
    random.shuffle(x)
    log.append(x)
for line in log:
    print(line)

random.seed(42)
a = [random.random() for _ in range(5)]
random.seed(42)
print(a == [random.random() for _ in range(5)], all(0 <= v < 1 for v in a))
random.seed()
print(len({random.getrandbits(32) for _ in range(20)}) > 15)
for bad in [lambda: random.randrange(0), lambda: random.randrange(5, 5), lambda: random.randrange(1, 5, 0),
            lambda: random.choice([]), lambda: random.getrandbits(-1),
            lambda: random.seed([1])]:
    try:
        bad()
    except (ValueError, IndexError, TypeError) as e:
        print(type(e).__name__, e)
