# Echoes one line in capitals, then reads until interrupted.
import board

uart = board.UART()
uart.timeout = 10
line = uart.readline()
uart.write(line.upper())
uart.timeout = None
while True:
    uart.read(1)
