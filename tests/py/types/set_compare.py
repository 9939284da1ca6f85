# exp: by hand
# Order comparisons of a set with a non-set convert the other operand to a
# temporary set (CPython raises TypeError instead); equality never converts, and
# an operand that cannot become a set raises.


class S(set):
    pass


cases = [
    ("{1} < [1, 2]", lambda: {1} < [1, 2]),
    ("{1, 2} < [2, 1]", lambda: {1, 2} < [2, 1]),
    ("{1, 2} <= (2, 1, 1)", lambda: {1, 2} <= (2, 1, 1)),
    ("{1, 3} <= [1, 2]", lambda: {1, 3} <= [1, 2]),
    ("{1, 2} > [1, 1]", lambda: {1, 2} > [1, 1]),
    ("{1} > [1]", lambda: {1} > [1]),
    ("{0} >= range(1)", lambda: {0} >= range(1)),
    ("set('ab') <= 'abc'", lambda: set("ab") <= "abc"),
    ("{1} < dict keys", lambda: {1} < {1: 0, 2: 0}),
    ("{1} < generator", lambda: {1} < (x for x in (1, 2))),
    ("frozenset > str", lambda: frozenset("ab") > "a"),
    ("subclass < list", lambda: S({1}) < [1, 2]),
    ("set < subclass", lambda: {1} < S({1, 2})),
    ("set() < []", lambda: set() < []),
    ("{1, 2} == [1, 2]", lambda: {1, 2} == [1, 2]),
    ("frozenset == list", lambda: frozenset({1}) == [1]),
    ("{1} != (1,)", lambda: {1} != (1,)),
    ("{1} < 5", lambda: {1} < 5),
    ("{1} <= [[1]]", lambda: {1} <= [[1]]),
    ("[1, 2] > {1}", lambda: [1, 2] > {1}),
]
for text, f in cases:
    try:
        print(text, f())
    except TypeError as e:
        print(text, "TypeError", e)

# The algebra operators still want sets on both sides.
s = {1}
try:
    s |= [2]
except TypeError as e:
    print("|= list: TypeError", e)
print(s)
