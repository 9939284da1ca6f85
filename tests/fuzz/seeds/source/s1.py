import os
from . import a as b
@d.e(1)
def f(a, *b, c: int = 1, **d) -> int:
    """doc"""
    global g
    x = [i for i in range(3) if i]
    y = {k: v for k, v in x}
    z = (1, 2.5, "s", b"b", ...)
    return lambda q=2: q ** -1
