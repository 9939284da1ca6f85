# pellmark_bus_device.I2CDevice: probing, locking and how it forwards to the bus.
import board
import pellmark_bus_device
from pellmark_bus_device import i2c_device
from pellmark_bus_device.i2c_device import I2CDevice

print([k for k in pellmark_bus_device.__dict__], [k for k in i2c_device.__dict__])
print([k for k in I2CDevice.__dict__])


class FakeBus:
    # Records the calls an I2CDevice makes; refuses the lock twice before granting it.
    def __init__(self):
        self.refusals = 2

    def try_lock(self):
        if self.refusals:
            self.refusals -= 1
            print("try_lock refused")
            return False
        print("try_lock")
        return True

    def unlock(self):
        print("unlock")

    def probe(self, address):
        print("probe", hex(address))
        return address == 0x33

    def readfrom_into(self, *args, **kw):
        print("readfrom_into", args[0], sorted(kw.items()))

    def writeto(self, *args, **kw):
        print("writeto", args[0], sorted(kw.items()))

    def writeto_then_readfrom(self, *args, **kw):
        print("writeto_then_readfrom", args[0], len(args), sorted(kw.items()))


bus = FakeBus()
dev = I2CDevice(bus, 0x33)
with dev as d:
    print(d is dev)
    d.readinto(bytearray(2))
    d.readinto(bytearray(2), start=1, end=2)
    d.write(b"ab", end=2147483647)
    d.write(b"ab", start=-1, end=-1)
    d.write_then_readinto(b"a", bytearray(1))
    d.write_then_readinto(b"a", bytearray(1), out_end=1, in_start=0, in_end=1)
try:
    I2CDevice(FakeBus(), 0x34)
except ValueError as e:
    print("ValueError", e)
quiet = I2CDevice(bus, 0x35, probe=False)  # no probe, no lock
quiet.__enter__()
quiet.__exit__()  # any number of arguments
print(I2CDevice(bus, 0x1233, False).__class__.__name__)  # the address is kept in 8 bits


class FailingProbe(FakeBus):
    def probe(self, address):
        raise OSError(16)


try:
    I2CDevice(FailingProbe(), 0x33)
except OSError as e:
    print("OSError", e.args, "and the bus was unlocked")

# On the board's bus.
i2c = board.I2C()
for address in (0x77, 0x08):
    try:
        I2CDevice(i2c, address)
    except ValueError as e:
        print("ValueError", e)
regs = I2CDevice(i2c, 0x68)
print(i2c.try_lock())  # probing left the bus unlocked
i2c.unlock()
out = bytearray(4)
with regs:
    regs.write(bytes([0x04, 0xAA, 0xBB]))
    regs.write_then_readinto(b"\x02", out, in_end=3)
    try:
        regs.write(b"\x10")  # no register 16: not acknowledged
    except OSError as e:
        print("OSError", e.args)
print(out)
