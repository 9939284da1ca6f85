# A driver for the Sensirion SHT3x temperature and humidity sensor, written as a
# board user would write one: single-shot measurements, CRC-checked answers.
from pellmark_bus_device.i2c_device import I2CDevice


def crc8(data):
    crc = 0xFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x31) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


class CRCError(Exception):
    pass


class SHT3x:
    def __init__(self, i2c, address=0x44):
        self.device = I2CDevice(i2c, address)

    def _command(self, code):
        with self.device as d:
            d.write(bytes([code >> 8, code & 0xFF]))

    def _words(self, raw):
        words = []
        for i in range(0, len(raw), 3):
            if crc8(raw[i:i + 2]) != raw[i + 2]:
                raise CRCError("bad CRC")
            words.append(raw[i] << 8 | raw[i + 1])
        return words

    def measure(self, stretch=True):
        # With clock stretching the read waits for the result; without it the sensor
        # does not acknowledge until the measurement is done, so the read is retried.
        self._command(0x2C06 if stretch else 0x2400)
        raw = bytearray(6)
        self.retries = 0
        while True:
            try:
                with self.device as d:
                    d.readinto(raw)
                break
            except OSError:
                self.retries += 1
        t, rh = self._words(raw)
        return -45 + 175 * t / 65535, 100 * rh / 65535

    def status(self):
        raw = bytearray(3)
        with self.device as d:
            d.write_then_readinto(b"\xF3\x2D", raw)
        return self._words(raw)[0]

    def clear_status(self):
        self._command(0x3041)

    def heater(self, on):
        self._command(0x306D if on else 0x3066)

    def reset(self):
        self._command(0x30A2)
