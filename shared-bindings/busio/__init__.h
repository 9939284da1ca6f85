// busio: the board's I2C, SPI and UART controllers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

extern const vt_obj_module_t vt_module_busio;

// The byte range of buffer[start:end] (in elements of the buffer's type, negative
// values counting from the end, clamped to the buffer). flags: VT_BUFFER_READ for
// data sent, VT_BUFFER_WRITE for data received. May raise (no buffer protocol).
void normalize_buffer_bounds(vt_obj_t buffer, vt_int_t start, vt_int_t end, vt_uint_t flags, uint8_t **data,
                             size_t *len);

// The `end` default of every transfer method: "to the end of the buffer".
constexpr vt_int_t BUSIO_END_DEFAULT = 2147483647;
