# A StopIteration raised by Python code that an iterator written in C calls (filter's
# predicate, map's function, iter(f, sentinel), __getitem__ for reversed and index
# iteration) ends the iteration in every consumer, as it does in Python.
def pred(x):
    if x == 0:
        raise StopIteration
    return True
print(list(filter(pred, [1, 2, 0, 4])))
print(list(map(lambda x: pred(x) and x * 10, [1, 2, 0, 4])))
print(tuple(map(lambda a, b: pred(a) and a + b, [1, 2, 0, 4], [5, 6, 7, 8])))
print(sum(map(lambda x: pred(x) and x, [3, 4, 0, 5])))
n = iter([1, 2, 0, 3])
def f():
    v = next(n)
    return pred(v) and v
print(list(iter(f, 99)))
class S:
    def __len__(self): return 5
    def __getitem__(self, i):
        if i == 2: raise StopIteration
        return i
print(list(reversed(S())))
class G:
    def __getitem__(self, i):
        if i == 3: raise StopIteration
        return i
print(list(G()), sorted(G()), [x for x in G()])
print(list(zip(map(lambda x: pred(x) and x, [1, 0, 2]), "abc")))
print(list(enumerate(filter(pred, [5, 6, 0, 7]))))
print(set(filter(pred, [5, 6, 0, 7])) == {5, 6}, dict(map(lambda x: pred(x) and (x, x), [1, 0])))
print("".join(map(lambda x: pred(int(x)) and x, "120")))
m = map(lambda x: pred(x) and x, [1, 0, 2])
print(next(m))
try:
    next(m)
except StopIteration:
    print("stop")
print(next(m))
for x in map(lambda x: pred(x) and x, [7, 0, 8]):
    print(x)
print(any(map(lambda x: pred(x) and False, [0, 1])), all(filter(pred, [1, 0])), max(filter(pred, [3, 9, 0, 20])))
