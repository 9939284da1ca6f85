# Measures once with the SHT3x sensor and appends the reading to a log in the EEPROM.
import board
from pellmark_bus_device.i2c_device import I2CDevice


def crc8(data):
    crc = 0xFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x31) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


i2c = board.I2C()
sensor = I2CDevice(i2c, 0x44)
eeprom = I2CDevice(i2c, 0x50)

with sensor:
    sensor.write(b"\x2c\x06")  # single shot, high repeatability, clock stretching
    raw = bytearray(6)
    sensor.readinto(raw)
if crc8(raw[0:2]) != raw[2] or crc8(raw[3:5]) != raw[5]:
    raise RuntimeError("sensor CRC mismatch")
celsius = -45 + 175 * (raw[0] << 8 | raw[1]) / 65535
humidity = 100 * (raw[3] << 8 | raw[4]) / 65535
print("%.2f C, %.2f %%RH" % (celsius, humidity))

# Byte 0 of the EEPROM counts the entries; each entry is the sensor's 4 data bytes.
count = bytearray(1)
with eeprom:
    eeprom.write_then_readinto(b"\x00\x00", count)
n = 0 if count[0] == 0xFF else count[0]
at = 1 + 4 * n
with eeprom:
    eeprom.write(bytes([at >> 8, at & 0xFF, raw[0], raw[1], raw[3], raw[4]]))
while True:  # the write cycle: the chip answers again when it is done
    try:
        with eeprom:
            eeprom.write(b"")
        break
    except OSError:
        pass
with eeprom:
    eeprom.write(bytes([0, 0, n + 1]))
print("entries in the log:", n + 1)
