# exp: by hand
# Built-in types where this system differs from CPython: floats are single
# precision in a word that keeps 21 mantissa bits (1 / 3 prints 0.3333333,
# 0.1 + 0.2 == 0.3 holds, 1e-45 is 0), dir() inside a
# function lists the module namespace (functions keep no local dictionary),
# compile() code is callable, writing to a closed StringIO raises OSError [Errno 9] EBADF (CPython:
# ValueError), and the error texts of bytearray, memoryview, array and print.
import array
import io


def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__, e)


def store(obj, i, v):
    obj[i] = v


def local_dir():
    hidden_local = 1
    return "hidden_local" in dir(), "check" in dir()


cases = [
    ("third", lambda: 1 / 3),
    ("tenth sum", lambda: (0.1 + 0.2, 0.1 + 0.2 == 0.3)),
    ("big float", lambda: (1e30, 2.0 ** 100, 16777217.0)),
    ("small float", lambda: (1e-30, 1e-45 > 0)),
    ("dir in function", local_dir),
    ("closed write", lambda: (lambda s: (s.close(), s.write("a")))(io.StringIO())),
    ("closed read", lambda: (lambda s: (s.close(), s.read()))(io.StringIO("x"))),
    ("bytearray 256", lambda: store(bytearray(1), 0, 256)),
    ("bytearray index", lambda: bytearray(2)[5]),
    ("memoryview readonly", lambda: store(memoryview(b"ab"), 0, 1)),
    ("memoryview int", lambda: memoryview(5)),
    ("array bad code", lambda: array.array("z")),
    ("array index", lambda: array.array("i", [1])[3]),
    ("print file int", lambda: print("x", file=5)),
    ("getattr int name", lambda: getattr(5, 3)),
    ("float bad", lambda: float("abc")),
    ("int of inf", lambda: int(float("inf"))),
    ("int of nan", lambda: int(float("nan"))),
    ("float div zero", lambda: 1.5 / 0),
    ("complex div zero", lambda: (1 + 1j) / 0),
]
for c in cases:
    check(*c)

# compile() returns the module function, which can be called: it runs in the
# caller's globals.
compile("print('called code', len([1, 2, 3]))\nCALLED = 1", "<c>", "exec")()
print("stored", CALLED)
