# Integer operators at the small/big boundary, floor semantics, bitwise ops on
# negatives, conversions, text in every base and the int methods.
big = 2 ** 31
print(type(big) is int, big, big - big, type(big - big) is int)
print(-2 ** 30, 2 ** 30, 2 ** 30 - 1 + 1, -(2 ** 30) - 1)
print((2 ** 40) // (2 ** 20), (2 ** 62) >> 61, 1 << 100, (1 << 100) >> 99)

# Floor division and modulo: every sign combination, small and big.
for a, b in [(7, 2), (-7, 2), (7, -2), (-7, -2), (6, 3), (-6, 3), (0, 5), (0, -5)]:
    A, B = a * 2 ** 64, b * 2 ** 64
    print(a, b, a // b, a % b, divmod(a, b), A // b, A % b, divmod(A, B), A // B, -A % B)
q, r = divmod(2 ** 40, -3)
print(q, r, r <= 0, q * -3 + r == 2 ** 40)
print(divmod(-2 ** 100, 7), divmod(2 ** 100, -(2 ** 50 + 1)), (-2 ** 100) % (2 ** 99 + 5))

# Bitwise operators use two's complement on sign-magnitude values.
vals = [0, 5, -5, 2 ** 40 + 3, -(2 ** 40) - 3, 2 ** 70 - 1, -(2 ** 70)]
for a in vals:
    print(a, ~a, [a & b for b in vals], [a | b for b in vals], [a ^ b for b in vals])
for a in [1, -1, 5, -5, 2 ** 45 + 1, -(2 ** 45) - 1, -(2 ** 45)]:
    print(a >> 1, a >> 3, a >> 46, a >> 200, a << 0, a << 31, a << 65)

# Powers and mixed arithmetic.
print(0 ** 0, 0 ** 5, 5 ** 0, (-3) ** 41, (2 ** 33) ** 3, (-(2 ** 33)) ** 2, pow(7, 50))
print(2 ** 64 + 1 - 2 ** 64, 2 ** 64 * 0, -(2 ** 64) + 2 ** 64, (2 ** 64) * -1)
print(3 * 2 ** 70 == 2 ** 70 + 2 ** 71, 2 ** 70 > 2 ** 69, -(2 ** 70) < 5, 5 < 2 ** 70, 2 ** 70 != 2 ** 70 + 1)
print(2 ** 70 + True, 2 ** 70 * False, True + 2 ** 70, abs(-(2 ** 70)), +(2 ** 70), -(-(2 ** 70)))
print(bool(2 ** 70), bool(2 ** 70 - 2 ** 70), not (2 ** 40))
print([1, 2] * (2 ** 70 - 2 ** 70 + 2), "ab" * (2 ** 40 - 2 ** 40 + 3), (0,) * 2, b"x" * 2)

# Construction and parsing.
print(int(), int(True), int(-17), int("  42 "), int("-0"), int("+7"), int(b"123"), int(b"12", 16), int(bytearray(b"7")))
print(int("ff", 16), int("-FF", 16), int("z", 36), int("777", 8), int("101", 2), int("0x1f", 0), int("0o17", 0), int("0b11", 0))
print(int("123456789012345678901234567890"), int("-123456789abcdef0123456789abcdef", 16))
print(int(3.99), int(-3.99), int(2.0 ** 40), int(-(2.0 ** 70)), int(6442450944.0), int(-(3.0 * 2 ** 35)))
print(float(2 ** 40) == 2.0 ** 40, float(-(2 ** 64)) == -(2.0 ** 64))

# Printing in every base, with grouping.
for v in [0, 1, -1, 255, -255, 2 ** 31, -(2 ** 31), 2 ** 100 + 7, -(2 ** 77) - 1]:
    print(v, hex(v), oct(v), bin(v), "{:x} {:X} {:o} {:b} {:,} {:_} {:_x} {:_b}".format(v, v, v, v, v, v, v, v))
print("{:,}".format(1234567), "{:,}".format(123), "{:,}".format(-1234), "{:_x}".format(0xabcdef12))
print("{:#x} {:#o} {:#b} {:08d} {:+d} {: d} {:>10} {:<6}| {:^9}|".format(255, 8, 5, -42, 7, 7, 2 ** 40, 3, -5))
print("%d %i %x %X %o %#x %#o %5d|%-5d|%05d %+d" % (2 ** 40, -7, 255, 255, 8, 255, 8, 42, 42, 42, 42))
print("%x %d" % (2 ** 80, -(2 ** 80)), repr(2 ** 80), str(-(2 ** 80)))

# Methods.
for v in [0, 1, -1, 255, 256, -256, 2 ** 30 - 1, 2 ** 30, 2 ** 31, 2 ** 100, -(2 ** 100) + 1]:
    print(v, v.bit_length())
print((2 ** 64).to_bytes(9, "little"), (-1).to_bytes(2, "big", signed=True), (255).to_bytes(1, "big"))
print((1).to_bytes(4, "little"), (258).to_bytes(2, "big"), (-2 ** 70).to_bytes(10, "little", signed=True))
print((2 ** 31).to_bytes(5, "big"), (-128).to_bytes(1, "big", signed=True), (0).to_bytes(3, "big"))
print(int.from_bytes(b"\x01\x00", "little"), int.from_bytes(b"\x01\x00", "big"), int.from_bytes(b"", "big"))
print(int.from_bytes(b"\xff" * 12, "big"), int.from_bytes(bytes(range(1, 20)), "little"), int.from_bytes(b"\x00\x00\x40\x00", "big"))

# Hashing: equal values hash alike, small or big.
print(hash(2 ** 40 - 2 ** 40 + 5) == hash(5), hash(2 ** 31 - 1) == hash(2147483647), {2 ** 70: 1}[2 ** 70], {1: "a"}[2 ** 70 - 2 ** 70 + 1])

# Small-integer results that overflow into big integers, and back.
print(46341 * 46341, -46341 * 46341, 65536 * 65536, 65535 * 65537, (2 ** 30 - 1) + 1, -(2 ** 30) - 1, (2 ** 30 - 1) - (-1))
print((-2 ** 30) // -1, divmod(-2 ** 30, -1), -(-2 ** 30), abs(-2 ** 30), (-2 ** 30) * -1, ~(-2 ** 30 - 1))
print((2 ** 29) << 1, 1 << 30, 3 << 29, -1 << 30, -1 << 31, 5 << 40, -3 << 62, -1 >> 1000, 1 >> 1000)
print(3 ** 20, (-3) ** 21, 2 ** 30, (-2) ** 30, (-2) ** 31, 10 ** 20 // 10 ** 19, (2 ** 40 + 5) % 2 ** 40)
print(5 % 2 ** 70, -5 % 2 ** 70, 5 // -(2 ** 70), -5 // 2 ** 70, divmod(-5, 2 ** 70), 5 - 2 ** 70, 5 < 2 ** 70, -5 > -(2 ** 70))
print(int("1_000"), int("0x10", 16), int(" \t12\n"), (-2 ** 30).bit_length(), (-2 ** 31).bit_length())
print((-2 ** 63).to_bytes(8, "big", signed=True), (-2 ** 31).to_bytes(4, "little", signed=True), (-2 ** 30).to_bytes(4, "little", signed=True))
print((2 ** 30 - 1).to_bytes(4, "little", signed=True), (0).to_bytes(0, "big"), (5).to_bytes(), int.from_bytes(b"\x01\x02"))
print(int.from_bytes(bytes(range(256)) * 2, "big") % 1000007, int.from_bytes(bytes(range(256)), "little") >> 2000)
print(2 ** 70 < 1e30, 2 ** 70 == float(2 ** 70), 2 ** 70 * 1.0 == 2.0 ** 70, 2 ** 70 > 1.5, -(2 ** 70) < -1.5)
print("%x %o %#x %.3d %5.3d %-6d| %+05d" % (-255, -8, -255, 5, 5, -3, 3), "{:#b} {:#o} {:#x} {:#010x} {:#X}".format(-5, -8, -255, 255, 255))
print("{:>30,}|{:<#40x}|{:030}|{:+,}".format(2 ** 70, 2 ** 100, -(2 ** 70), 2 ** 64), "{:^7}|{:^+7}|{:x^8,}".format(42, 42, 12345))
print("{} {:d} {:5}|{!r} {:<05}".format(True, True, False, True, 3), "%d %x" % (True, 2 ** 70 - 2 ** 70 + 255))
# A power too big for the heap fails before the work; one below the size check, and
# powers of 0, 1 and -1 with huge exponents, still compute.
for b, e in [(655554, 5555555), (3, 2 ** 40), (-2, 2 ** 100)]:
    try:
        b ** e
    except MemoryError:
        print("MemoryError", b)
print(len(str(7 ** 2800)), 0 ** (2 ** 100), 1 ** (2 ** 100), (-1) ** (2 ** 100 + 1))
