# A short tour of the virtual board's Python: run with `tools/run.sh`, or
# `build/ferrowick run examples/demo.py`.
import sys
import gc


def primes(limit):
    sieve = [True] * limit
    for n in range(2, limit):
        if sieve[n]:
            yield n
            for m in range(n * n, limit, n):
                sieve[m] = False


class Counter:
    def __init__(self):
        self.counts = {}

    def add(self, word):
        self.counts[word] = self.counts.get(word, 0) + 1

    def top(self, n):
        return sorted(self.counts.items(), key=lambda kv: (-kv[1], kv[0]))[:n]


print("Hello from Ferrowick on", sys.platform)
print("primes below 50:", list(primes(50)))
print("2 ** 100 =", 2 ** 100)
c = Counter()
for w in "the quick brown fox jumps over the lazy dog the end".split():
    c.add(w)
print("most common:", c.top(2))
try:
    {}["missing"]
except KeyError as e:
    print("caught KeyError", e)
gc.collect()
print("heap in use:", gc.mem_alloc(), "bytes; free:", gc.mem_free(), "bytes")
