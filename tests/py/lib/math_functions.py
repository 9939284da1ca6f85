# math: every function on a table of arguments, results to 5 significant digits
# (floats here are single precision), and the errors CPython raises. exp, cosh, sinh
# and gamma overflow sooner in single precision, so the table stays inside its range;
# math_single.py shows the results that single precision changes.
import math

one = ["acos", "acosh", "asin", "asinh", "atan", "atanh", "cos", "cosh", "degrees", "erf", "erfc", "exp", "exp2",
       "expm1", "fabs", "gamma", "lgamma", "log", "log10", "log1p", "log2", "radians", "sin", "sinh", "sqrt", "tan",
       "tanh"]
args = [0, 0.5, -0.5, 1, -1, 2, 10, -3.25, 1e-3, 88, float("inf"), float("-inf"), float("nan")]


def show(v):
    if isinstance(v, float):
        return "%.5g" % v
    if isinstance(v, tuple):
        return "(" + ", ".join(show(x) for x in v) + ")"
    return repr(v)


def run(name, f, *a):
    try:
        r = show(f(*a))
    except (ValueError, OverflowError, TypeError, ZeroDivisionError) as e:
        r = type(e).__name__ + ": " + str(e) if isinstance(e, ValueError) and "domain" in str(e) else type(e).__name__
    print(name, show(a), r)


for name in one:
    for a in args:
        if name in ("exp", "cosh", "sinh", "exp2", "expm1", "gamma", "tan") and a == 88 or (name, a) == ("erfc", 10):
            continue
        run(name, getattr(math, name), a)

two = [("atan2", [(1, 1), (-1, -1), (0, -1), (0, 0)]), ("copysign", [(1, -0.0), (-2, 3)]),
       ("fmod", [(7, 3), (-7, 3), (7, -3), (1, 0), (float("inf"), 1), (5, float("inf"))]),
       ("remainder", [(7, 3), (5, 2), (1, 0)]),
       ("pow", [(2, 10), (0, 0), (0, -1), (-1, 0.5), (-8, 3), (2, 0.5), (10, 20)]),
       ("ldexp", [(1, 10), (0.75, -2), (1, 100), (1.5, 2 ** 100)]), ("log", [(8, 2), (100, 10), (1, 1), (10**50, 10), (2**200,)]),
       ("hypot", [(3, 4), (), (1, 2, 2), (float("inf"), float("nan"))]), ("dist", [((0, 0), (3, 4)), ((1,), (1, 2))]),
       ("isclose", [(1, 1.1), (float("inf"), float("inf"))])]
for name, cases in two:
    for a in cases:
        run(name, getattr(math, name), *a)
run("isclose", lambda: math.isclose(1, 1.05, rel_tol=0.1))
run("isclose", lambda: math.isclose(0, 1e-3, abs_tol=0.01))
run("isclose", lambda: math.isclose(1, 2, rel_tol=-1))

for name in ("frexp", "modf", "isfinite", "isinf", "isnan", "floor", "ceil", "trunc"):
    for a in [0, 2.5, -2.5, 3, 2.0 ** 100, -2.0 ** 100, 2**70, float("inf"), float("nan"), True]:
        run(name, getattr(math, name), a)

for name, cases in [("factorial", [(0,), (1,), (5,), (20,), (30,), (100,), (-1,), (2.0,)]),
                    ("comb", [(5, 2), (10, 0), (10, 11), (50, 25), (100, 3), (-1, 2), (3, -1)]),
                    ("perm", [(5, 2), (5,), (5, 6), (30, 20), (-1,)]),
                    ("gcd", [(), (12, 18), (-12, 18), (0, 0), (2**80, 6**40), (15, 10, 25)]),
                    ("lcm", [(), (4, 6), (0, 5), (-4, 6), (2**40, 3**30)]),
                    ("isqrt", [(0,), (15,), (16,), (10**40,), (-1,)])]:
    for a in cases:
        run(name, getattr(math, name), *a)
print(math.factorial(200) % (10**40 + 7), len(str(math.factorial(1000))))
print(show((math.pi, math.e, math.tau, math.inf, -math.inf)), math.isnan(math.nan))
run("sqrt", math.sqrt, "x")
