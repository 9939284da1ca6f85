// busio.UART: the interrupt-driven serial engine. The board's UART is one; the USB
// serial channels reuse the record and the operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-fw/common-hal/busio/UART.h"

extern const vt_obj_type_t busio_uart_type;

// Registers the receive interrupt and starts receiving into receiver_buffer
// (receiver_buffer_size bytes, owned by the caller). Returns self.
busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const device *dev,
                                                              uint16_t receiver_buffer_size, uint8_t *receiver_buffer);
// Up to len bytes, each waited for at most the timeout; the count read. Background
// work runs while it waits, and a pending interrupt ends the wait.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
// Blocking; always len.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Seconds; negative means forever (read back as -1.0).
vt_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, vt_float_t timeout);
vt_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, vt_float_t write_timeout);
// True when the device reports not ready.
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
