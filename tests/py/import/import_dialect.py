# exp: by hand (the dialect's search path holds "/lib"; its import messages)
import libmod
print(libmod.WHERE)
try:
    import does_not_exist
except ImportError as e:
    print(e)
try:
    from helper import nothing_here
except ImportError as e:
    print(e)
try:
    from . import helper
except ImportError as e:
    print(e)
try:
    __import__("helper", None, None, None, -1)
except ValueError as e:
    print("ValueError", e.args)
import sys
print(sys.path)
import builtins
builtins.shared_name = "seen everywhere"
import uses_builtin
try:
    sys.no_such = 1
except AttributeError as e:
    print(e)
print(type(sys).__name__, repr(sys))
import helper
print(repr(helper))
# A NUL byte in a module name or a search path entry would cut the file name short.
for name in ("helper\x00x", "pkg\x00.mod"):
    try:
        __import__(name)
    except ValueError as e:
        print("ValueError", e)
sys.path.insert(0, "lib\x00/../nowhere")
try:
    import libmod_not_loaded_yet
except ValueError as e:
    print("ValueError", e)
sys.path.pop(0)
