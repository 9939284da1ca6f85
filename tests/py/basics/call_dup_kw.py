# A keyword that reaches a call twice (by name and through ** mappings) is
# refused for every kind of callee; distinct keywords still bind.


def f(a=0, **kw):
    return a, sorted(kw.items())


def g(a, b):
    return a, b


class Keys:
    # A mapping that is not a dict: keys() and __getitem__.
    def __init__(self, *names):
        self.names = names

    def keys(self):
        return self.names

    def __getitem__(self, k):
        return k * 2


class C:
    def __init__(self, **kw):
        self.kw = kw

    def m(self, **kw):
        return sorted(kw.items())


refused = [
    ("named param and **", "a", lambda: f(a=1, **{"a": 2})),
    ("into **kw", "b", lambda: f(b=1, **{"b": 2})),
    ("two ** dicts", "b", lambda: f(**{"b": 1}, **{"b": 2})),
    ("name after **", "b", lambda: f(**{"b": 1}, b=2)),
    ("** mapping", "x", lambda: f(x=1, **Keys("x"))),
    ("mapping then dict", "y", lambda: f(**Keys("z", "y"), **{"y": 0})),
    ("mapping repeats a key", "x", lambda: f(**Keys("x", "x"))),
    ("positional then **", "a", lambda: g(1, **{"a": 2})),
    ("method", "b", lambda: C().m(b=1, **{"b": 2})),
    ("constructor", "a", lambda: C(a=1, **{"a": 2})),
    ("native dict()", "a", lambda: dict(a=1, **{"a": 2})),
    ("native print()", "sep", lambda: print(1, sep="", **{"sep": "-"})),
]
for label, name, call in refused:
    try:
        print(label, "accepted", call())
    except TypeError as e:
        msg = str(e)
        print(label, "TypeError", "multiple values" in msg, repr(name) in msg)

accepted = [
    ("one dict", lambda: f(**{"a": 1, "b": 2})),
    ("names and dict", lambda: f(1, b=2, **{"c": 3})),
    ("dict then name", lambda: g(**{"b": 1}, a=2)),
    ("mapping", lambda: f(**Keys("x", "y"))),
    ("two dicts", lambda: f(**{"b": 1}, **{"c": 2})),
    ("method", lambda: C().m(**{"b": 1}, c=2)),
    ("native", lambda: sorted(dict(a=1, **{"b": 2}).items())),
]
for label, call in accepted:
    print(label, call())
