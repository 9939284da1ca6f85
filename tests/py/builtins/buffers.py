# bytearray, array and memoryview (slices share memory), io.StringIO/BytesIO.
import array
import io


def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except Exception as e:
        print(name, "!", type(e).__name__)


ba = bytearray(b"hello")
ba[0] = 72
ba.append(33)
ba.extend(b"??")
ba.extend([65, 66])
print(ba, len(ba), ba[1], ba[-1], ba[1:3], bytes(ba[::2]))
print(bytearray(3), bytearray([1, 2, 255]), bytearray("ab", "utf-8"), bytearray(b"x") + b"yz")
ba[1:3] = b"EL"
print(ba)
del ba[0]
print(ba, b"ll" in bytearray(b"hello"), 108 in bytearray(b"hello"), bytearray(b"ab") == b"ab")
print(bytearray(b"a,b").split(b","), bytearray(b"abc").decode())
def store(obj, i, v):
    obj[i] = v


check("ba store 256", lambda: store(bytearray(1), 0, 256))
check("ba store -1", lambda: store(bytearray(1), 0, -1))
check("ba index", lambda: bytearray(2)[5])
check("ba append big", lambda: bytearray().append(300))

a = array.array("i", [1, -2, 3])
a.append(4)
a.extend([5, 6])
a.extend(array.array("i", [7]))
print(a, len(a), a[1], a[-1], a[2:4], sum(a), list(a))
a[0] = 100
print(a[0], array.array("B", [1, 2, 255]), array.array("h", [-1]), array.array("f", [0.5, 1.5]))
print(array.array("b"), array.array("I", [2 ** 32 - 1])[0], array.array("H", [65535]) == array.array("H", [65535]))
print(bytes(array.array("H", [0x0102])) in (b"\x02\x01", b"\x01\x02"), len(bytes(array.array("i", [1, 2]))))
check("array bad code", lambda: array.array("z"))
check("array index", lambda: array.array("i", [1])[3])

# memoryview over bytearray: slices share memory
buf = bytearray(b"abcdef")
m = memoryview(buf)
print(len(m), m[0], bytes(m[1:3]), m.tobytes() if hasattr(m, "tobytes") else bytes(m))
s = m[2:5]
s[0] = ord("X")
print(buf, bytes(s), len(s))
buf[3] = ord("Y")
print(bytes(s), s[1])
s2 = s[1:]
s2[1] = ord("Z")
print(buf, bytes(m[-2:]))
m[0:2] = b"12"
print(buf, list(memoryview(b"\x01\x02")), bytes(memoryview(array.array("B", [7, 8]))))
av = memoryview(array.array("h", [1, 2, 3]))
print(len(av), av[1], list(av[1:]))
check("memoryview readonly", lambda: store(memoryview(b"ab"), 0, 1))
check("memoryview int", lambda: memoryview(5))
check("memoryview index", lambda: memoryview(b"ab")[2])

# io.StringIO / BytesIO
sio = io.StringIO()
n = sio.write("hello ")
sio.write("world\nline 2\n")
print(n, repr(sio.getvalue()))
sio = io.StringIO("one\ntwo\nthree")
print(repr(sio.readline()), repr(sio.read(2)), repr(sio.read()), repr(sio.read()), repr(sio.readline()))
sio.seek(0)
print(repr(sio.read(3)), sio.tell() if hasattr(sio, "tell") else 3)
sio = io.StringIO("abc")
sio.seek(0, 2) if hasattr(sio, "seek") else None
sio.write("def")
print(repr(sio.getvalue()))
bio = io.BytesIO()
bio.write(b"\x00\x01")
bio.write(bytearray(b"xy"))
print(bio.getvalue(), len(bio.getvalue()))
bio = io.BytesIO(b"0123456789")
print(bio.read(3), bio.read(0), bio.read(), bio.read())
bio.seek(2)
print(bio.read(2), bio.readline())
sio = io.StringIO()
print("x", 1, file=sio, end=";")
print("y", file=sio, sep="-")
print(repr(sio.getvalue()))
with io.StringIO("ctx") as f:
    print("with", f.read())
check("stringio bytes", lambda: io.StringIO().write(b"a"))

# Repetition builds a new buffer of the same kind.
b = bytearray(b"ab")
print(b * 3, 2 * b, b * 0, b * -1, b)
a = array.array("h", [1, -2])
print(a * 2, 0 * a)
