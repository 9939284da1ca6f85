import helper
import helper as again
print(helper.VALUE, helper.bump(1), helper is again)
from helper import VALUE, bump
print(VALUE, bump(VALUE))
import pkg.sub.deep
print(pkg.sub.deep.LEVEL, pkg.mod.NAME)
m = __import__("pkg.sub.deep", None, None, ["LEVEL"])
print(m.LEVEL)
from pkg.sub import deep
print(deep is m, deep.parent_mod.NAME)
from pkg import sub
print(sub.__name__)
import nspkg.part
print(nspkg.part.WHO)
import sys
print("helper" in sys.modules, "pkg.sub" in sys.modules)
for attempt in range(2):
    try:
        import failing
    except ValueError as e:
        print("failed:", e, "failing" in sys.modules)
try:
    import does_not_exist
except ImportError as e:
    print("ImportError")
try:
    from helper import nothing_here
except ImportError as e:
    print("ImportError from")
