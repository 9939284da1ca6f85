# Containers changed by an __eq__ called while they are searched or compared: the
# search sees the container as it is now and never reads freed items.
class Clears:
    def __init__(self, victim):
        self.victim = victim
    def __eq__(self, other):
        self.victim.clear()
        return False
    def __hash__(self):
        return 1

def attempt(name, f):
    try:
        print(name, f())
    except (ValueError, KeyError, RuntimeError) as e:
        print(name, type(e).__name__)

items = []
items.extend(Clears(items) for i in range(20))
attempt("index", lambda: items.index(5))
items.extend(Clears(items) for i in range(20))
attempt("count", lambda: items.count(5))
items.extend(Clears(items) for i in range(20))
attempt("in", lambda: 5 in items)
items.extend(Clears(items) for i in range(20))
attempt("remove", lambda: items.remove(5))
a = []
a.extend(Clears(a) for i in range(20))
attempt("list ==", lambda: a == [0] * 20)
print(len(items), len(a))

d = {}
for i in range(30):
    d[Clears(d)] = i
attempt("dict get", lambda: d.get(Clears(d)))
for i in range(30):
    d[Clears(d)] = i
attempt("dict in", lambda: Clears(d) in d)
for i in range(30):
    d[Clears(d)] = i
d[Clears(d)] = "new"
print("dict after store", len(d) <= 31)
s = set()
for i in range(30):
    s.add(Clears(s))
attempt("set in", lambda: Clears(s) in s)
s.add(Clears(s))
print("set after add", len(s) <= 1)
