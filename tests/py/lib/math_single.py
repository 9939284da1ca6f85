# exp: by hand
# Where single-precision floats change math's results from CPython's: floats of more
# than 24 significant bits round (floor(1e30) is 1000000015047466219876688855040, not
# 10**30 + 19884624838656), results beyond 3.4e38 overflow (CPython's reach 1.8e308),
# results below 1.4e-45 are 0, and 1.0000001 is 1.0.
import math

for f, a in [(math.floor, 1e30), (math.ceil, -1e30), (math.pow, (10, 200)), (math.ldexp, (1, 1000)),
             (math.exp, 100), (math.erfc, 10), (math.isclose, (1, 1.0000001)), (math.factorial, 35)]:
    try:
        print(f(*a) if isinstance(a, tuple) else f(a))
    except OverflowError as e:
        print("OverflowError", e)
