# Instance and class attributes, __getattr__, properties, descriptors,
# staticmethod and classmethod.
class G:
    x = 1

    def __init__(self):
        self.y = 2

    def __getattr__(self, name):
        return "missing " + name


g = G()
print(g.x, g.y, g.zz, getattr(g, "other"), hasattr(g, "anything"))
g.x = 5
print(g.x, G.x)
del g.x
print(g.x)


class Temp:
    def __init__(self):
        self._c = 0

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v

    @celsius.deleter
    def celsius(self):
        print("deleting")
        self._c = None

    @property
    def kelvin(self):
        return self._c + 273


t = Temp()
t.celsius = 20
print(t.celsius, t.kelvin)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)
try:
    t.kelvin = 1
except AttributeError:
    print("read-only")
del t.celsius
print(t.celsius)


class Hot(Temp):
    pass


h = Hot()
h.celsius = 5
print(h.kelvin)


named = []


class Typed:
    def __set_name__(self, owner, name):
        self.name = "_" + name
        named.append((owner.__name__, name))

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return getattr(obj, self.name, None)

    def __set__(self, obj, value):
        if not isinstance(value, int):
            raise TypeError("need int")
        setattr(obj, self.name, value)

    def __delete__(self, obj):
        print("delete", self.name)


class Point:
    px = Typed()
    py = Typed()

    def __init__(self, x, y):
        self.px = x
        self.py = y


print(sorted(named))
p = Point(1, 2)
print(p.px, p.py, p._px)
try:
    p.px = "a"
except TypeError as e:
    print("TypeError", e)
del p.py


class Tools:
    count = 0

    @staticmethod
    def double(x):
        return 2 * x

    @classmethod
    def make(cls, n):
        cls.count += n
        return cls.__name__, cls.count


class MoreTools(Tools):
    pass


print(Tools.double(4), Tools().double(5), Tools.make(1), MoreTools.make(2), MoreTools().make(3))
print(Tools.count, MoreTools.count)


class Slots:
    a = 1


s = Slots()
s.b = 2
print(sorted(s.__dict__.items()), Slots.__name__, type(s) is Slots, s.__class__ is Slots)
Slots.c = 3
print(s.c)
