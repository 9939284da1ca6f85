# The board and microcontroller.pin tables, names in dictionary order.
import board
import microcontroller

BOARD_NAMES = [
    "__name__", "board_id", "D3", "PWM", "RX", "TX", "D7", "SCK", "D10", "MISO", "A4", "D9", "MOSI", "A3",
    "D8", "CS", "USER_SW2", "A5", "LED", "LED0", "D0", "SDA", "D11", "SCL", "D12", "TOUCH_SCL", "D1", "RST",
    "D4", "D2", "A0", "A1", "LCD_WR", "A2", "D5", "D6", "INT", "AN", "FLEXCOMM1", "ARDUINO_SPI",
    "MIKROBUS_SPI", "SPI", "FLEXCOMM3", "UART", "FLEXCOMM2", "ARDUINO_I2C", "MIKROBUS_I2C",
    "NXP_PMOD_TOUCH_PANEL_I2C", "I2C",
]
BOARD_PINS = {
    "D3": "P0_00", "PWM": "P0_01", "RX": "P0_02", "TX": "P0_03", "D7": "P0_06", "SCK": "P0_07",
    "D10": "P0_07", "MISO": "P0_08", "A4": "P0_08", "D9": "P0_08", "MOSI": "P0_09", "A3": "P0_09",
    "D8": "P0_09", "CS": "P0_10", "USER_SW2": "P0_11", "A5": "P0_11", "LED": "P0_12", "LED0": "P0_12",
    "D0": "P0_15", "SDA": "P0_16", "D11": "P0_16", "SCL": "P0_17", "D12": "P0_17", "TOUCH_SCL": "P0_18",
    "D1": "P0_18", "RST": "P0_19", "D4": "P0_20", "D2": "P0_27", "A0": "P1_10", "A1": "P1_11",
    "LCD_WR": "P1_12", "A2": "P1_13", "D5": "P1_18", "D6": "P1_20", "INT": "P1_22", "AN": "P1_29",
}
BUSES = [
    (["FLEXCOMM1", "ARDUINO_SPI", "MIKROBUS_SPI", "SPI"], "SPI"),
    (["FLEXCOMM3", "UART"], "UART"),
    (["FLEXCOMM2", "ARDUINO_I2C", "MIKROBUS_I2C", "NXP_PMOD_TOUCH_PANEL_I2C", "I2C"], "I2C"),
]

names = list(board.__dict__.keys())
print("board order", names == BOARD_NAMES, len(names))
print(board.__name__, board.board_id)
for name, chip in BOARD_PINS.items():
    if getattr(board, name) is not getattr(microcontroller.pin, chip):
        print("wrong pin", name)
for group, kind in BUSES:
    fn = getattr(board, group[0])
    for name in group:
        if getattr(board, name) is not fn:
            print("not one function", name)
    if type(fn()).__name__ != kind or fn() is not fn():
        print("not a singleton", group[0])

pin_names = list(microcontroller.pin.__dict__.keys())
want = ["P%d_%02d" % (port, line) for port in range(2) for line in range(32)]
print("pin order", pin_names == want, len(pin_names))
print(set(type(p) for p in microcontroller.pin.__dict__.values()) == {microcontroller.Pin})

# A pin prints with its first board name, else its chip name.
print(microcontroller.pin.P0_07, microcontroller.pin.P0_08, microcontroller.pin.P0_12, microcontroller.pin.P1_05)
print(board.LED is board.LED0, board.D10 == board.SCK, board.SCK == board.MISO)
print(hash(board.SCK) == hash(microcontroller.pin.P0_07), {board.SCK: 1}[board.D10])
try:
    microcontroller.Pin()
except TypeError:
    print("Pin has no constructor")
