# digitalio.DigitalInOut: directions, values, pulls, drive modes and their errors,
# on the board's LED and button and the board file's LED (A0) and pressed button (A1).
# trace-bus
import board
import digitalio
from digitalio import DigitalInOut, Direction, DriveMode, Pull

print([k for k in digitalio.__dict__])
print([k for k in DigitalInOut.__dict__])
print(Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN, Pull.UP, Pull.DOWN)

d = DigitalInOut(board.LED)
print(d.direction, d.pull)
try:
    d.drive_mode
except AttributeError as e:
    print("AttributeError", e)
try:
    d.value = True
except AttributeError as e:
    print("AttributeError", e)

d.switch_to_output(value=True)
print(d.direction, d.value, d.drive_mode)
try:
    d.pull
except AttributeError as e:
    print("AttributeError", e)
try:
    d.pull = Pull.UP
except AttributeError as e:
    print("AttributeError", e)
d.value = 0
print(d.value)
d.value = [1]  # the truth test
print(d.value)
d.drive_mode = DriveMode.OPEN_DRAIN
print(d.drive_mode)
d.drive_mode = 5  # anything else is push-pull
print(d.drive_mode)
d.switch_to_output(drive_mode=DriveMode.OPEN_DRAIN)
print(d.drive_mode, d.value)
for bad in (1, "OUTPUT", None):
    try:
        d.direction = bad
    except ValueError as e:
        print("ValueError", e)

d.direction = Direction.INPUT
print(d.direction, d.pull)
for pull in (Pull.UP, Pull.DOWN, None):
    d.switch_to_input(pull=pull)
    print(d.pull)
d.pull = Pull.DOWN
print(d.pull)
for bad in (1, Direction.INPUT):
    try:
        d.switch_to_input(pull=bad)
    except TypeError as e:
        print("TypeError", e)
try:
    d.pull = "UP"
except TypeError as e:
    print("TypeError", e)

# Pins are never in use on this board: a second object on the same line is accepted.
e = DigitalInOut(board.LED0)
print("two on one pin", e.direction)
e.deinit()

# Buttons: USER_SW2 is released (the line idles high); the board file's A1 button is pressed.
sw = DigitalInOut(board.USER_SW2)
a1 = DigitalInOut(board.A1)
print("USER_SW2", sw.value, "A1", a1.value)
# An input with no button and no pull reads low; its pulls decide otherwise.
free = DigitalInOut(board.D3)
print(free.value, end=" ")
free.pull = Pull.UP
print(free.value, end=" ")
free.pull = Pull.DOWN
print(free.value)

# switch_to_output returns the stored value, whatever the line does.
a1.switch_to_output(value=True)
print("A1 output", a1.value)

with DigitalInOut(board.A0) as led:
    led.switch_to_output(value=True)
    led.value = False
print(led)
for action in (lambda: led.value, lambda: led.switch_to_input(), lambda: led.direction,
               lambda: setattr(led, "pull", None)):
    try:
        action()
    except ValueError as e:
        print("ValueError", e)
led.deinit()  # a second deinit is harmless
led.__exit__(None, None, None)

for bad in ((), (1,), ("LED",), (board.LED, board.LED)):
    try:
        DigitalInOut(*bad)
    except TypeError as e:
        print("TypeError", e)
try:
    DigitalInOut(pin=board.LED)
except TypeError as e:
    print("TypeError", e)
