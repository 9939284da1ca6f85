# time: calendar conversions, struct_time and the clocks. The board keeps UTC, so
# localtime is gmtime; time() and mktime() return integers here (CPython: floats),
# so the test prints them through int().
import time

stamps = [0, 1, -1, 59, 86399, 86400, 951782400, 951868800, 978307199, 1700000000, 2147483647, 2147483648,
          4102444800, -2208988800, 253402300799, 1.9, -0.5]
for s in stamps:
    t = time.localtime(s)
    print(s, tuple(t), int(time.mktime(t)) == int(s // 1))
    assert tuple(time.gmtime(s)) == tuple(t)

t = time.localtime(1700000000)
print(t)
print(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst)
print(t[0], t[-1], t[1:3], len(t), isinstance(t, tuple), t == tuple(t))

# mktime carries fields out of range over, as CPython's does in UTC.
for fields in [(2024, 13, 1, 0, 0, 0, 0, 0, 0), (2024, 3, 0, 0, 0, 0, 0, 0, 0), (2023, 1, 1, 25, 61, 61, 0, 0, 0),
               (2000, 2, 29, 12, 0, 0, 0, 0, 0), (1969, 12, 31, 23, 59, 59, 0, 0, 0)]:
    print(fields, int(time.mktime(fields)))

st = time.struct_time((2024, 1, 2, 3, 4, 5, 1, 2, 0))
print(st, st.tm_yday)
for bad in [lambda: time.struct_time((1, 2, 3)), lambda: time.mktime(5), lambda: time.sleep(-1),
            lambda: time.localtime("x")]:
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__)

print(time.time() > 1600000000, time.time_ns() // 10**9 >= int(time.time()) - 1)
a = time.monotonic()
b = time.monotonic_ns()
time.sleep(0.05)
time.sleep(0)
print(0.04 <= time.monotonic() - a < 1, 40_000_000 <= time.monotonic_ns() - b < 10**9)
