// busio: the module and the buffer-slice rule of its transfer methods.
#include "shared-bindings/busio/__init__.h"

#include "py/objarray.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

// Turns Python-style slice arguments into a byte pointer and byte length, and registers the
// module's three types. Bounds are worked out in elements and scaled to bytes last: for ten 2-byte
// elements, start -3 with the default end becomes 7 to 10, giving offset 14 and length 6. The
// slice helpers feed it parsed argument values.
void normalize_buffer_bounds(vt_obj_t buffer, vt_int_t start, vt_int_t end, vt_uint_t flags, uint8_t **data,
                             size_t *len) {
    vt_buffer_info_t info;
    vt_get_buffer_raise(buffer, &info, flags);
    size_t element = vt_binary_get_size(static_cast<char>(info.typecode));
    // A zero size would divide by zero below, so such buffers count as bytes.
    if (element == 0) {
        element = 1;
    }
    vt_int_t length = static_cast<vt_int_t>(info.len / element);
    if (end < 0) {
        end += length;
    } else if (end > length) {
        end = length;
    }
    if (start < 0) {
        start += length;
    }
    // Still negative after adding the length means before the buffer: -12 of 10 gives -2, then 0.
    start = start < 0 ? 0 : start > length ? length : start;
    end = end < 0 ? 0 : end > length ? length : end;
    // A reversed range such as 5 to 2 is empty, not an error.
    vt_int_t count = end < start ? 0 : end - start;
    *data = static_cast<uint8_t *>(info.buf) + static_cast<size_t>(start) * element;
    *len = static_cast<size_t>(count) * element;
}

busio_slice_t busio_slice_of(const vt_arg_val_t *vals, vt_uint_t flags) {
    busio_slice_t s;
    normalize_buffer_bounds(vals[0].u_obj, vals[1].u_int, vals[2].u_int, flags, &s.data, &s.len);
    return s;
}

// The indices follow the row order of BUSIO_OUT_IN_ARG_ROWS. The two lengths are not compared
// here.
void busio_out_in_slices_of(const vt_arg_val_t *vals, busio_slice_t *out, busio_slice_t *in) {
    normalize_buffer_bounds(vals[0].u_obj, vals[2].u_int, vals[3].u_int, VT_BUFFER_READ, &out->data, &out->len);
    normalize_buffer_bounds(vals[1].u_obj, vals[4].u_int, vals[5].u_int, VT_BUFFER_WRITE, &in->data, &in->len);
}

namespace {
const vt_rom_map_elem_t busio_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_busio)},
    {VT_ROM_QSTR(VT_QSTR_I2C), VT_ROM_PTR(&busio_i2c_type)},
    {VT_ROM_QSTR(VT_QSTR_SPI), VT_ROM_PTR(&busio_spi_type)},
    {VT_ROM_QSTR(VT_QSTR_UART), VT_ROM_PTR(&busio_uart_type)},
};
VT_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);
}  // namespace

const vt_obj_module_t vt_module_busio = {{&vt_type_module}, VT_DICT_PTR(&busio_module_globals)};
