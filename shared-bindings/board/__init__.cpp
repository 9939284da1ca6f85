// board: the bus functions (the name table is the board's, in its pins.cpp).
#include "shared-bindings/board/__init__.h"

namespace {
vt_obj_t board_i2c() { return common_hal_board_create_i2c(); }
vt_obj_t board_spi() { return common_hal_board_create_spi(); }
vt_obj_t board_uart() { return common_hal_board_create_uart(); }
}  // namespace

VT_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);
VT_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);
VT_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);
