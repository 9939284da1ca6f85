# Without devices: an I2C scan finds nothing, transfers fail as on a bare board,
# the UART's bytes go nowhere; the board's LED and USER_SW2 are still there.
# board: bare.toml
import board
import digitalio

i2c = board.I2C()
i2c.try_lock()
print(i2c.scan())
try:
    i2c.writeto(0x50, b"\x00")
except OSError as e:
    print("OSError", e.args[0])
i2c.unlock()
spi = board.SPI()
spi.try_lock()
buf = bytearray(2)
spi.write_readinto(b"\x9f\x00", buf)
print(buf)
spi.unlock()
uart = board.UART()
uart.timeout = 0.001
print(uart.write(b"into the void"), uart.read(4))
print(digitalio.DigitalInOut(board.USER_SW2).value)
