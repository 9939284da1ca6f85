# Nested and/or chains take each operand's truth once (as Python does) and give the
# operand that decided them.
class X:
    def __init__(self, v):
        self.v = v
        self.n = 0

    def __bool__(self):
        self.n += 1
        return self.v

    def __repr__(self):
        return "X(%s)" % self.v


cases = [
    ("x and False or False", lambda x, y: x and False or False),
    ("x or True and False", lambda x, y: x or True and False),
    ("(x or False) and True", lambda x, y: (x or False) and True),
    ("x and y or 5", lambda x, y: x and y or 5),
    ("(x and y and 2) or 3", lambda x, y: (x and y and 2) or 3),
    ("((x or 0) and y) or 2", lambda x, y: ((x or 0) and y) or 2),
    ("x or (y and 0) or 7", lambda x, y: x or (y and 0) or 7),
    ("(x or y) and (y or x)", lambda x, y: (x or y) and (y or x)),
    ("x and (y or 4) and 6", lambda x, y: x and (y or 4) and 6),
    ("1 if (x and 1 or 0) else 2", lambda x, y: 1 if (x and 1 or 0) else 2),
    ("[x and 0 or y]", lambda x, y: [x and 0 or y]),
    ("not (x or y)", lambda x, y: not (x or y)),
]
for name, f in cases:
    for vx in (False, True):
        for vy in (False, True):
            x, y = X(vx), X(vy)
            r = f(x, y)
            print(name, vx, vy, "->", r, x.n, y.n)
print([0 and 1 or 2, 3 or 0 and 1, (0 or "") and 5, ("" and 1) or (0 and 2) or "z"])
