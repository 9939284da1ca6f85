# Code made by compile() runs in the namespace it is given (or the current one):
# global and builtin lookups, global stores, classes and functions it defines,
# and "single" mode printing the value of an expression.
ns = {}
exec(compile("r = len([1, 2])\n", "<g>", "exec"), ns)
print("exec dict", ns["r"])
print("eval builtin", eval(compile("len", "<g>", "eval"))("abc"))
exec(compile("1 + 1", "<s>", "single"))
exec(compile("None", "<s>", "single"))
exec(compile("'text'", "<s>", "single"), {})

defs = compile("K = 5\nclass C:\n    def m(self):\n        return K\ndef f():\n    return K\n", "<d>", "exec")
g = {}
exec(defs, g)
K = 9
print("defined inside", g["C"]().m(), g["f"](), g["f"].__globals__ is g)
exec(defs)
print("current globals", C().m(), f(), K)

code = compile("z = y * 2", "<z>", "exec")
y = 4
exec(code)
g2 = {"y": 10}
exec(code, g2)
print("same code twice", z, g2["z"])
print("eval dict", eval(compile("y + 1", "<e>", "eval"), {"y": 100}))
loc = {}
exec(code, {"y": 3}, loc)
print("locals dict", loc)


def in_function():
    return eval(compile("K + y", "<k>", "eval"))


print("from a function", in_function())
try:
    exec(compile("undefined_here", "<n>", "exec"), {})
except NameError as e:
    print("NameError")
