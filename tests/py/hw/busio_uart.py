# The board's UART wired TX to RX (the board file's loopback): the receive queue,
# timeouts, overflow and the interrupt character.
# trace-bus
import board
import busio

print([k for k in busio.UART.__dict__])
uart = board.UART()
print(uart is board.FLEXCOMM3(), type(uart) is busio.UART)
print(uart.timeout, uart.write_timeout, uart.in_waiting)
print(uart.write(b"hello\nworld"), uart.in_waiting)
print(uart.readline(), uart.read(3), uart.in_waiting)
buf = bytearray(4)
uart.timeout = 0.01
print(uart.readinto(buf), buf)  # two bytes, then the wait times out
print(uart.read(5), uart.readline(), uart.read())  # nothing waiting: empty after the timeout

# Timeouts are held in 100 us ticks, rounded up.
for t in (0.00015, 0.0, 1.5, None):
    uart.timeout = t
    print(uart.timeout, end=" ")
uart.write_timeout = 0.25
print(uart.write_timeout)
for bad in (-1, "1"):
    try:
        uart.timeout = bad
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
uart.timeout = 0

# A 128-byte queue keeps the first 128 bytes; later ones are dropped until a read.
uart.write(bytes(range(10, 139)))  # no interrupt character among them
print(uart.in_waiting)
data = uart.read(200)
print(len(data), data[-1])
uart.write(b"again")
print(uart.read(10))
uart.write(b"stale")
uart.reset_input_buffer()
print(uart.in_waiting, uart.read(1))
print(uart.readline(3))
for call in (lambda: uart.write(5), lambda: uart.readinto(b"fixed"), lambda: uart.read(-1)):
    try:
        call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

# The interrupt character empties the queue and interrupts the program.
try:
    uart.write(b"xyz\x03")
    for _ in range(10):
        pass
    print("not interrupted")
except KeyboardInterrupt:
    print("KeyboardInterrupt", uart.in_waiting)
