# exp: by hand
# Where classes here differ from CPython: depth-first lookup, the native object
# made from the constructor's arguments, and this system's error texts.
class A:
    def f(self):
        return "A"


class B(A):
    pass


class C(A):
    def f(self):
        return "C"


class D(B, C):
    pass


print(D().f())


class Named(list):
    def __init__(self, name):
        self.name = name


n = Named("ab")
print(n, n.name)


class Early(list):
    def __init__(self):
        self.append(1)


def show(fn):
    try:
        fn()
    except Exception as e:
        print(type(e).__name__ + ":", e)


show(lambda: Early())
show(lambda: type("X", (int, list), {}))
show(lambda: type(1, 2))


class BadInit:
    def __init__(self):
        return 1


show(lambda: BadInit())
show(lambda: A()())
show(lambda: A().missing)
show(lambda: A.missing)
show(lambda: super(1, A()))
show(lambda: issubclass(1, A))
show(lambda: isinstance(1, 2))
show(lambda: object.__new__(int))
show(lambda: hash(type("E", (), {"__eq__": lambda s, o: True})()))
show(lambda: A() + 1)
show(lambda: 1 - A())
show(lambda: len(A()))
show(lambda: iter(A()))
show(lambda: A()[0])


class P:
    @property
    def ro(self):
        return 1


def set_ro():
    P().ro = 2


show(set_ro)


class Base:
    pass


class Sub(Base):
    pass


def late_property():
    Base.p = property(lambda self: 1)


show(late_property)
print(repr(A())[:10])
