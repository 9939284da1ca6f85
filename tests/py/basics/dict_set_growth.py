# Growing tables place the stored keys again without comparing them, so an
# equality method that fails (or answers oddly) while a table grows loses no
# entry; an equality method that empties the table during a lookup ends the
# lookup on the current table.
checking = False

class Key:
    def __init__(self, h):
        self.h = h
        self.stored = False
    def __hash__(self):
        return self.h
    def __eq__(self, other):
        # Two stored keys are compared only by a growing table.
        if checking and self.stored and other.stored:
            raise ValueError("stored keys compared")
        return self is other

for make, add in ((dict, lambda c, k, i: c.__setitem__(k, i)), (set, lambda c, k, i: c.add(k))):
    c = make()
    keys = []
    for i in range(40):
        k = Key(i % 3)  # long runs of equal hashes
        checking = True
        add(c, k, i)
        checking = False
        k.stored = True
        keys.append(k)
    print(make.__name__, len(c), all(k in c for k in keys))
    if make is dict:
        print("values", sum(c[k] for k in keys))

class Clears:
    def __init__(self, victim):
        self.victim = victim
    def __eq__(self, other):
        self.victim.clear()
        return False
    def __hash__(self):
        return 1

d = {}
for i in range(30):
    d[Clears(d)] = i
print("dict get", d.get(Clears(d)))
for i in range(30):
    d[Clears(d)] = i
d[Clears(d)] = "new"
print("dict store", len(d) <= 31)
s = set()
for i in range(30):
    s.add(Clears(s))
print("set in", Clears(s) in s, len(s))
