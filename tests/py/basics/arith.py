print(7 + 3, 7 - 3, 7 * 3, 7 // 3, 7 % 3, -7 // 3, -7 % 3)
print(2 ** 10, 2 ** 100, -(2 ** 64) // 3)
print(1 << 40, (1 << 40) >> 38, 0xff & 0x0f, 0xf0 | 0x0f, 0xff ^ 0x0f, ~5)
print(10 / 4, 3 * 1.5)
print(divmod(17, 5), abs(-9), max(3, 9, 1), min([4, 2, 8]))
print(123456789 * 987654321)
print(int("42") + 1, int("-17"), int("ff", 16))
x = 5
x += 3
x *= 2
print(x, 1 < 2 < 3, 3 < 2, 1 == 1.0, 2 != 3)
print(True + True, not 0, 0 or 7, 5 and 6)
