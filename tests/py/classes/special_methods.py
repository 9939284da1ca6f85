# Operators and protocols dispatched to special methods.
class V:
    def __init__(self, x):
        self.x = x

    def __repr__(self):
        return "V(%d)" % self.x

    def __add__(self, o):
        return V(self.x + (o.x if isinstance(o, V) else o))

    def __radd__(self, o):
        return ("radd", o)

    def __sub__(self, o):
        return V(self.x - o)

    def __rsub__(self, o):
        return ("rsub", o)

    def __mul__(self, o):
        return ("mul", o)

    def __iadd__(self, o):
        self.x += 100 * o
        return self

    def __neg__(self):
        return V(-self.x)

    def __lt__(self, o):
        return self.x < o.x

    def __eq__(self, o):
        return isinstance(o, V) and self.x == o.x

    def __hash__(self):
        return self.x

    def __len__(self):
        return self.x

    def __contains__(self, item):
        return item == self.x


a = V(1)
b = V(2)
print(a + b, a + 5, 5 + a, a - 1, 10 - a, -a)
print(a < b, b < a, a == V(1), a != V(1), a == 1)
c = a
c += 2
print(c, c is a)
c *= 3
print(c)
print(len(V(4)), bool(V(0)), bool(V(3)), 3 in V(3), 4 in V(3), 4 not in V(3))
print({V(7): "seven"}[V(7)])


class NoEq:
    pass


n = NoEq()
print(n == n, n != n, n == NoEq(), hash(n) == hash(n))
d = {n: 1}
print(d[n])


class OnlyEq:
    def __eq__(self, o):
        return True


try:
    hash(OnlyEq())
except TypeError:
    print("unhashable")


class Left:
    def __add__(self, o):
        return NotImplemented


class Right:
    def __radd__(self, o):
        return "right"


print(Left() + Right())


class Seq:
    def __init__(self):
        self.items = {}

    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10

    def __setitem__(self, k, v):
        self.items[k] = v

    def __delitem__(self, k):
        del self.items[k]


s = Seq()
s["a"] = 1
s["b"] = 2
del s["a"]
print(s[2], list(s), s.items, 20 in s, 25 in s)


class Count:
    def __init__(self, n):
        self.n = n
        self.i = 0

    def __iter__(self):
        return self

    def __next__(self):
        if self.i == self.n:
            raise StopIteration
        self.i += 1
        return self.i


print(list(Count(4)), sum(Count(3)), [x * 2 for x in Count(2)])


class Adder:
    def __init__(self, base):
        self.base = base

    def __call__(self, x, y=0):
        return self.base + x + y


add = Adder(10)
print(add(1), add(1, y=5), callable(add), callable(a))


class Ctx:
    def __enter__(self):
        print("enter")
        return "value"

    def __exit__(self, exc_type, exc, tb):
        print("exit", exc_type is not None)
        return True


with Ctx() as v:
    print("body", v)
with Ctx():
    raise ValueError("swallowed")
print("after")


class Conv:
    def __int__(self):
        return 42

    def __float__(self):
        return 0.5

    def __bool__(self):
        return False

    def __str__(self):
        return "conv-str"

    def __repr__(self):
        return "conv-repr"


cv = Conv()
print(int(cv), float(cv), bool(cv), str(cv), repr(cv), [cv])
if not cv:
    print("falsy")
