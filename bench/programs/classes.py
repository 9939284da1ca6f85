# Classes: instantiation, attribute reads and writes, method calls,
# inheritance with super(), class attributes, properties, static and
# class methods, special methods (__add__, __eq__, __lt__, __len__).

class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __add__(self, o):
        return Vec(self.x + o.x, self.y + o.y)

    def __eq__(self, o):
        return self.x == o.x and self.y == o.y

    def __lt__(self, o):
        return self.x * self.x + self.y * self.y < o.x * o.x + o.y * o.y

    def dot(self, o):
        return self.x * o.x + self.y * o.y

class Shape:
    count = 0

    def __init__(self, name):
        self.name = name
        Shape.count += 1

    def area(self):
        return 0

    def describe(self):
        return self.name + ":" + str(self.area())

class Rect(Shape):
    def __init__(self, w, h):
        super().__init__("rect")
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

class Square(Rect):
    def __init__(self, s):
        super().__init__(s, s)
        self.name = "square"

class Counter:
    def __init__(self):
        self._n = 0

    @property
    def n(self):
        return self._n

    @n.setter
    def n(self, v):
        self._n = v

    @staticmethod
    def twice(v):
        return v * 2

    @classmethod
    def make(cls):
        return cls()

    def __len__(self):
        return self._n & 0xFF

def main():
    acc = Vec(0, 0)
    step = Vec(1, 2)
    d = 0
    for i in range(500000):
        acc = acc + step
        d = (d + acc.dot(step)) & 0xFFFFFF
    print("vec", acc.x, acc.y, d, acc == Vec(500000, 1000000), step < acc)

    total = 0
    names = 0
    for i in range(250000):
        s = Square(i % 10) if i & 1 else Rect(i % 7, 3)
        total += s.area()
        names += len(s.describe())
    print("shapes", total, names, Shape.count)

    c = Counter.make()
    for i in range(500000):
        c.n = c.n + Counter.twice(1)
    print("counter", c.n, len(c))

    vs = [Vec(i % 17, i % 13) for i in range(2000)]
    vs.sort()
    print("sortobj", vs[0].x, vs[0].y, vs[-1].x, vs[-1].y)

    hits = 0
    for i in range(300000):
        if isinstance(vs[i % 2000], Vec) and hasattr(c, "n"):
            hits += 1
    print("checks", hits)

main()
