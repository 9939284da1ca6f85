def gen(n):
    for i in range(n):
        yield i * 2


print(list(gen(4)))
g = gen(2)
print(next(g), next(g))
try:
    next(g)
except StopIteration:
    print("stopped")


def echo():
    got = yield "ready"
    while True:
        got = yield "got %s" % got


e = echo()
print(next(e), e.send(1), e.send("x"))


def outer():
    yield 0
    r = yield from gen(2)
    yield r


print(list(outer()))
print(sum(x for x in range(5)), list(x + 1 for x in (1, 2)))


def closing():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup")


c = closing()
print(next(c))
c.close()
