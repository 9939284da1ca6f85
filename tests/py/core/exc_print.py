# exp: by hand
# Printing of exceptions and the traceback module in this system's form:
# repr keeps the argument tuple ("ValueError('v',)"), str of one argument is
# that argument (KeyError too), OSError with a known number prints
# "[Errno N] text" (its own texts, e.g. "No such file/directory"), traceback
# entries carry no source lines, a chained exception is printed once, and
# format_exception returns one string, a given tb is used only with a non-zero
# limit (None means 0), and a user __str__ is not used for the report line
# (CPython uses it). ReloadException is built in.
import errno
import io
import traceback


def show(e):
    print(type(e).__name__, "str=" + str(e), "repr=" + repr(e))


for e in [Exception(), ValueError("v"), KeyError("k"), TypeError("a", 2), IndexError(5), OSError(2),
          OSError(2, "text"), OSError(28), OSError(30, "ro"), OSError(9), OSError(errno.ETIMEDOUT), OSError(9999), OSError("name"),
          OSError(1, "a", "b"), TimeoutError(), ReloadException()]:
    show(e)
o = OSError(13, "denied", "file.txt")
print(o.errno, o.strerror, o.filename, o.args)
o = OSError(2)
print(o.errno, o.strerror, o.filename)
print(issubclass(ReloadException, BaseException), issubclass(ReloadException, Exception))


def inner(x):
    return 10 // x


def middle():
    return inner(0)


def outer():
    middle()


try:
    outer()
except ZeroDivisionError as e:
    caught = e

for limit in [None, 0, 1, 2, -1, -2, 10]:
    buf = io.StringIO()
    traceback.print_exception(caught, limit=limit, file=buf)
    print("limit", limit)
    print(buf.getvalue(), end="")
text = traceback.format_exception(caught)
print(type(text).__name__, len(text))
print(text[0], end="")
print(traceback.format_exception(None, caught, None)[0], end="")
print(traceback.format_exception(type(caught), caught, None, limit=1)[0], end="")
buf = io.StringIO()
traceback.print_exception(None, ValueError("never raised"), None, file=buf)
print(repr(buf.getvalue()))

# tb replaces the traceback for the call (not with the limit 0 of the default)
print(traceback.format_exception(None, caught, caught.__traceback__, limit=-1)[0], end="")
print(traceback.format_exception(None, caught, caught.__traceback__)[0], end="")
print(traceback.format_exception(None, ValueError("fresh"), caught.__traceback__, limit=1)[0], end="")
print(len(traceback.format_exception(caught)[0].splitlines()), "lines still")

# chained: the cause is printed once, before the outer one
try:
    try:
        outer()
    except ZeroDivisionError as e:
        raise ValueError("wrapped") from e
except ValueError as e:
    chained = e
print(traceback.format_exception(chained)[0], end="")
print("-- chain=False")
print(traceback.format_exception(chained, chain=False)[0], end="")
print("-- cause kept", type(chained.__cause__).__name__)

try:
    try:
        {}["key"]
    except KeyError:
        raise RuntimeError("while handling")
except RuntimeError as e:
    ctx = e
print(traceback.format_exception(ctx, limit=-1)[0], end="")

try:
    try:
        raise KeyError("hidden")
    except KeyError:
        raise TypeError("shown") from None
except TypeError as e:
    print(traceback.format_exception(e)[0], end="")

# Python subclasses: the class name, then the native printing; a user __str__
# serves str() but not the report line (which uses the representation lookup)
class MyErr(ValueError):
    pass


class WithStr(Exception):
    def __str__(self):
        return "custom text"


print(repr(MyErr("x")), str(MyErr("x", 2)), repr(WithStr()), str(WithStr("a")))
for e in [MyErr("m"), WithStr("w"), OSError(2, "a"), KeyError("k"), Exception(), ValueError(1, 2)]:
    print(traceback.format_exception(e)[0], end="")

# a cycle of causes ends: each exception is printed once
a = ValueError("a")
b = KeyError("b")
a.__cause__ = b
b.__cause__ = a
print(traceback.format_exception(a)[0], end="")

# errors
for f in [lambda: traceback.format_exception(5), lambda: traceback.format_exception(caught, file=None),
          lambda: traceback.print_exception(caught, tb=5, limit=1)]:
    try:
        f()
    except TypeError as e:
        print("TypeError", e)
# alloc-fail: any output (it prints tracebacks, whose entries are dropped without room)
