# exp: by hand
# options: --ram 64000000 --pystack 100000
# Sizes the code format cannot hold are refused when compiling (CPython has no such
# limits): a frame of 65536 or more slots, a call with more than 255 positional or
# keyword arguments, more than 255 names around a starred target, more than 255
# closed-over names, a cell past slot 255, a break out of more than 127 handlers.
# Just below the limits, and with many labels, code compiles and runs.
def run(name, src):
    try:
        g = {}
        exec(src, g)
        print(name, "ran", g.get("r"))
    except Exception as e:
        print(name, type(e).__name__, e)


def items(n, fmt="1"):
    return ", ".join(fmt % i if "%" in fmt else fmt for i in range(n))


run("list of 65536 in a function", "def f():\n    a = 7\n    x = [" + items(65536) + "]\n    return a\nr = f()\n")
run("list of 65536 at module level", "x = [" + items(65536) + "]\nr = len(x)\n")
run("call of 65536 args", "def g(*a):\n    return len(a)\nr = g(" + items(65536) + ")\n")
run("call of 256 args", "def g(*a):\n    return len(a)\nr = g(" + items(256) + ")\n")
run("call of 255 args", "def g(*a):\n    return len(a)\nr = g(" + items(255) + ")\n")
run("method call of 256 args", "class C:\n    def m(self, *a):\n        return len(a)\nr = C().m(" + items(256) + ")\n")
run("call of 256 keyword args", "def g(**a):\n    return len(a)\nr = g(" + items(256, "k%d=1") + ")\n")
run("call of 255 keyword args", "def g(**a):\n    return len(a)\nr = g(" + items(255, "k%d=1") + ")\n")
run("class of 256 bases", "class C(" + items(256, "object") + "):\n    pass\n")
run("256 names before a star", "def f():\n    " + items(256, "a%d") + ", *b = range(300)\n    return len(b)\nr = f()\n")
run("255 names before a star", "def f():\n    " + items(255, "a%d") + ", *b = range(300)\n    return len(b)\nr = f()\n")
run("256 closed-over names", "def f():\n" + "".join("    v%d = %d\n" % (i, i) for i in range(256)) +
    "    def g():\n        return " + " + ".join("v%d" % i for i in range(256)) + "\n    return g()\nr = f()\n")
run("cell in slot 300", "def f():\n" + "".join("    v%d = %d\n" % (i, i) for i in range(300)) +
    "    def g():\n        return v299\n    return g()\nr = f()\n")
run("cell in slot 255", "def f():\n" + "".join("    v%d = %d\n" % (i, i) for i in range(255)) +
    "    def g():\n        return v254\n    return g()\nr = f()\n")


def nested_try(depth):
    src = "def f():\n    for i in range(2):\n"
    for k in range(depth):
        src += "    " * (k + 2) + "try:\n"
    src += "    " * (depth + 2) + "break\n"
    for k in reversed(range(depth)):
        src += "    " * (k + 2) + "finally:\n" + "    " * (k + 3) + "pass\n"
    return src + "    return 5\nr = f()\n"


run("break out of 128 handlers", nested_try(128))
run("break out of 20 handlers", nested_try(20))
run("loops after 34000 labels", "def f(x):\n" + "    if x:\n        pass\n" * 17000 +
    "    n = 0\n    for i in range(10):\n        n += i\n        if i == 3:\n            break\n"
    "    while True:\n        n += 100\n        break\n    return n\nr = f(0)\n")
