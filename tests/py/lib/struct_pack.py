# struct: every code with every byte order, counts, padding, the buffer functions and
# CPython's struct.error texts. '@' is the board's layout (4-byte l, L and P, 32-bit
# ARM alignment), CPython's on a 64-bit host differs, so the native cases use only
# codes whose size and alignment agree there. The float values are exact in single precision.
import struct

values = [("b", [-128, 127, 0]), ("B", [0, 255]), ("h", [-32768, 32767]), ("H", [65535]), ("i", [-2**31, 2**31 - 1]),
          ("I", [2**32 - 1]), ("q", [-2**63, 2**63 - 1, -1]), ("Q", [2**64 - 1, 12345678901234567890]),
          ("?", [True, False]), ("e", [1.5, -0.0, 65504.0, 2.0**-14, 2.0**-24, float("inf")]),
          ("f", [0.5, -2.0**-8, 1.5 * 2.0**127]), ("d", [1.25, -1.25 * 2.0**-30]), ("x", [None])]
for order in "<>!=":
    for code, vs in values:
        for v in vs:
            fmt = order + code
            data = struct.pack(fmt) if code == "x" else struct.pack(fmt, v)
            back = struct.unpack(fmt, data)
            print(fmt, "%.6g" % v if isinstance(v, float) else v, data.hex(), ["%.6g" % x if isinstance(x, float) else x for x in back])

for fmt, args in [("<3h", (1, 2, 3)), (">2s4s", (b"abc", b"de")), ("<5sx?", (b"hi", 7)), ("@bhi", (1, 2, 3)),
                  ("@bq", (1, 2)), ("@hdb", (1, 2.5, 3)), ("@bi", (1, 2)), ("< h i ", (1, 2)), ("0s", (b"x",)),
                  ("@3x", ()), (b"<H", (7,)), ("<c", (b"z",)), ("!I", (0xDEADBEEF,))]:
    data = struct.pack(fmt, *args)
    print(fmt, struct.calcsize(fmt), data.hex(), struct.unpack(fmt, data))

buf = bytearray(12)
struct.pack_into("<hI", buf, 2, -2, 0x01020304)
print(buf.hex(), struct.unpack_from("<hI", buf, 2), struct.unpack_from("<I", buf, offset=4),
      struct.unpack_from("<h", buf, -2), struct.unpack_from("<B", buf))
print(list(struct.iter_unpack("<hB", bytes(range(9)))))
print(struct.unpack("<e", b"\x00\x7e")[0] != struct.unpack("<e", b"\x00\x7e")[0], struct.unpack("<f", b"\0\0\x80\x7f"))

errors = [lambda: struct.pack("<b", 200), lambda: struct.pack("<B", -1), lambda: struct.pack("<h", 40000),
          lambda: struct.pack("<H", -1), lambda: struct.pack("<i", 2**31), lambda: struct.pack("<I", -1),
          lambda: struct.pack("<q", 2**63), lambda: struct.pack("<Q", -1), lambda: struct.pack("<Q", 2**64),
          lambda: struct.pack("<i", "x"), lambda: struct.pack("<i", 1.0), lambda: struct.pack("<e", 1e6),
          lambda: struct.pack("<f", "x"), lambda: struct.pack("<s", 1), lambda: struct.pack("<hh", 1),
          lambda: struct.pack("<z", 1), lambda: struct.pack("<3", 1), lambda: struct.pack("<P", 1),
          lambda: struct.unpack("<h", b"abc"), lambda: struct.unpack_from("<i", b"ab", 1),
          lambda: struct.unpack_from("<i", b"abcd", -9), lambda: struct.unpack_from("<i", b"abcd", -2),
          lambda: struct.pack_into("<i", bytearray(2), 1, 5), lambda: struct.pack_into("<i", bytearray(8), -2, 5),
          lambda: list(struct.iter_unpack("<h", b"abc")), lambda: struct.iter_unpack("", b""),
          lambda: struct.pack("<c", b"ab"), lambda: struct.calcsize(5)]
for f in errors:
    try:
        f()
        print("no error")
    except struct.error as e:
        print("struct.error:", e)
    except (OverflowError, TypeError) as e:
        print(type(e).__name__)
print(issubclass(struct.error, Exception))
