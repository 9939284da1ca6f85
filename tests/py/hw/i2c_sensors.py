# Plain-Python drivers for the EEPROM and the SHT3x sensor over pellmark_bus_device.
import board
from eeprom24c32 import EEPROM
from sht3x import SHT3x, crc8

i2c = board.I2C()

rom = EEPROM(i2c)
print(rom.read(0, 8))  # erased
text = b"The quick brown fox jumps over the lazy dog, twice over."
rom.write(20, text)  # starts mid-page, crosses two page boundaries
print(rom.read(20, len(text)) == text, rom.polls > 0)
rom.write(4095, b"Z")
rom.write(0, b"A")
print(rom.read(4094, 3))  # sequential reads wrap at the end of the memory
rom.write(62, b"0123")  # split at the page boundary by the driver
print(rom.read(60, 8))

print("crc", hex(crc8(b"\xBE\xEF")))  # the datasheet's example: 0x92
sensor = SHT3x(i2c)
t, rh = sensor.measure()
print("stretch", round(t, 2), round(rh, 2))
t, rh = sensor.measure(stretch=False)
print("polled", round(t, 2), round(rh, 2), sensor.retries > 0)
print("status", hex(sensor.status()))  # reset detected after power-up
sensor.clear_status()
sensor.heater(True)
print("status", hex(sensor.status()))
sensor.heater(False)
sensor._command(0x1234)  # not a command: status bit 1
print("status", hex(sensor.status()))
sensor.reset()
print("status", hex(sensor.status()))
# A measurement is read once; reading again is not acknowledged.
sensor.measure()
try:
    with sensor.device as d:
        d.readinto(bytearray(6))
except OSError as e:
    print("second read", e.args)
