# float and complex with values that single precision holds exactly (so both
# systems print the same digits).
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__)


cases = [
    ("literals", lambda: (0.5, -1.25, 3.0, 100.0, 0.125, 1e3, 2.5e-1, 0.0, -0.0)),
    ("arith", lambda: (1.5 + 2.25, 1.5 - 2.25, 1.5 * 2.5, 7.5 / 2.5, 2.0 ** 3, 2.0 ** -2)),
    ("floordiv mod", lambda: (7.5 // 2, 7.5 % 2, -7.5 // 2, -7.5 % 2, 7.5 % -2, divmod(7.5, 2))),
    ("compare", lambda: (0.5 < 1, 1.5 > 1.25, 2.0 == 2, 2.5 != 2.5, 1.5 <= 1.5, -0.0 == 0.0)),
    ("int()", lambda: (int(2.75), int(-2.75), int(1e3), int(-0.5))),
    ("round", lambda: (round(0.5), round(1.5), round(-1.5), round(2.5), round(3.5), round(1.25, 1), round(0.25, 1), round(0.35, 1), round(0.75, 1) == 0.8)),
    ("float()", lambda: (float(3), float("1.5"), float(" -2.25 "), float("10"), float(True))),
    ("inf nan", lambda: (float("inf"), float("-inf"), float("nan"), float("infinity"), float("-NaN"))),
    ("nan compare", lambda: (float("nan") == float("nan"), float("nan") != float("nan"), float("inf") > 1e30)),
    ("inf arith", lambda: (float("inf") + 1, float("inf") * -1, float("-inf") < 0)),
    ("hash", lambda: (hash(2.0) == hash(2), hash(-3.0) == hash(-3), hash(0.0) == hash(0))),
    ("dict key", lambda: {1: "a", 1.0: "b", 2.5: "c"}),
    ("abs neg", lambda: (abs(-2.5), -(0.5), +1.5)),
    ("bool", lambda: (bool(0.0), bool(0.25), bool(-0.0))),
    ("mixed", lambda: (1 + 0.5, 2 * 1.25, 3 / 2, 10 - 0.5, 2 ** 0.5 * 2 ** 0.5 > 1.99)),
    ("is_integer", lambda: ((2.0).is_integer(), (2.5).is_integer())),
    ("str format", lambda: (str(1.5), "%.2f" % 1.25, "{:.1f}".format(0.75), "%g" % 0.5)),
    ("float /0", lambda: 1.5 / 0),
    ("float //0", lambda: 1.5 // 0.0),
    ("float %0", lambda: 1.5 % 0),
    ("float() bad", lambda: float("abc")),
    ("int inf", lambda: int(float("inf"))),
    ("int nan", lambda: int(float("nan"))),
    ("float + str", lambda: 1.5 + "a"),
    # complex
    ("complex", lambda: (complex(1, 2), complex(3), 1j, 2 + 3j, -1j, complex(0.5, -1.5))),
    ("complex arith", lambda: ((1 + 2j) + (3 - 1j), (1 + 2j) * (3 - 1j), (1 + 2j) - 1, 2 * (1 + 1j), (4 + 2j) / 2)),
    ("complex parts", lambda: ((3 + 4j).real, (3 + 4j).imag, abs(3 + 4j), (1 + 2j).conjugate() if hasattr(1j, "conjugate") else (1 - 2j))),
    ("complex eq", lambda: (1 + 0j == 1, 2j == 2j, 1j != 1, complex(2, 0) == 2.0)),
    ("complex pow", lambda: (abs(1j ** 2 + 1) < 1e-6, abs((1 + 1j) ** 2 - 2j) < 1e-6)),
    ("complex /0", lambda: (1 + 1j) / 0),
    ("complex <", lambda: 1j < 2j),
    ("complex int()", lambda: int(1j)),
]
for c in cases:
    check(*c)

# big integers meet floats and the built-ins
print(hash(2**40) == hash(2.0**40), {2**40: "i"}.get(2.0**40), 2**40 == 2.0**40, 2**40 < 2.0**41)
print(hash(-2**30) == hash(-2.0**30), {1.5: 1}.get(1.5), {0.5: "h"}[1/2])
print(sorted([2**40, -3, 2.5, 2**31, -2**35]), max(2**64, 2**63), min([2**70, -1.5]))
print(divmod(2**40, 2**20), (-2**40) % 7, pow(-2, 31), pow(2, 62) - 1)
print(abs(-2**31), -(2**30) == -2**30, hash(True) == hash(1), {True: "t", 1: "o"})
print(list(map(lambda x: x * x, [2**20, 2**16])), sum(range(100000)))
print(isinstance(2**40, int), type(2**40).__name__, bool(2**40 - 2**40))
