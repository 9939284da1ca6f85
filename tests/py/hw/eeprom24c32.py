# A driver for 24C32-style EEPROMs, written as a board user would write one.
from pellmark_bus_device.i2c_device import I2CDevice

PAGE = 32
SIZE = 4096


class EEPROM:
    def __init__(self, i2c, address=0x50):
        self.device = I2CDevice(i2c, address)
        self.polls = 0

    def _wait_ready(self):
        # During its write cycle the chip acknowledges nothing: poll with an empty write.
        while True:
            try:
                with self.device as d:
                    d.write(b"")
                return
            except OSError:
                self.polls += 1

    def read(self, address, length):
        self._wait_ready()
        buf = bytearray(length)
        with self.device as d:
            d.write_then_readinto(bytes([address >> 8, address & 0xFF]), buf)
        return buf

    def write(self, address, data):
        # Page writes never cross a page boundary (the chip would wrap inside the page).
        done = 0
        while done < len(data):
            at = address + done
            n = min(PAGE - at % PAGE, len(data) - done)
            self._wait_ready()
            with self.device as d:
                d.write(bytes([at >> 8, at & 0xFF]) + data[done:done + n])
            done += n
