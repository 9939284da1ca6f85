# exp: by hand (CPython has no rainbowio; warnings print "Category: message" here, on
# the console, without CPython's file and line; getpass without a console ends in EOFError)
import getpass
import rainbowio
import warnings

print([hex(rainbowio.colorwheel(n)) for n in (0, 1, 42, 84, 85, 127, 169, 170, 212, 254, 255, 256, 300, -1, 42.5)])
try:
    rainbowio.colorwheel(float("inf"))
except ValueError as e:
    print("ValueError", e)

warnings.warn("first")
warnings.warn("first")  # the default action shows it once
warnings.warn("second", warnings.DeprecationWarning)
warnings.warn(warnings.RuntimeWarning("an instance"))
warnings.simplefilter("always")
warnings.warn("first")
warnings.simplefilter("ignore", warnings.UserWarning)
warnings.warn("hidden")
warnings.warn("not hidden", FutureWarning)
warnings.simplefilter("error", FutureWarning)
for cat in (FutureWarning, warnings.UserWarning):
    try:
        warnings.warn("boom", cat)
        print("no error")
    except FutureWarning as e:
        print("raised", type(e).__name__, e)
warnings.resetwarnings()
warnings.warn("after reset")
for bad in [lambda: warnings.simplefilter("bogus"), lambda: warnings.warn("x", int), lambda: warnings.simplefilter("error", 5)]:
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    getpass.getpass("pw? ")
except EOFError:
    print("EOFError")
