# Exceptions: raise and catch, custom exception classes, handlers that
# match by base class, finally blocks, with statements, and errors raised
# by built-in operations.

class AppError(Exception):
    pass

class NotFound(AppError):
    def __init__(self, key):
        super().__init__("missing")
        self.key = key

class Resource:
    def __init__(self, log):
        self.log = log

    def __enter__(self):
        self.log[0] += 1
        return self

    def __exit__(self, t, v, tb):
        self.log[1] += 1
        return False

def lookup(d, k):
    if k in d:
        return d[k]
    raise NotFound(k)

def depth(n):
    if n == 0:
        raise ValueError("bottom")
    return depth(n - 1)

def main():
    d = {i: i for i in range(0, 100, 2)}
    found = 0
    missing = 0
    for i in range(400000):
        try:
            found += lookup(d, i % 100)
        except AppError as e:
            missing += e.key & 1 or 1
    print("custom", found, missing)

    caught = 0
    for i in range(200000):
        try:
            x = [1, 2, 3][i % 5]
        except IndexError:
            caught += 1
        try:
            y = d[i % 7]
        except KeyError:
            caught += 2
        try:
            z = 10 // (i % 4)
        except ZeroDivisionError:
            caught += 3
    print("builtin", caught)

    fin = 0
    for i in range(200000):
        try:
            try:
                if i % 3 == 0:
                    raise RuntimeError("x")
            finally:
                fin += 1
        except RuntimeError:
            fin += 10
    print("finally", fin)

    log = [0, 0]
    for i in range(200000):
        try:
            with Resource(log):
                if i % 4 == 0:
                    raise AppError("w")
        except AppError:
            pass
    print("with", log[0], log[1])

    deep = 0
    for i in range(20000):
        try:
            depth(10)
        except ValueError as e:
            deep += len(e.args[0])
    print("deep", deep)

main()
