// board: the board's names for pins and its default buses.
#pragma once

#include "py/obj.h"

// The board module's globals: __name__, board_id, the pin names, the bus functions.
extern const vt_obj_dict_t board_module_globals;
extern const vt_obj_module_t vt_module_board;

// board.I2C(), board.SPI(), board.UART(): the singletons, built on the first call.
VT_DECLARE_CONST_FUN_OBJ_0(board_i2c_obj);
VT_DECLARE_CONST_FUN_OBJ_0(board_spi_obj);
VT_DECLARE_CONST_FUN_OBJ_0(board_uart_obj);

// ---- The board's part (ports/zephyr-fw/boards/<board>/board.cpp) ----
// The singletons; each call after the first returns the same object.
vt_obj_t common_hal_board_create_i2c();
vt_obj_t common_hal_board_create_spi();
vt_obj_t common_hal_board_create_uart();

// Run-cycle hooks: once at start-up, and after every program.
void board_init();
void reset_board();
