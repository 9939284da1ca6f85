def add(a, b=10, *args, **kwargs):
    return a + b + sum(args) + sum(kwargs.values())


print(add(1), add(1, 2), add(1, 2, 3, 4), add(1, b=5, c=100))


def counter():
    n = 0

    def inc():
        nonlocal n
        n += 1
        return n

    return inc


c = counter()
c()
print(c(), c())

square = lambda x: x * x
print(list(map(square, [1, 2, 3])), list(filter(lambda v: v > 1, [0, 1, 2, 3])))


def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)


print(fact(20))


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def norm2(self):
        return self.x * self.x + self.y * self.y

    def __repr__(self):
        return "Point(%d, %d)" % (self.x, self.y)


p = Point(3, 4)
print(p, p.norm2(), p.x)


def kwonly(a, *, key=1):
    return a, key


print(kwonly(1), kwonly(2, key=3))
g = 5


def use_global():
    global g
    g += 1
    return g


print(use_global(), g)
