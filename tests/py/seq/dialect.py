# exp: by hand
# Where lists, tuples, ranges and slices here differ from CPython: the error
# texts, slices with a step refused for tuples and for list stores/deletes,
# slice stores that take only a list or tuple, ranges compared by identity, and the
# range step message: "range step cannot be zero";
# machine-word bounds: big slice steps clamp, bigger ranges and counts refused.
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__, e)


def del_step():
    l = [1, 2, 3]
    del l[::2]


def store_step():
    l = [1, 2, 3]
    l[::2] = [0, 0]


def store_str():
    l = [1, 2, 3]
    l[1:] = "xy"
    return l


def store_tuple_item():
    t = (1, 2)
    t[0] = 5


def del_index():
    l = [1]
    del l[3]


cases = [
    ("pop empty", lambda: [].pop()),
    ("pop past end", lambda: [1].pop(5)),
    ("pop before start", lambda: [1].pop(-2)),
    ("list index", lambda: [1][5]),
    ("list index neg", lambda: [1, 2][-3]),
    ("list index str", lambda: [1]["a"]),
    ("tuple index", lambda: (1,)[3]),
    ("del index", del_index),
    ("del step", del_step),
    ("store step", store_step),
    ("store str", store_str),
    ("tuple slice step", lambda: (1, 2, 3)[::2]),
    ("tuple store", store_tuple_item),
    ("remove missing", lambda: [1, 2].remove(9)),
    ("index missing", lambda: [1, 2].index(9)),
    ("index outside range", lambda: [1, 2, 3].index(1, 1)),
    ("tuple index missing", lambda: (1, 2).index(9)),
    ("list < tuple", lambda: [1] < (1,)),
    ("list + tuple", lambda: [1] + (2,)),
    ("tuple + list", lambda: (1,) + [2]),
    ("list * str", lambda: [1] * "a"),
    ("list repeat overflow", lambda: [1, 2] * (2 ** 29)),
    ("tuple repeat overflow", lambda: (1, 2, 3, 4) * (2 ** 28)),
    ("range step 0", lambda: range(1, 2, 0)),
    ("range index", lambda: range(0, 10, 3)[4]),
    ("range eq", lambda: range(3) == range(3)),
    ("slice step 0", lambda: slice(None, None, 0).indices(5)),
    ("list slice step 0", lambda: [1, 2][::0]),
    ("slice step clamped", lambda: slice(None, None, -2 ** 40).indices(5)),
    ("range big", lambda: range(2 ** 40)),
    ("range len overflow", lambda: len(range(-2147483647, 2147483647))),
    ("list index big", lambda: [1, 2][2 ** 40]),
    ("list * huge neg", lambda: [1] * -(2 ** 40)),
]
for name, f in cases:
    check(name, f)
