# exp: by hand (the board's sys attributes)
import sys
print(sys.platform, sys.byteorder, sys.version_info, sys.implementation.name)
print(sys.implementation.version, sys.implementation._machine, sys.implementation._vty)
print(sys.maxsize, type(sys.maxsize).__name__, sys.version.startswith("3.4.0; Ferrowick 10.3.0 on "))
print(sys.implementation[0], len(sys.implementation))
import vantic
from vantic import const
print(const(7), vantic.const("x"))
from __future__ import annotations
import __future__
print(__future__.annotations)
import __main__
print(__main__.__name__, __name__)
import gc
print(callable(gc.collect))
import errno
import traceback
print(errno.ENOENT, type(traceback).__name__)
sys.path.append("/extra")
print(sys.path)
sys.path = ["/only"]
print(sys.path)
