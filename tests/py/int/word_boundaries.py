# Operators on values around the machine-word sizes the int type computes in
# directly (31-bit small integers and 64 bits), against CPython's results:
# carries, overflow into longer values, floor division and two's-complement
# bitwise results for every sign combination.
vals = [0, 1, -1, -7, 2 ** 30 - 1, -2 ** 30, 2 ** 31 + 3, 2 ** 47 - 1, -(2 ** 47) + 3, 2 ** 63 - 1, -(2 ** 63) + 1,
        2 ** 48 - 1, -(2 ** 48 - 1), 2 ** 48, 2 ** 62 + 11, -(2 ** 63), 2 ** 64 + 3]
for a in vals:
    for b in vals:
        r = [a + b, a - b, a * b, a & b, a | b, a ^ b]
        if b:
            r += [a // b, a % b]
        cmp = (a < b, a <= b, a == b, a != b, a > b, a >= b)
        print(hex(a), hex(b), " ".join(hex(x) for x in r), "".join("1" if c else "0" for c in cmp))
