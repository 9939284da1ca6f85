# A key equal to a string finds it and is found by it, whatever kind of string
# object each side is: an interned name, a string built at run time, a str
# subclass instance, or an object that hashes as the string does. Many keys,
# so the table is large and the keys spread over it.
names = ["k%d" % i for i in range(3000)]


class Sub(str):
    pass


class Like:
    # Equal to one text and hashing as it.
    def __init__(self, text):
        self.text = text

    def __hash__(self):
        return hash(self.text)

    def __eq__(self, other):
        return other == self.text


d = {n: i for i, n in enumerate(names)}
s = set(names)
built = ["k" + str(i) for i in range(3000)]
print(all(d[b] == i for i, b in enumerate(built)), all(b in s for b in built))
print(all(d[Sub(n)] == i for i, n in enumerate(names)), all(Sub(n) in s for n in names))
print(all(d[Like(n)] == i for i, n in enumerate(names)), all(Like(n) in s for n in names))
print(hash(Sub("k7")) == hash("k7") == hash("k" + "7"), hash(b"k7") == hash(b"k" + b"7"))

# Keys stored as the other kinds are found by plain strings.
d2 = {Sub(n): i for i, n in enumerate(names)}
print(all(d2[n] == i for i, n in enumerate(names)), "k3000" in d2)
s2 = {Like(n) for n in names[:500]}
print(all(n in s2 for n in names[:500]), names[600] in s2)

# hash() of a string is a small integer; texts differing in one character
# almost never share it.
hs = {hash(n) for n in names}
print(len(hs) > 2990, all(-2**30 <= h < 2**30 for h in hs))
for n in names[::2]:
    del d[n]
print(len(d), sum(d.values()), all(d[n] == i for i, n in enumerate(names) if i % 2))
