CONSTS = (1, -2, 2.5, "text", b"raw", None, True, False, 2 ** 70, (1, ("nested",)))


def describe(a=1, *rest, key="k", **kw):
    return "%d %s %s" % (a, key, sorted(kw))


def gen(n):
    for i in range(n):
        yield i * i


class Thing:
    def __init__(self):
        self.v = 5
