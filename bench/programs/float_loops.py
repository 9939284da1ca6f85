# Float loops. Floats here are single precision on one side and double on
# the other, so only results that both agree on are printed: exact dyadic
# arithmetic, and rounded values far from a rounding boundary.

def dyadic(n):
    # Every value stays a short dyadic fraction: exact in both precisions.
    acc = 0.0
    x = 0.25
    for i in range(n):
        y = x * 0.5 + 1.5
        acc = acc + y - 1.0
        if acc > 1000.0:
            acc = acc - 1000.0
        x = x + 0.125
        if x > 8.0:
            x = 0.25
    return int(acc * 8)

def newton_sqrt_sum(n):
    s = 0
    for k in range(1, n):
        x = k * 0.5 + 1.0
        for j in range(20):
            x = (x + k / x) * 0.5
        s += int(x + 0.5)
    return s

def oscillator(runs, steps):
    # Leapfrog integration of a harmonic oscillator, restarted every few
    # steps so that rounding drift stays far below the printed resolution.
    total = 0
    dt = 0.01
    for r in range(runs):
        x = 1.0 + (r % 7) * 0.25
        v = 0.0
        for i in range(steps):
            v = v - 0.5 * dt * x
            x = x + dt * v
            v = v - 0.5 * dt * x
        e = 0.5 * (x * x + v * v)
        total += int(e * 10 + 0.5)
    return total

def poly(n):
    hits = 0
    for i in range(n):
        t = i * 0.001
        p = ((2.0 * t - 3.0) * t + 1.0) * t - 0.5
        if p > 0.0:
            hits += 1
    return hits

print("dyadic", dyadic(2500000))
print("sqrt", newton_sqrt_sum(60000))
print("oscillator", oscillator(1600, 1000))
print("poly", poly(1500000))
