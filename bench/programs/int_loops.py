# Integer loops: while and for loops over small-integer arithmetic,
# bit operations, a prime sieve and a collatz walk.

def lcg_sum(n):
    x = 12345
    s = 0
    i = 0
    while i < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        s = (s + (x >> 16)) & 0xFFFFFF
        i += 1
    return s

def sieve(n):
    flags = [True] * (n + 1)
    flags[0] = False
    flags[1] = False
    i = 2
    while i * i <= n:
        if flags[i]:
            j = i * i
            while j <= n:
                flags[j] = False
                j += i
        i += 1
    count = 0
    for f in flags:
        if f:
            count += 1
    return count

def collatz_longest(limit):
    best = 0
    best_n = 0
    for n in range(1, limit):
        k = n
        steps = 0
        while k != 1:
            if k & 1:
                k = 3 * k + 1
            else:
                k = k >> 1
            steps += 1
        if steps > best:
            best = steps
            best_n = n
    return best_n, best

def gcd_sum(n):
    s = 0
    for a in range(1, n):
        b = 7919
        x = a
        while b:
            x, b = b, x % b
        s += x
    return s

print("lcg", lcg_sum(1000000))
n = 0
for i in range(10):
    n = sieve(100000)
print("sieve", n)
print("collatz", collatz_longest(60000))
print("gcd", gcd_sum(150000))
