# Function calls: positional, default and keyword arguments, closures,
# recursion, *args, bound methods and lambdas.

def add(a, b):
    return a + b

def add3(a, b, c=1):
    return a + b + c

def kw(a, b=2, c=3):
    return a * b + c

def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

def make_adder(k):
    def adder(x):
        return x + k
    return adder

def varargs(*args):
    return len(args)

def counter():
    n = 0
    def step():
        nonlocal n
        n += 1
        return n
    return step

def main():
    total = 0
    for i in range(900000):
        total = add(total, i) & 0xFFFFFF
        total = add3(total, 1) & 0xFFFFFF
        total = add3(total, 1, c=2) & 0xFFFFFF
        total = kw(total, c=5) & 0xFFFFFF
    print("plain", total)

    print("fib", fib(28))

    inc = make_adder(3)
    t = 0
    for i in range(600000):
        t = inc(t) & 0xFFFF
    print("closure", t)

    v = 0
    for i in range(400000):
        v += varargs(i, i, i)
    print("varargs", v)

    step = counter()
    for i in range(500000):
        step()
    print("nonlocal", step())

    sq = lambda x: x * x
    s = 0
    for i in range(500000):
        s = (s + sq(i)) % 1000003
    print("lambda", s)

main()
