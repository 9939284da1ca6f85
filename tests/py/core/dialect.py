# exp: by hand
# Error texts of this system's runtime operations and built-ins where CPython
# words them differently: "unsupported types for __add__: 'list', 'tuple'"
# (CPython: "can only concatenate list ..."), "unsupported type for __neg__",
# "need more than 1 values to unpack" (CPython: "not enough values ..."),
# "'int' object isn't iterable", "self must be of type list, not int"
# (CPython: "descriptor 'append' ..."; the type must match exactly, so a
# subclass instance is refused too), "arg is an empty sequence" without the
# function name, "3-arg pow() not supported", sorted with two positional
# arguments, chr/ord limits. Operators on user classes name the plain special
# method after the in-place and reflected tries failed.
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__, e)


def run(src):
    return lambda: exec(src, {})


class A:
    pass


class R:
    def __radd__(self, o):
        return "radd"

    def __rsub__(self, o):
        return NotImplemented


class L(list):
    pass


def isub():
    y = A()
    y -= 1


def imul():
    y = A()
    y *= 2


cases = [
    ("list + tuple", lambda: [1] + (2,)),
    ("matmul ints", lambda: 2 @ 3),
    ("str + int", lambda: "a" + 1),
    ("int - str", lambda: 1 - "a"),
    ("int in int", lambda: 1 in 5),
    ("A + 1", lambda: A() + 1),
    ("1 + A", lambda: 1 + A()),
    ("1 + R reflected", lambda: 1 + R()),
    ("1 - R NotImplemented", lambda: 1 - R()),
    ("A -= 1 via plain", isub),
    ("A *= 2 via plain", imul),
    ("A < A", lambda: A() < A()),
    ("1 < str", lambda: 1 < "a"),
    ("in A", lambda: 1 in A()),
    ("None + 1", lambda: None + 1),
    ("float @ int", lambda: 2.5 @ 1),
    ("divmod str", lambda: divmod("a", 1)),
    ("except int", run("try:\n    1 / 0\nexcept 5:\n    pass")),
    ("except tuple with int", run("try:\n    1 / 0\nexcept (ValueError, 5):\n    pass")),
    ("neg str", lambda: -"a"),
    ("neg A", lambda: -A()),
    ("invert list", lambda: ~[]),
    ("abs str", lambda: abs("x")),
    ("len int", lambda: len(5)),
    ("hash list", lambda: hash([])),
    ("1 / 0", lambda: 1 / 0),
    ("1 // 0", lambda: 1 // 0),
    ("1 % 0", lambda: 1 % 0),
    ("divmod 1 0", lambda: divmod(1, 0)),
    ("shift neg", lambda: 1 << -1),
    ("rshift neg", lambda: 8 >> -2),
    ("too many", run("a, b = [1, 2, 3]")),
    ("too few", run("a, b, c = (1, 2)")),
    ("star too few", run("a, b, *c = [1]")),
    ("iter too few", run("a, b = iter([7])")),
    ("iter too many", run("a, b = iter([1, 2, 3])")),
    ("iter int", lambda: iter(5)),
    ("next list", lambda: next([1])),
    ("call int", lambda: 5()),
    ("checked append", lambda: list.append(5, 1)),
    ("checked upper", lambda: str.upper(5)),
    ("checked subclass", lambda: list.append(L(), 1)),
    ("dstar int key", lambda: (lambda **k: k)(**{1: 2})),
    ("name missing", lambda: undefined_name),
    ("attr missing", lambda: (5).nope),
    ("type attr missing", lambda: int.nope),
    ("max empty", lambda: max([])),
    ("min empty", lambda: min(())),
    ("max empty key", lambda: max([], key=abs)),
    ("pow 3 args", lambda: pow(2, 3, 5)),
    ("sorted 2 positional", lambda: sorted([2, 1], len)),
    ("chr too big", lambda: chr(0x110000)),
    ("chr negative", lambda: chr(-1)),
    ("ord empty", lambda: ord("")),
    ("ord two", lambda: ord("ab")),
    ("ord two bytes", lambda: ord(b"ab")),
]
for c in cases:
    check(*c)
