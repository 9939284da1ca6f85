# Number text given to float(), complex() and int(text, base): '_' groups digits as in
# literals (one '_' between two digits, or after a base prefix); misplaced ones are refused.
texts = [
    "1_0.5", "1_000", "1_0e1_0", "1.2_5", "1_0j", " 1_0 ", "0_0", "0x_1f", "0b_1", "00_1",
    "1_0+2_5j", "1__0", "_1", "1_", "1._5", "1_.5", "1e_5", "1e5_", "0x__1", "0_x1",
    "1_2e-1_0", "in_f", "1e", "1.5.", "", " ",
]
converters = [
    ("float", float),
    ("complex", complex),
    ("int", int),
    ("int 0", lambda s: int(s, 0)),
    ("int 16", lambda s: int(s, 16)),
]
for t in texts:
    row = []
    for name, f in converters:
        try:
            row.append(repr(f(t)))
        except ValueError:
            row.append("-")
    print(repr(t), " ".join(row))
