# exp: by hand
# Error texts of this system (CPython words them differently), its hash (the
# low 32 bits of the magnitude) and its floats: single precision, and the object
# word keeps only 21 stored mantissa bits (1e10 reads back as 10000001024).
def check(name, f):
    try:
        r = f()
        print(name, "->", r)
    except Exception as e:
        print(name, "!", type(e).__name__, e)


big = 2 ** 80
cases = [
    ("small // 0", lambda: 5 // 0),
    ("big // 0", lambda: big // 0),
    ("big % 0", lambda: big % (big - big)),
    ("divmod big 0", lambda: divmod(big, 0)),
    ("big / 0", lambda: big / 0),
    ("small shift neg", lambda: 1 << -1),
    ("big shift neg", lambda: big >> -1),
    ("big shift huge", lambda: big << big),
    ("big + str", lambda: big + "a"),
    ("big < str", lambda: big < "a"),
    ("int(nan)", lambda: int(float("nan"))),
    ("int(inf)", lambda: int(float("inf"))),
    ("int(-inf)", lambda: int(float("-inf"))),
    ("int([])", lambda: int([])),
    ("int('12x')", lambda: int("12x")),
    ("int('')", lambda: int("")),
    ("int('9', 8)", lambda: int("9", 8)),
    ("to_bytes 256 1", lambda: (256).to_bytes(1, "big")),
    ("to_bytes -1 unsigned", lambda: (-1).to_bytes(1, "big")),
    ("to_bytes 128 signed", lambda: (128).to_bytes(1, "big", signed=True)),
    ("to_bytes big 9", lambda: (2 ** 72).to_bytes(9, "little")),
    ("to_bytes neg len", lambda: (1).to_bytes(-1, "big")),
    ("int('  ')", lambda: int("  ")),
    ("int('+ 5')", lambda: int("+ 5")),
    ("int('010', 0)", lambda: int("010", 0)),
    ("int base 1", lambda: int("5", 1)),
    ("int base 37", lambda: int("5", 37)),
    ("int base keyword", lambda: int("5", base=10)),
    ("int 3 args", lambda: int("5", 10, 1)),
    ("int(2.5, 10)", lambda: int(2.5, 10)),
    ("big >> big", lambda: (2 ** 80) >> (2 ** 40)),
    ("to_bytes len 0", lambda: (1).to_bytes(0, "big")),
    ("from_bytes signed", lambda: int.from_bytes(b"\x01", "big", signed=True)),
    ("from_bytes order", lambda: int.from_bytes(b"\x01", "middle")),
    ("big / 2", lambda: (2 ** 40) / 2 == 2.0 ** 39),
    ("big ** -1", lambda: (2 ** 40) ** -1 == 1 / 2.0 ** 40),
    ("int(1e30)", lambda: int(1e30)),
    ("int(-2.5e20)", lambda: int(-2.5e20)),
    ("int(1e10)", lambda: int(1e10)),
    ("float(big)", lambda: float(2 ** 100) == 2.0 ** 100),
    ("hash 2**40", lambda: hash(2 ** 40)),
    ("hash eq", lambda: hash(2 ** 40) == hash(2 ** 40 + 2 ** 72)),
    ("hash neg", lambda: hash(-(2 ** 40) - 7)),
    ("hash 2**32+9", lambda: hash(2 ** 32 + 9)),
]
for name, f in cases:
    check(name, f)
