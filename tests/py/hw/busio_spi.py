# busio.SPI on the board's bus: configuration, locking, transfers through the
# loopback on P1_05 (selected while that line is low), and the errors.
# trace-bus
import board
import busio
import digitalio
from microcontroller import pin

print([k for k in busio.SPI.__dict__])
spi = board.SPI()
print(spi is board.SPI(), spi is board.MIKROBUS_SPI(), spi.frequency)
for call in (lambda: spi.configure(), lambda: spi.write(b"x"), lambda: spi.readinto(bytearray(1)),
             lambda: spi.write_readinto(b"x", bytearray(1))):
    try:
        call()
    except RuntimeError as e:
        print("RuntimeError", e)
print(spi.try_lock(), spi.try_lock())
for kw in ({"bits": 16}, {"bits": 7}, {"polarity": 2}, {"phase": -1}):
    try:
        spi.configure(**kw)
    except ValueError as e:
        print("ValueError", e)
try:
    spi.configure(8000000)
except TypeError as e:
    print("TypeError", e)
cs = digitalio.DigitalInOut(pin.P1_05)
cs.switch_to_output(value=False)  # selects the loopback
out = bytearray(4)
spi.configure(bits=9)
spi.configure(baudrate=8000000)
print(spi.frequency)
spi.write(b"\x00")
spi.configure(baudrate=8000000)  # the same settings: the active record stays
spi.write(b"\x00")
spi.configure(baudrate=1000000, polarity=1, phase=1)
print(spi.frequency)
spi.write_readinto(b"\x01\x02\x03\x04", out)
print(out)
spi.readinto(out, write_value=0x1A5)  # the low 8 bits are sent
print(out)
spi.readinto(out, start=2)  # zeros go out
print(out)
spi.write_readinto(b"abcdef", out, out_start=2, in_end=4)
print(out)
spi.write(b"hello", start=1, end=3)
spi.write(b"")  # nothing on the bus
spi.readinto(bytearray(0))
spi.write_readinto(b"", bytearray(0))
for call in (lambda: spi.write_readinto(bytearray(4), bytearray(3)),
             lambda: spi.write_readinto(b"ab", out, in_start=1)):
    try:
        call()
    except ValueError as e:
        print("ValueError", e)
for call in (lambda: spi.write(5), lambda: spi.readinto(b"fixed"), lambda: spi.write_readinto(b"a", "b")):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)
cs.value = True
spi.write_readinto(b"\x55", out, in_end=1)  # nobody selected: MISO reads high
print(hex(out[0]))
spi.unlock()
cs.deinit()

try:
    busio.SPI(board.SCK)
except ValueError as e:
    print("ValueError", e)
for kw in ({"MOSI": board.MOSI}, {"MISO": board.MISO}, {"MOSI": board.MOSI, "MISO": board.MISO, "half_duplex": True}):
    try:
        busio.SPI(board.SCK, **kw)
    except NotImplementedError as e:
        print("NotImplementedError", e)
try:
    busio.SPI(board.SCK, MOSI=3)
except TypeError as e:
    print("TypeError", e)
try:
    busio.UART()
except NotImplementedError as e:
    print("NotImplementedError", repr(e.args))
