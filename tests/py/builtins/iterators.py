# iter/next with StopIteration values, the iterator built-ins and the index
# iterator of objects with only __getitem__.
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__, e.args if isinstance(e, StopIteration) else "")


it = iter([1, 2])
print(next(it), next(it), next(it, "end"))
check("next exhausted", lambda: next(it))


def gen():
    yield 1
    return "retval"


g = gen()
next(g)
try:
    next(g)
except StopIteration as e:
    print("stop value", e.value, e.args)


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration(99)
        self.n -= 1
        return self.n


print("custom", list(Countdown(3)), [x * 2 for x in Countdown(2)])
c = Countdown(1)
next(c)
try:
    next(c)
except StopIteration as e:
    print("custom stop", e.value)


class Indexed:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10


print("index iter", list(Indexed()), 20 in Indexed(), 5 in Indexed())


class OnlyIter:
    def __iter__(self):
        return iter([1, 2, 3])


print("in via __iter__", 3 in OnlyIter(), 4 in OnlyIter())
check("iter int", lambda: iter(5))
check("next list", lambda: next([1]))


# yield from a non-generator iterator gets the StopIteration value
def delegate():
    r = yield from Countdown(2)
    yield ("result", r)


print("yield from", list(delegate()))

# enumerate / zip / map / filter / reversed
print(list(enumerate("abc")), list(enumerate("ab", 5)), list(enumerate([], 1)))
print(list(enumerate("xy", start=-1)))
print(list(zip([1, 2, 3], "ab")), list(zip()), list(zip([1])), list(zip(range(3), range(10, 13), "xyz")))
print(list(map(abs, [-1, 2, -3])), list(map(lambda a, b: a + b, [1, 2, 3], [10, 20])))
print(list(filter(None, [0, 1, "", "a", None, [], [0]])), list(filter(lambda x: x % 2, range(7))))
print(list(reversed([1, 2, 3])), list(reversed("abc")), list(reversed(range(4))), list(reversed(())))


class Rev:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        return "abc"[i]


print("reversed seq protocol", list(reversed(Rev())))
e = enumerate(map(str, filter(None, zip([1, 0], [0, 0]))))
print("chained", list(e))
m = map(int, ["1", "2"])
print("single pass", list(m), list(m))
z = zip(iter([1, 2, 3]), iter([4]))
print("zip stops", list(z))
print("iter is self", iter(e) is e, iter(m) is m)
check("reversed gen", lambda: reversed(x for x in [1]))
check("enumerate int", lambda: enumerate(5))
check("map int", lambda: list(map(abs, 3)))
print(dict(zip("ab", [1, 2])), sum(map(len, ["ab", "c"])), any(map(bool, [0, 0])))
