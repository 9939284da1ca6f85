# super() in both forms, subclasses of native types, isinstance/issubclass.
class A:
    def __init__(self, x):
        self.x = x

    def who(self):
        return "A"

    @classmethod
    def kind(cls):
        return "A.kind " + cls.__name__


class B(A):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y

    def who(self):
        return "B>" + super().who()

    @classmethod
    def kind(cls):
        return "B>" + super().kind()


class C(B):
    def who(self):
        return "C>" + super(C, self).who()


c = C(1, 2)
print(c.x, c.y, c.who(), C.kind(), c.kind())
print(super(B, c).who())


class Plain:
    def __init__(self):
        super().__init__()
        self.ok = True


print(Plain().ok)


class MyList(list):
    def total(self):
        return sum(self)


m = MyList([1, 2, 3])
m.append(4)
print(m, len(m), m[0], m[-1], m.total(), isinstance(m, list), type(m) is MyList)
m += [5]
print(m, type(m) is MyList, m[1:3], 3 in m, sorted(m, reverse=True))
for v in m:
    print(v, end=" ")
print()


class Stack(list):
    def __init__(self):
        self.name = "s"

    def push(self, v):
        self.append(v)
        return self


s = Stack()
print(s.push(1).push(2), s.name, len(s))


class Counter(dict):
    def __init__(self, *args):
        super().__init__()
        for a in args:
            self[a] = self.get(a, 0) + 1


cnt = Counter("a", "b", "a")
print(cnt["a"], cnt["b"], len(cnt), "a" in cnt)


class AppError(Exception):
    pass


class DiskError(AppError):
    def __init__(self, code):
        super().__init__("disk", code)
        self.code = code


try:
    raise DiskError(5)
except AppError as e:
    print("caught", type(e).__name__, e.code, e.args, str(e) == str(("disk", 5)))
try:
    raise AppError("plain")
except Exception as e:
    print(e.args, str(e), isinstance(e, Exception), isinstance(e, DiskError))


class M1:
    pass


class M2:
    pass


class Both(M1, M2):
    pass


print(issubclass(Both, M1), issubclass(Both, M2), issubclass(M1, M2), issubclass(Both, (int, M2)))
print(isinstance(Both(), (M2, str)), isinstance(3, (str, bytes)), isinstance(True, int), isinstance(M1, type))
print(issubclass(bool, int), issubclass(MyList, object), isinstance(None, object))


class Num(int):
    pass


class Text(str):
    pass


n = Num(5)
t = Text("abc")
print(n + 1, 1 + n, -n, n < 6, hash(n) == hash(5), {n: "five"}[5], str(n))
print(t.upper(), t + "d", t == "abc", "b" in t, {t: 1}["abc"], t[1])
print(MyList([1]) == MyList([1]), MyList([1]) == [1], [2] == MyList([2]))
