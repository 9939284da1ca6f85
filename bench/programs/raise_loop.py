# Exceptions raised and caught in tight loops: by built-in operations (missing
# dictionary keys, bad indexes, int() of bad text, missing attributes), by
# iterators running out, and by raise statements of built-in types.

class Box:
    pass


def main():
    d = {"a": 1, "b": 2}
    lst = [1, 2, 3]
    box = Box()
    n = 0
    for i in range(150000):
        try:
            n += d["c"]
        except KeyError:
            n += 1
        try:
            n += lst[5]
        except IndexError:
            n += 2
        try:
            n += box.missing
        except AttributeError:
            n += 3
    print("builtin", n)

    m = 0
    for i in range(100000):
        try:
            int("x" + str(i))
        except ValueError:
            m += 1
        try:
            raise TypeError("bad type %d" % (i & 7))
        except TypeError as e:
            m += len(str(e))
    print("raise", m)

    k = 0
    for i in range(60000):
        it = iter((1, 2))
        next(it)
        next(it)
        try:
            next(it)
        except StopIteration:
            k += 1
        k += next(it, 5)
    print("stop", k)


main()
