# msgpack, the same program under CPython with Debian's python3-msgpack: the packed
# bytes are equal (floats packed as float32 on both sides), each side unpacks the
# other's streams (FROM_PACKAGE was made by the package with float64 floats, its
# defaults), ExtType with default and ext_hook, and the errors. Maps with several
# keys print sorted: a dict here keeps no insertion order.
import sys

sys.path.append("/usr/lib/python3/dist-packages")  # CPython -S: where Debian puts the package
import io

import msgpack


def show(v):
    if isinstance(v, dict):
        return "{" + ", ".join("%s: %s" % (show(k), show(x)) for k, x in sorted(v.items(), key=repr)) + "}"
    if isinstance(v, (list, tuple)):
        return type(v).__name__ + "[" + ", ".join(show(x) for x in v) + "]"
    if isinstance(v, float):
        return "%.6g" % v
    return repr(v)


values = [None, True, False, 0, 1, 127, 128, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**64 - 1, -1, -32, -33, -128,
          -129, -32768, -32769, -2**31, -2**31 - 1, -2**63, 0.5, -2.25, float("inf"), "", "a" * 31, "b" * 32,
          "c" * 255, "d" * 256, "é€😀", b"", b"\x00\xff", b"x" * 256, bytearray(b"ba"), [], [1, [2, [3]]],
          list(range(16)), (1, "t"), {}, {"k": "v"}, {i: i for i in range(16)}, {1: {2: [None]}},
          msgpack.ExtType(5, b"abc"), msgpack.ExtType(127, b"12345678"), msgpack.ExtType(0, b"x" * 300)]
for v in values:
    s = io.BytesIO()
    msgpack.pack(v, s, use_single_float=True)
    data = s.getvalue()
    s.seek(0)
    back = msgpack.unpack(s, strict_map_key=False)
    print(data.hex() if len(data) < 40 else (data[:20].hex(), len(data)), show(back),
          msgpack.unpackb(data, use_list=False, strict_map_key=False) ==
          msgpack.unpackb(msgpack.packb(v, use_single_float=True), use_list=False, strict_map_key=False))

FROM_PACKAGE = [
    "cb3ff8000000000000", "cbc00921fb54442d18", "93cb3fe0000000000000a3616263c403010203",
    "82a178cb400c000000000000a17992c0c3", "d70500000000000000ff", "c7030a616263", "dc0003010203",
    "de0001a16b01", "db00000002686a", "c50002ffff", "ce00010000", "d3ffffffffffffffff",
]
for h in FROM_PACKAGE:
    print(h, show(msgpack.unpackb(bytes.fromhex(h))))


class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y


def default(o):
    if isinstance(o, Point):
        return msgpack.ExtType(1, msgpack.packb([o.x, o.y]))
    if isinstance(o, set):
        return sorted(o)
    raise TypeError("no")


def ext_hook(code, data):
    if code == 1:
        x, y = msgpack.unpackb(data)
        return ("Point", x, y)
    return msgpack.ExtType(code, data)


data = msgpack.packb([Point(1, 2), {3, 1, 2}, msgpack.ExtType(9, b"z")], default=default)
print(data.hex(), show(msgpack.unpackb(data, ext_hook=ext_hook)), show(msgpack.unpackb(data)))
e = msgpack.ExtType(3, b"q")
print(e, e.code, e.data, e == msgpack.ExtType(3, b"q"))


for bad in [lambda: msgpack.packb({1, 2}), lambda: msgpack.packb(2**64), lambda: msgpack.packb(-2**63 - 1),
            lambda: msgpack.unpackb(b"\x92\x01"), lambda: msgpack.unpackb(b"\xd9\x05ab"),
            lambda: msgpack.unpackb(b"\xdd\xff\xff\xff\xff"), lambda: msgpack.unpackb(b"\xc6\xff\xff\xff\xff"),
            lambda: msgpack.unpack(io.BytesIO(b"")), lambda: msgpack.unpackb(b"\x01\x02"),
            lambda: msgpack.ExtType(200, b"a"), lambda: msgpack.ExtType(1, "s"), lambda: msgpack.unpackb(b"\xc1"), lambda: msgpack.unpackb(b"\x81\x01\x02")]:
    try:
        print("no error", bad())
    except (TypeError, ValueError, OverflowError) as e:
        print(type(e).__name__ if type(e).__name__ in ("TypeError", "OverflowError") else "ValueError",
              isinstance(e, ValueError))
