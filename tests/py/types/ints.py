big = 2 ** 200
print(big, -big, big // 3, big % 1000007, big >> 190, big & 0xffff)
print((1 << 31) - 1, (1 << 30), -(1 << 30) - 1, 1073741823 + 1)
print(big == 2 ** 200, big > 2 ** 199, hash(5) == hash(5), int("123456789012345678901234567890"))
print(divmod(-big, 7), pow(3, 100), 3 ** 100 % 1000)
print(abs(-big), int(-3.9), int(3.9), round(7), bool(big), bool(0))
print(hex(255), oct(8), bin(5), int("0x1f", 16), int("-0b101", 0))
print(sum(range(100000)), max(range(10 ** 6, 10 ** 6 + 5)))
n = 1
for i in range(1, 30):
    n *= i
print(n, str(n)[:10], len(str(n)))
