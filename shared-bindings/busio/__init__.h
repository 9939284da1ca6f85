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

// Argument-table rows of the transfer methods: `buffer, *, start, end` ...
#define BUSIO_SLICE_ARG_ROWS                                                   \
    {VT_QSTR_buffer, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}}, \
    {VT_QSTR_start, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},                 \
    {VT_QSTR_end, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = BUSIO_END_DEFAULT}}
// ... and `out_buffer, in_buffer, *, out_start, out_end, in_start, in_end`.
#define BUSIO_OUT_IN_ARG_ROWS                                                      \
    {VT_QSTR_out_buffer, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}}, \
    {VT_QSTR_in_buffer, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},  \
    {VT_QSTR_out_start, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},                 \
    {VT_QSTR_out_end, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = BUSIO_END_DEFAULT}},   \
    {VT_QSTR_in_start, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},                  \
    {VT_QSTR_in_end, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = BUSIO_END_DEFAULT}}

struct busio_slice_t {
    uint8_t *data;
    size_t len;  // bytes
};
// The slice the parsed BUSIO_SLICE_ARG_ROWS values (from vals[0]) describe. May raise.
busio_slice_t busio_slice_of(const vt_arg_val_t *vals, vt_uint_t flags);
// The two slices the parsed BUSIO_OUT_IN_ARG_ROWS values (from vals[0]) describe. May raise.
void busio_out_in_slices_of(const vt_arg_val_t *vals, busio_slice_t *out, busio_slice_t *in);
