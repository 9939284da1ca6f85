# Items a list lets go of must become garbage while the list stays alive: the
# freed slots may not keep them reachable. Each case counts the finalisers that
# ran after a collection. The collector scans the C stack conservatively, so one
# stale word there may keep a single object alive: a count one short still passes.
import gc


class F:
    n = 0

    def __del__(self):
        F.n += 1


def fill(n):
    return [F() for i in range(n)]


def collect():
    for i in range(3):
        gc.collect()
    n = F.n
    F.n = 0
    return n


def pop_back(l):
    for i in range(40):
        l.pop()


def pop_front(l):
    for i in range(40):
        l.pop(0)


def del_slice(l):
    del l[10:]


def store_slice(l):
    l[5:45] = [1]


def clear(l):
    l.clear()


def remove(l):
    for i in range(30):
        l.remove(l[3])


def del_item(l):
    del l[0]
    del l[-1]


def store_item(l):
    for i in range(len(l)):
        l[i] = 0


def reverse_pop(l):
    l.reverse()
    l.sort(key=id)
    while len(l) > 1:
        l.pop()


def deep(n, op):
    # Every use of the list runs several calls deeper than the collections, so no
    # word it left on the C stack lies in the part the collector scans
    # conservatively; the module level only stores None over it.
    if n:
        deep(n - 1, op)
    else:
        global keep, kept
        keep = fill(50)
        op(keep)
        kept = len(keep)


def report(label, n, expected):
    print(label, "ok" if expected - 1 <= n <= expected else n)


released = {"pop_back": 40, "pop_front": 40, "del_slice": 40, "store_slice": 40, "clear": 50,
            "remove": 30, "del_item": 2, "store_item": 50, "reverse_pop": 49}

for op in [pop_back, pop_front, del_slice, store_slice, clear, remove, del_item, store_item, reverse_pop]:
    deep(10, op)
    name = op.__name__
    n = collect()
    report(name + " " + str(kept), n, released[name])
    keep = None
    report("rest", collect() + n, 50)
