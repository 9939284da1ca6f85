# exp: by hand (the program runs as a precompiled file)
# vty: run_vty.py
# exit: 4
import sys
print(__file__, __name__)


def f(*args, **kw):
    return len(args), sorted(kw.items())


print(f(1, 2, a=3))
sys.exit(4)
