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
print(dict(zip("ab", [1, 2])) == {"a": 1, "b": 2}, sum(map(len, ["ab", "c"])), any(map(bool, [0, 0])))


# yield from: send passes through; a non-generator iterator's throw is used
def gen2():
    x = yield 1
    print("got", x)
    yield 2


def deleg():
    return (yield from gen2())


d = deleg()
print(next(d), d.send("sent"))


class It:
    def __init__(self):
        self.i = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.i += 1
        if self.i > 2:
            raise StopIteration("done")
        return self.i

    def throw(self, *a):
        return "thrown"


def deleg2():
    r = yield from It()
    print("ret", r)


print(list(deleg2()))
d2 = deleg2()
print(next(d2), d2.throw(ValueError("x")))


# close, throw and send delegated to non-generator iterators
class ItC:
    def __init__(self):
        self.i = 0
        self.closed = False

    def __iter__(self):
        return self

    def __next__(self):
        self.i += 1
        return self.i

    def close(self):
        self.closed = True


class Plain:
    def __iter__(self):
        return self

    def __next__(self):
        return 1


it = ItC()


def d():
    yield from it


g = d()
print(next(g), next(g))
g.close()
print("closed", it.closed)


def d2():
    yield from Plain()


g = d2()
next(g)
try:
    g.throw(KeyError("k"))


except KeyError as e:
    print("thrown out", e.args)


g = d2()
next(g)
g.close()
print("close plain ok")


def d3():
    try:
        yield from Plain()
    except ValueError as e:
        yield "caught " + str(e)


g = d3()
next(g)
print(g.throw(ValueError("v")))


class Sender:
    def __iter__(self):
        return self

    def __next__(self):
        return "n"

    def send(self, v):
        return "sent " + str(v)


def d4():
    yield from Sender()


g = d4()
print(next(g), g.send(5), g.send(None))
