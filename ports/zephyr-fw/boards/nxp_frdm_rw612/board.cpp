// The FRDM-RW612's default buses, built once from the devicetree in static
// storage; they survive reloads. board_init and reset_board have nothing to do
// on this board.
#include <zephyr/devicetree.h>

#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {
// The record that the construct call fills in and returns. It must stay at this address, because
// i2c_singleton holds a pointer to it once the bus exists.
busio_i2c_obj_t i2c_bus;
busio_spi_obj_t spi_bus;
busio_uart_obj_t uart_bus;
uint8_t uart_rx_buffer[128];
vt_obj_t i2c_singleton = vt_const_none;
vt_obj_t spi_singleton = vt_const_none;
vt_obj_t uart_singleton = vt_const_none;
}  // namespace

vt_obj_t common_hal_board_create_i2c() {
    // Only the first call constructs. Constructing again would re-initialise the mutex and clear
    // has_lock under code that still holds the bus.
    if (i2c_singleton == vt_const_none) {
        i2c_singleton = VT_OBJ_FROM_PTR(
            common_hal_busio_i2c_construct_from_device(&i2c_bus, DEVICE_DT_GET(DT_NODELABEL(flexcomm2))));
    }
    return i2c_singleton;
}

vt_obj_t common_hal_board_create_spi() {
    // The guard matters more here: the SPI construct call zeroes the whole record, in_flight
    // included, so a second run would forget a transfer still going on.
    if (spi_singleton == vt_const_none) {
        spi_singleton = VT_OBJ_FROM_PTR(
            common_hal_busio_spi_construct_from_device(&spi_bus, DEVICE_DT_GET(DT_NODELABEL(flexcomm1))));
    }
    return spi_singleton;
}

vt_obj_t common_hal_board_create_uart() {
    if (uart_singleton == vt_const_none) {
        uart_singleton = VT_OBJ_FROM_PTR(common_hal_busio_uart_construct_from_device(
            &uart_bus, DEVICE_DT_GET(DT_NODELABEL(flexcomm3)), sizeof(uart_rx_buffer), uart_rx_buffer));
    }
    return uart_singleton;
}

void board_init() {}
void reset_board() {}
