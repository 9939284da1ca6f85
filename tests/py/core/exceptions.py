# Exception objects: arguments and attributes, the hierarchy,
# raise ... from, implicit chaining, StopIteration.value, OSError attributes.
print(StopIteration().value, StopIteration(5).value, StopIteration(1, 2).value, StopIteration(5).args)
print(Exception().args, ValueError("v").args, TypeError("a", 2).args, str(ValueError("v")), str(TypeError()))
o = OSError(5, "io")
print(o.errno, o.strerror, o.filename, o.args)
o = OSError()
print(o.errno, o.strerror, o.filename, o.args)

hierarchy = [
    (ZeroDivisionError, ArithmeticError), (OverflowError, ArithmeticError), (KeyError, LookupError),
    (IndexError, LookupError), (NotImplementedError, RuntimeError), (StopAsyncIteration, Exception),
    (StopIteration, Exception), (KeyboardInterrupt, BaseException), (SystemExit, BaseException),
    (GeneratorExit, BaseException), (TimeoutError, OSError), (ConnectionError, OSError),
    (BrokenPipeError, ConnectionError), (IndentationError, SyntaxError), (UnicodeError, ValueError),
    (ImportError, Exception), (AttributeError, Exception), (NameError, Exception), (MemoryError, Exception),
    (AssertionError, Exception), (EOFError, Exception), (FutureWarning, Warning), (Warning, Exception),
]
for sub, sup in hierarchy:
    print(sub.__name__, issubclass(sub, sup), issubclass(sub, Exception))
print(issubclass(KeyboardInterrupt, Exception), issubclass(SystemExit, Exception), issubclass(Exception, BaseException))


class MyError(ValueError):
    def __init__(self, code):
        super().__init__("my", code)
        self.code = code


try:
    raise MyError(7)
except ValueError as e:
    print("caught sub", type(e).__name__, e.args, e.code, isinstance(e, MyError))

# raise ... from
try:
    try:
        raise KeyError("inner")
    except KeyError as inner:
        raise ValueError("outer") from inner
except ValueError as e:
    print("from", e.__cause__.args, e.__context__ is e.__cause__, e.__suppress_context__)

# implicit context
try:
    try:
        1 / 0
    except ZeroDivisionError:
        raise TypeError("during")
except TypeError as e:
    print("context", type(e.__context__).__name__, e.__cause__, e.__suppress_context__)

# from None hides the context
try:
    try:
        {}["x"]
    except KeyError:
        raise RuntimeError("clean") from None
except RuntimeError as e:
    print("from None", e.__cause__, e.__suppress_context__)

# attributes can be stored
e = ValueError("s")
e.__cause__ = KeyError("c")
print("set cause", e.__cause__.args, e.__suppress_context__)
e.__cause__ = None
print("set None", e.__cause__)
try:
    e.__cause__ = 5
except TypeError:
    print("cause int TypeError")

# re-raise keeps the object; bare raise in handler
def reraise():
    try:
        raise IndexError("again")
    except IndexError:
        raise


try:
    reraise()
except IndexError as e:
    print("reraised", e)
err = ValueError("same")
try:
    try:
        raise err
    except ValueError as e:
        raise e
except ValueError as e2:
    print("same object", e2 is err)

# raising a class makes an instance; raising a non-exception fails
try:
    raise KeyError
except KeyError as e:
    print("class raised", type(e).__name__, e.args)
try:
    raise 5
except TypeError:
    print("raise int TypeError")

# exception variable is cleared after the handler
try:
    raise ValueError
except ValueError as gone:
    pass
print("cleared", "gone" in dir())

# finally runs on return/break and the exception continues
def f():
    for i in range(3):
        try:
            if i == 1:
                break
        finally:
            print("finally", i)
    try:
        return "ret"
    finally:
        print("finally return")


print(f())
try:
    try:
        raise ValueError("through")
    finally:
        print("cleanup")
except ValueError as e:
    print("after cleanup", e)
