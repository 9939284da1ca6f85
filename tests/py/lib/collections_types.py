# collections: OrderedDict, namedtuple and deque.
from collections import OrderedDict, deque, namedtuple

P = namedtuple("P", "x y")
Q = namedtuple("Q", ["a", "b", "c"], defaults=[7, 8])
R = namedtuple("R", "u, v")
p = P(1, y=2)
cases = [
    lambda: p, lambda: (p.x, p.y, p[0], p[-1], p[:1]), lambda: P._fields, lambda: p._asdict(),
    lambda: p._replace(y=5), lambda: P._make([3, 4]), lambda: p == (1, 2), lambda: hash(p) == hash((1, 2)),
    lambda: p + (3,), lambda: list(p), lambda: len(p), lambda: isinstance(p, tuple), lambda: type(p).__name__,
    lambda: (Q(1), Q(1, 2), Q(1, 2, 3), Q(c=0, a=1)), lambda: R(1, 2), lambda: p.count(1), lambda: p.index(2),
    lambda: sorted([P(2, 1), P(1, 2)]), lambda: P(1),  lambda: P(1, 2, 3), lambda: P(1, z=2),
    lambda: p._replace(z=1), lambda: namedtuple("X", "a a"), lambda: namedtuple("X", "_a"),
    lambda: namedtuple("X", "1a"), lambda: namedtuple("1X", "a"), lambda: P._make([1]),
]


class Pt(namedtuple("Pt", "x y")):
    def norm1(self):
        return abs(self.x) + abs(self.y)


cases += [lambda: Pt(3, -4).norm1(), lambda: Pt(3, -4).x]

d = deque((), 3)
log = []
for i in range(5):
    d.append(i)
log.append(list(d))
d.appendleft(9)
log.append(list(d))
log.append((d.pop(), d.popleft(), list(d), len(d), d[0], d[-1]))
d.extend([7, 8, 9, 10])
log.append(list(d))
d[1] = 0
log.append((list(d), 9 in d, 5 in d, d.maxlen))
d.clear()
log.append((list(d), len(d), bool(d)))
u = deque([1, 2, 3])
u.extend(u)
u.rotate(2)
log.append((list(u), u.maxlen, u.count(1)))
u.extendleft([0, -1])
log.append(list(u))
cases += [lambda: log, lambda: deque([1, 2], 5), lambda: deque(), lambda: deque().pop(), lambda: deque().popleft(),
          lambda: deque([1])[1], lambda: deque([], -1), lambda: deque([1, 2]) == deque([1, 2])]

o = OrderedDict()
for k in "zyx":
    o[k] = ord(k)
o.move_to_end("z")
cases += [lambda: list(o.items()), lambda: o.popitem(), lambda: isinstance(o, dict),
          lambda: OrderedDict(a=1) == OrderedDict(a=1)]

for i, c in enumerate(cases):
    try:
        print(i, repr(c()))
    except Exception as e:
        print(i, type(e).__name__)
