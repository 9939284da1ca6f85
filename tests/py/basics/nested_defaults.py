# Functions with defaults that close over names of the enclosing scope: closures
# with positional, keyword-only and both kinds of defaults, lambdas, and methods
# whose defaults sit beside the __class__ cell that super() and __class__ use.
# (Its precompiled run, vty/py/basics/nested_defaults, checks that they load.)
def outer():
    x = 1

    def inner(y, k=2):
        return x + y + k

    def kw_only(y, *, k=10, j=20):
        return x + y + k + j

    def both(y, k=3, *, j=4):
        return x + y + k + j

    return inner, kw_only, both, lambda y=5: x + y


inner, kw_only, both, lam = outer()
print(inner(3), inner(3, 4), kw_only(1), kw_only(1, j=0), both(1), both(1, 1, j=1), lam(), lam(1))


def counter(start):
    n = [start]

    def step(by=1):
        n[0] += by
        return n[0]

    return step


c = counter(10)
print(c(), c(5), c())


class B:
    def m(s, x=1):
        return x

    def n(s, *, x=7):
        return x


class A(B):
    def m(s, x=2):
        return super().m(x) * 10

    def n(s, *, x=8):
        return super().n(x=x) + 100

    def cls(s, default=3):
        return __class__.__name__, default


a = A()
print(a.m(), a.m(5), a.n(), a.n(x=1), a.cls(), a.cls(4))
