# busio.I2C on the board's bus: locking, probing, scanning, buffer slices, errors.
# trace-bus
import array
import board
import busio

print([k for k in busio.__dict__])
print([k for k in busio.I2C.__dict__])
i2c = board.I2C()
print(i2c is board.I2C(), type(i2c) is busio.I2C)
for call in (lambda: i2c.scan(), lambda: i2c.probe(0x50), lambda: i2c.writeto(0x51, b"\x00"),
             lambda: i2c.readfrom_into(0x51, bytearray(1)),
             lambda: i2c.writeto_then_readfrom(0x51, b"\x00", bytearray(1))):
    try:
        call()
    except RuntimeError as e:
        print("RuntimeError", e)
print(i2c.try_lock(), i2c.try_lock())  # the interpreter's thread may take it again
print([hex(a) for a in i2c.scan()])
print(i2c.probe(0x51), i2c.probe(0x52), i2c.probe(0x151))  # only the low 8 bits count

# The quick EEPROM (no write cycle) shows the bytes on the bus.
i2c.writeto(0x51, b"\x00\x00ABCDEFGHIJ")
buf = bytearray(4)
i2c.writeto_then_readfrom(0x51, b"\x00\x00", buf)
print(buf)
buf = bytearray(b"....")
i2c.writeto(0x51, b"\x00\x02")
i2c.readfrom_into(0x51, buf, start=-2)  # the last two positions
print(buf)
i2c.writeto(0x51, b"\x00\x00")
i2c.readfrom_into(0x51, buf, start=-10)  # clamped: all four
print(buf)
i2c.writeto(0x51, b"junk\x00\x04", start=4)  # only the address bytes
i2c.readfrom_into(0x51, buf, start=1, end=-1)
print(buf)
i2c.writeto_then_readfrom(0x51, b"xx\x00\x00yy", buf, out_start=2, out_end=4, in_end=2)
print(buf)
words = array.array("H", [0, 0])
i2c.writeto_then_readfrom(0x51, b"\x00\x00", words, in_start=1)  # slices count elements
print(words[1] == 0x4241, words[0])
i2c.writeto(0x51, b"")  # an empty slice is an address-only write
i2c.writeto(0x51, b"\x00\x00", end=0)

# A page write wraps inside its 32-byte page.
i2c.writeto(0x51, b"\x00\x1e" + b"0123")
i2c.writeto_then_readfrom(0x51, b"\x00\x1e", buf, in_end=2)
page_start = bytearray(2)
i2c.writeto_then_readfrom(0x51, b"\x00\x00", page_start)
print(buf[:2], page_start)

for call in (lambda: i2c.readfrom_into(0x51, bytearray(4), start=10),
             lambda: i2c.readfrom_into(0x51, bytearray(0)),
             lambda: i2c.writeto_then_readfrom(0x51, b"\x00", bytearray(0)),
             lambda: i2c.writeto_then_readfrom(0x51, b"\x00", bytearray(3), in_start=3)):
    try:
        call()
    except ValueError as e:
        print("ValueError", e)
for call in (lambda: i2c.writeto(0x40, b"\x00"), lambda: i2c.readfrom_into(0x40, bytearray(2)),
             lambda: i2c.writeto_then_readfrom(0x40, b"\x00", bytearray(1))):
    try:
        call()
    except OSError as e:
        print("OSError", e.args[0])
for call in (lambda: i2c.writeto(0x51, 5), lambda: i2c.readfrom_into(0x51, b"read-only"),
             lambda: i2c.readfrom_into(0x51, "text"), lambda: i2c.writeto("0x51", b"")):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)
i2c.unlock()
try:
    i2c.scan()
except RuntimeError as e:
    print("RuntimeError", e)
i2c.unlock()  # unlocking an unlocked bus is harmless
with i2c:
    pass
i2c.deinit()
print(i2c.try_lock())  # deinit does nothing: the bus lives on
i2c.unlock()

for args, kw in (((board.SCL, board.SDA), {}), ((board.SCL, board.SDA), {"frequency": 400000})):
    try:
        busio.I2C(*args, **kw)
    except NotImplementedError as e:
        print("NotImplementedError", e)
for args in ((board.SCL, 5), ("SCL", board.SDA)):
    try:
        busio.I2C(*args)
    except TypeError as e:
        print("TypeError", e)
