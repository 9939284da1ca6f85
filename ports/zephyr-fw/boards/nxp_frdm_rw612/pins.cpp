// The FRDM-RW612's board table: its names for pins (the first name of a pin is
// the one it prints with) and the functions handing out its default buses.
#include "ports/zephyr-fw/common-hal/microcontroller/Pin.h"
#include "shared-bindings/board/__init__.h"

namespace {
// Each row ties an interned name to a constant object. A pin with several names has one row per
// name, all pointing at the same pin object: SCK and D10 are both pin_P0_07, so the two names give
// the very same object. Row order carries meaning for such pins. P0_08 is listed as MISO, A4 and
// D9, so it prints as MISO, and moving the D9 row to the front would change that. The bus names at
// the end work alike: FLEXCOMM1, ARDUINO_SPI, MIKROBUS_SPI and SPI share board_spi_obj. Their
// FLEXCOMM numbers match the device nodes opened in board.cpp (1 SPI, 2 I2C, 3 UART), so change
// both together.
const vt_rom_map_elem_t board_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_board)},
    {VT_ROM_QSTR(VT_QSTR_board_id), VT_ROM_QSTR(VT_QSTR_nxp_frdm_rw612)},
    {VT_ROM_QSTR(VT_QSTR_D3), VT_ROM_PTR(&pin_P0_00)},
    {VT_ROM_QSTR(VT_QSTR_PWM), VT_ROM_PTR(&pin_P0_01)},
    {VT_ROM_QSTR(VT_QSTR_RX), VT_ROM_PTR(&pin_P0_02)},
    {VT_ROM_QSTR(VT_QSTR_TX), VT_ROM_PTR(&pin_P0_03)},
    {VT_ROM_QSTR(VT_QSTR_D7), VT_ROM_PTR(&pin_P0_06)},
    {VT_ROM_QSTR(VT_QSTR_SCK), VT_ROM_PTR(&pin_P0_07)},
    {VT_ROM_QSTR(VT_QSTR_D10), VT_ROM_PTR(&pin_P0_07)},
    {VT_ROM_QSTR(VT_QSTR_MISO), VT_ROM_PTR(&pin_P0_08)},
    {VT_ROM_QSTR(VT_QSTR_A4), VT_ROM_PTR(&pin_P0_08)},
    {VT_ROM_QSTR(VT_QSTR_D9), VT_ROM_PTR(&pin_P0_08)},
    {VT_ROM_QSTR(VT_QSTR_MOSI), VT_ROM_PTR(&pin_P0_09)},
    {VT_ROM_QSTR(VT_QSTR_A3), VT_ROM_PTR(&pin_P0_09)},
    {VT_ROM_QSTR(VT_QSTR_D8), VT_ROM_PTR(&pin_P0_09)},
    {VT_ROM_QSTR(VT_QSTR_CS), VT_ROM_PTR(&pin_P0_10)},
    {VT_ROM_QSTR(VT_QSTR_USER_SW2), VT_ROM_PTR(&pin_P0_11)},
    {VT_ROM_QSTR(VT_QSTR_A5), VT_ROM_PTR(&pin_P0_11)},
    {VT_ROM_QSTR(VT_QSTR_LED), VT_ROM_PTR(&pin_P0_12)},
    {VT_ROM_QSTR(VT_QSTR_LED0), VT_ROM_PTR(&pin_P0_12)},
    {VT_ROM_QSTR(VT_QSTR_D0), VT_ROM_PTR(&pin_P0_15)},
    {VT_ROM_QSTR(VT_QSTR_SDA), VT_ROM_PTR(&pin_P0_16)},
    {VT_ROM_QSTR(VT_QSTR_D11), VT_ROM_PTR(&pin_P0_16)},
    {VT_ROM_QSTR(VT_QSTR_SCL), VT_ROM_PTR(&pin_P0_17)},
    {VT_ROM_QSTR(VT_QSTR_D12), VT_ROM_PTR(&pin_P0_17)},
    {VT_ROM_QSTR(VT_QSTR_TOUCH_SCL), VT_ROM_PTR(&pin_P0_18)},
    {VT_ROM_QSTR(VT_QSTR_D1), VT_ROM_PTR(&pin_P0_18)},
    {VT_ROM_QSTR(VT_QSTR_RST), VT_ROM_PTR(&pin_P0_19)},
    {VT_ROM_QSTR(VT_QSTR_D4), VT_ROM_PTR(&pin_P0_20)},
    {VT_ROM_QSTR(VT_QSTR_D2), VT_ROM_PTR(&pin_P0_27)},
    {VT_ROM_QSTR(VT_QSTR_A0), VT_ROM_PTR(&pin_P1_10)},
    {VT_ROM_QSTR(VT_QSTR_A1), VT_ROM_PTR(&pin_P1_11)},
    {VT_ROM_QSTR(VT_QSTR_LCD_WR), VT_ROM_PTR(&pin_P1_12)},
    {VT_ROM_QSTR(VT_QSTR_A2), VT_ROM_PTR(&pin_P1_13)},
    {VT_ROM_QSTR(VT_QSTR_D5), VT_ROM_PTR(&pin_P1_18)},
    {VT_ROM_QSTR(VT_QSTR_D6), VT_ROM_PTR(&pin_P1_20)},
    {VT_ROM_QSTR(VT_QSTR_INT), VT_ROM_PTR(&pin_P1_22)},
    {VT_ROM_QSTR(VT_QSTR_AN), VT_ROM_PTR(&pin_P1_29)},
    {VT_ROM_QSTR(VT_QSTR_FLEXCOMM1), VT_ROM_PTR(&board_spi_obj)},
    {VT_ROM_QSTR(VT_QSTR_ARDUINO_SPI), VT_ROM_PTR(&board_spi_obj)},
    {VT_ROM_QSTR(VT_QSTR_MIKROBUS_SPI), VT_ROM_PTR(&board_spi_obj)},
    {VT_ROM_QSTR(VT_QSTR_SPI), VT_ROM_PTR(&board_spi_obj)},
    {VT_ROM_QSTR(VT_QSTR_FLEXCOMM3), VT_ROM_PTR(&board_uart_obj)},
    {VT_ROM_QSTR(VT_QSTR_UART), VT_ROM_PTR(&board_uart_obj)},
    {VT_ROM_QSTR(VT_QSTR_FLEXCOMM2), VT_ROM_PTR(&board_i2c_obj)},
    {VT_ROM_QSTR(VT_QSTR_ARDUINO_I2C), VT_ROM_PTR(&board_i2c_obj)},
    {VT_ROM_QSTR(VT_QSTR_MIKROBUS_I2C), VT_ROM_PTR(&board_i2c_obj)},
    {VT_ROM_QSTR(VT_QSTR_NXP_PMOD_TOUCH_PANEL_I2C), VT_ROM_PTR(&board_i2c_obj)},
    {VT_ROM_QSTR(VT_QSTR_I2C), VT_ROM_PTR(&board_i2c_obj)},
};
}  // namespace

// Wraps the table as a constant dictionary. It has to follow the table and come before the module
// object, which takes its address.
VT_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);
// In C++ a const object at namespace scope is private to its file unless an earlier declaration
// says extern, so other files can link to this one only if an included header declares it so.
const vt_obj_module_t vt_module_board = {{&vt_type_module}, VT_DICT_PTR(&board_module_globals)};
