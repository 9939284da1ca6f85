# An SPI NOR flash driver over pellmark_bus_device.SPIDevice, and SPIDevice's own
# rules: chip select handling, configuration on entry, extra clocks after deselecting.
# trace-bus
import board
import digitalio
from pellmark_bus_device.spi_device import SPIDevice


class Flash:
    def __init__(self, spi, cs):
        self.device = SPIDevice(spi, cs, baudrate=4000000)

    def _command(self, out, read=0):
        answer = bytearray(read)
        with self.device as spi:
            spi.write(out)
            if read:
                spi.readinto(answer)
        return answer

    def jedec_id(self):
        return self._command(b"\x9f", 3)

    def _wait(self):
        while self._command(b"\x05", 1)[0] & 1:
            pass

    def read(self, address, n):
        return self._command(bytes([0x03, address >> 16, (address >> 8) & 0xFF, address & 0xFF]), n)

    def erase_sector(self, address):
        self._command(b"\x06")
        self._command(bytes([0x20, address >> 16, (address >> 8) & 0xFF, address & 0xFF]))
        self._wait()

    def program(self, address, data):
        self._command(b"\x06")
        self._command(bytes([0x02, address >> 16, (address >> 8) & 0xFF, address & 0xFF]) + data)
        self._wait()


cs = digitalio.DigitalInOut(board.CS)
print(cs.direction)
flash = Flash(board.SPI(), cs)
print(cs.direction, cs.value)  # a push-pull output driven high
print(flash.jedec_id().hex())
print(flash.read(0x1000, 4))
flash.program(0x1000, b"ferrowick")
print(flash.read(0x1000, 9))
flash.program(0x1000, b"\x0f")  # programming only clears bits
print(flash.read(0x1000, 2))
flash._command(b"\x02\x00\x10\x20abc")  # without write enable: ignored
print(flash.read(0x1020, 3))
flash.erase_sector(0x1000)
print(flash.read(0x1000, 4))
print(cs.value)  # deselected again

spi = board.SPI()
with SPIDevice(spi) as s:
    print(s is spi)  # the bus itself, not the device
print(spi.try_lock())  # the exit unlocked it
spi.unlock()
# Extra clocks: ceil(n / 8) bytes of 0xFF after deselecting.
for n in (0, 1, 8, 9):
    with SPIDevice(spi, cs, extra_clocks=n) as s:
        s.write(bytes([n]))
with SPIDevice(spi, cs, cs_active_value=True, polarity=1, phase=1) as s:
    print(cs.value)
print(cs.value)
for bad in (board.CS, 5):
    try:
        SPIDevice(spi, bad)
    except TypeError as e:
        print("TypeError", e)
