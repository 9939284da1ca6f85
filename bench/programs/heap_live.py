# A large live set on the heap: a tree of records, lists and strings kept
# alive while short-lived garbage is made, then partly replaced.

class Node:
    def __init__(self, key, left, right):
        self.key = key
        self.left = left
        self.right = right
        self.data = [key, str(key)]


def build(lo, hi):
    if lo >= hi:
        return None
    mid = (lo + hi) // 2
    return Node(mid, build(lo, mid), build(mid + 1, hi))


def total(node):
    s = 0
    stack = [node]
    while stack:
        n = stack.pop()
        if n is not None:
            s += n.key + len(n.data[1])
            stack.append(n.left)
            stack.append(n.right)
    return s


def main():
    root = build(0, 60000)
    print("tree", total(root))
    keep = []
    for r in range(40):
        for i in range(3000):
            t = (i, str(i), [i] * 4)
            if i % 10 == 0:
                keep.append(t)
        if len(keep) > 6000:
            keep = keep[3000:]
    print("keep", len(keep), keep[0][0], keep[-1][1])
    table = {}
    for i in range(30000):
        table[i] = ("v" + str(i), i * 2)
    root2 = build(0, 30000)
    print("again", total(root2), len(table), total(root) % 1000)


main()
