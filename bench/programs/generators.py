# Generators: generator functions, generator expressions, yield from,
# send(), and iterator helpers over them.

def count_up(n):
    i = 0
    while i < n:
        yield i
        i += 1

def squares(it):
    for v in it:
        yield v * v

def chain(*its):
    for it in its:
        yield from it

def fib_gen():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, (a + b) & 0xFFFFFF

def accumulator():
    total = 0
    while True:
        v = yield total
        if v is None:
            break
        total += v

def take(n, it):
    out = []
    for v in it:
        if len(out) >= n:
            break
        out.append(v)
    return out

def main():
    print("count", sum(count_up(1500000)))
    print("pipeline", sum(squares(count_up(1200000))) % 1000003)
    print("chain", sum(chain(range(450000), count_up(450000), [1, 2, 3])))
    print("genexpr", sum(x * 2 for x in range(1200000) if x % 5))
    for r in range(8):
        f = take(100000, fib_gen())
    print("fib", f[-1], len(f))
    acc = accumulator()
    next(acc)
    last = 0
    for i in range(750000):
        last = acc.send(i & 0xFF)
    print("send", last)
    pairs = 0
    for i, (a, b) in enumerate(zip(count_up(450000), squares(count_up(450000)))):
        pairs += (b - a) & 0xFF
    print("zip", pairs)
    m = list(map(lambda v: v + 1, filter(lambda v: v & 1, count_up(150000))))
    print("mapfilter", len(m), m[-1])

main()
