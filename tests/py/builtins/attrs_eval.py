# getattr/hasattr/setattr/delattr, dir, compile/eval/exec with namespaces,
# isinstance/issubclass.
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__)


class P:
    cls_attr = 7

    @property
    def good(self):
        return "good"

    @property
    def broken(self):
        raise KeyError("inside")

    @property
    def attr_error(self):
        raise AttributeError("from getter")


p = P()
p.inst = 1
check("getattr inst", lambda: getattr(p, "inst"))
check("getattr cls", lambda: getattr(p, "cls_attr"))
check("getattr default", lambda: getattr(p, "missing", 3))
check("getattr default None", lambda: getattr(p, "missing", None))
check("getattr no default", lambda: getattr(p, "missing"))
check("getattr property", lambda: getattr(p, "good", 0))
check("getattr property raises", lambda: getattr(p, "broken", 0))
check("getattr property attr error", lambda: getattr(p, "attr_error", 0))
check("hasattr", lambda: (hasattr(p, "inst"), hasattr(p, "missing"), hasattr(p, "good"), hasattr(P, "good")))
check("hasattr property raises", lambda: hasattr(p, "broken"))
check("hasattr property attr error", lambda: hasattr(p, "attr_error"))
check("getattr builtin", lambda: getattr([1, 2], "index")(2))
check("getattr int missing", lambda: getattr(5, "nope", "dflt"))
setattr(p, "new", 9)
check("setattr", lambda: p.new)
delattr(p, "new")
check("delattr", lambda: hasattr(p, "new"))
check("delattr missing", lambda: delattr(p, "new"))


class D:
    def __init__(self):
        self.zeta = 1

    def method_a(self):
        pass


names = dir(D())
print("dir", "zeta" in names, "method_a" in names, "nothing_here" in names)
print("dir list", "append" in dir([]), "keys" in dir({}))


print("dir module", "check" in dir(), "local_dir" in dir(), "names" in dir())


class WithDir:
    def __dir__(self):
        return ["x", "y"]


print("__dir__", dir(WithDir()))

# eval / exec / compile
g = {"x": 10}
l = {"y": 5}
check("eval expr", lambda: eval("1 + 2 * 3"))
check("eval globals", lambda: eval("x * 2", g))
check("eval locals", lambda: eval("x + y", g, l))
exec("z = x + 1", g)
print("exec globals", g["z"], "z" in globals())
exec("w = y * 3", g, l)
print("exec locals", l["w"], "w" in g)
exec("def f(n):\n    return n * x\n", g)
print("exec def", g["f"](4))
code = compile("q = 6 * 7", "<s>", "exec")
ns = {}
exec(code, ns)
print("compile exec", ns["q"])
code = compile("40 + 2", "<s>", "eval")
print("compile eval", eval(code))
check("eval syntax", lambda: eval("1 +"))
check("exec raises", lambda: exec("raise ValueError('in exec')", {}))
check("eval name", lambda: eval("undefined_name", {}))
ONE = 1
print("eval current", eval("ONE + 1"))
exec("TWO = ONE + 1")
print("exec current", TWO)

# isinstance / issubclass
class A:
    pass


class B(A):
    pass


class C(B, Exception):
    pass


check("isinstance", lambda: (isinstance(B(), A), isinstance(A(), B), isinstance(3, int), isinstance(True, int),
                            isinstance("s", (int, str)), isinstance(3, (str, list)), isinstance(C(), Exception)))
check("issubclass", lambda: (issubclass(B, A), issubclass(A, B), issubclass(B, B), issubclass(bool, int),
                            issubclass(C, (str, A)), issubclass(KeyError, LookupError), issubclass(int, object)))
check("isinstance bad", lambda: isinstance(3, 4))
check("issubclass bad", lambda: issubclass(3, int))


# __getattr__: only AttributeError turns into the default
class G:
    def __getattr__(self, name):
        if name == "boom":
            raise KeyError(name)
        if name == "dyn":
            return 42
        raise AttributeError(name)


g = G()
check("__getattr__ default", lambda: (getattr(g, "dyn", 0), getattr(g, "nope", "dflt"), hasattr(g, "nope"), hasattr(g, "dyn")))
check("__getattr__ KeyError getattr", lambda: getattr(g, "boom", 0))
check("__getattr__ KeyError hasattr", lambda: hasattr(g, "boom"))


# print to any object with write
class W:
    def __init__(self):
        self.parts = []

    def write(self, s):
        self.parts.append(s)
        return len(s)


w = W()
print("a", 1, sep="-", file=w)
print(*[], file=w, end="")
print(w.parts)
