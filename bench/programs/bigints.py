# Big integers: factorials, powers, Fibonacci numbers, a spigot for the
# digits of pi, conversions to text and back, divmod and bit operations.

def factorial(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r

def fib(n):
    a, b = 0, 1
    for i in range(n):
        a, b = b, a + b
    return a

def pi_digits(n):
    # Gibbons' unbounded spigot.
    q, r, t, k, m, x = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < n:
        if 4 * q + r - t < m * t:
            out.append(m)
            q, r, t, k, m, x = 10 * q, 10 * (r - m * t), t, k, (10 * (3 * q + r)) // t - 10 * m, x
        else:
            q, r, t, k, m, x = q * k, (2 * q + r) * x, t * x, k + 1, (q * (7 * k + 2) + r * x) // (t * x), x + 2
    return out

def digit_sum(v):
    return sum(ord(c) - 48 for c in str(v))

def main():
    f = 0
    for i in range(40):
        f = factorial(1200)
    print("factorial", len(str(f)), digit_sum(f), f % 1000000007)
    back = 0
    for i in range(100):
        back = int(str(f))
    print("roundtrip", back == f, back % 999999937)
    p = 3 ** 5000
    print("pow", p.bit_length(), p % 999983, (p >> 7000) & 0xFFFF, pow(7, 2000) % 1000003)
    g = 0
    for i in range(20):
        g = fib(12000)
    print("fib", g.bit_length(), g % 1000003)
    d = pi_digits(3000)
    print("pi", "".join(str(v) for v in d[:20]), sum(d))
    big = int("9" * 800)
    q, r = divmod(big, 12345678901234567890)
    print("divmod", q % 1000003, r, -big // 7 % 1000, -big % 1000003)
    x = (1 << 4000) - 1
    y = (x // 3) ^ (x >> 5)
    print("bits", (y & (x >> 11)).bit_length(), (y | 12345) % 65521, (~y & 0xFFFF), (-y >> 3990))
    s = 0
    for i in range(100000):
        s += (i * 1000000007) * (i + 12345678901)
    print("mixed", s % 1000000009)

main()
