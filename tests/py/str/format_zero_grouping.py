# Zero padding continues the digit grouping: by three in base 10 (either character), by four in
# the other bases.
for spec in ["010_", "012_", "08_x", "010_x", "010,", "011,", "09_b", "015_.1f", "012,.2f", "=+12_", "#012_x", "#010_o"]:
    for v in [1234567, 5, -98765, 255]:
        try:
            print(spec, v, repr(("{:" + spec + "}").format(v)))
        except Exception as e:
            print(spec, v, type(e).__name__)
