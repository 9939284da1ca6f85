# exp: by hand (the exit status and an interrupted sleep)
# exit: 130
# sigint: 1
# A long sleep ends at once on ctrl-C; the sleep before it runs its full length.
import time

a = time.monotonic()
time.sleep(0.2)
print("slept", 0.19 < time.monotonic() - a < 0.5)
a = time.monotonic()
try:
    time.sleep(30)
finally:
    print("interrupted after", round(time.monotonic() - a) <= 1)
print("not reached")
