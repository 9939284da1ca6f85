// busio.UART: not constructible (the board's UART comes from board.UART()). Its
// methods are those of the USB serial channels: read, readinto, readline, write,
// in_waiting, reset_input_buffer, timeout and write_timeout.
#include "shared-bindings/busio/UART.h"

#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Exposes the serial engine to Python as a type whose instances come from elsewhere, since its
// constructor raises. The methods share one shape: recover the record from the object, check that
// the device still reports ready, convert the Python arguments, call the common_hal operation and
// wrap its result. Only deinit skips this, as it touches nothing. The timeouts stored in the
// record govern how long the three reading methods wait, so setting timeout changes how they end.
busio_uart_obj_t *self_of(vt_obj_t self_in) { return VT_OBJ_TO_PTR<busio_uart_obj_t>(self_in); }

// Asks the device on each call instead of keeping a flag here. It must run before the common_hal
// call in every method that uses the record, because raise_deinited_error leaves the method at
// that point.
void check_for_deinit(busio_uart_obj_t *self) {
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
}

// Raises whatever the arguments are, so UART(...) in Python never yields an object.
vt_obj_t busio_uart_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *all_args) {
    vt_raise_NotImplementedError(nullptr);
}

// Leaves the record alone: a later read or write still works as long as the device reports ready.
vt_obj_t busio_uart_deinit(vt_obj_t self_in) { return vt_const_none; }
VT_DEFINE_CONST_FUN_OBJ_1(busio_uart_deinit_obj, busio_uart_deinit);

// read(nbytes=None): at most nbytes; without nbytes, everything until a byte's wait times out.
vt_obj_t busio_uart_read(size_t n_args, const vt_obj_t *args) {
    busio_uart_obj_t *self = self_of(args[0]);
    check_for_deinit(self);
    vstr_t vstr;
    if (n_args > 1 && args[1] != vt_const_none) {
        // Zero is allowed and gives empty bytes; a negative count raises before any buffer is
        // allocated.
        vt_int_t n = vt_arg_validate_int_min(vt_obj_get_int(args[1]), 0, VT_QSTR_nbytes);
        vstr_init_len(&vstr, static_cast<size_t>(n));
        // The buffer is allocated for n bytes, then len is cut to the number that arrived. With n
        // = 10 and 4 bytes received before the timeout, the result has 4 bytes and no unfilled
        // tail.
        vstr.len = common_hal_busio_uart_read(self, reinterpret_cast<uint8_t *>(vstr.buf), static_cast<size_t>(n));
    } else {
        vstr_init(&vstr, 32);
        uint8_t c;
        // Each byte gets a fresh wait, so the timeout limits the gap between bytes and not the
        // whole read. With a timeout of None a steady or silent line keeps this loop going until a
        // pending interrupt ends a wait.
        while (common_hal_busio_uart_read(self, &c, 1) == 1) {
            vstr_add_byte(&vstr, c);
        }
    }
    return vt_obj_new_bytes_from_vstr(&vstr);
}
// The bounds 1 and 2 count self, so Python may pass no argument or one.
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_uart_read_obj, 1, 2, busio_uart_read);

vt_obj_t busio_uart_readinto(vt_obj_t self_in, vt_obj_t buf_in) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    vt_buffer_info_t info;
    // Asking for write access makes a read-only object such as bytes raise here, before any input
    // is consumed.
    vt_get_buffer_raise(buf_in, &info, VT_BUFFER_WRITE);
    // The count can be smaller than the buffer when a wait times out; the caller must use it to
    // tell new bytes from old contents.
    return VT_OBJ_NEW_SMALL_INT(common_hal_busio_uart_read(self, static_cast<uint8_t *>(info.buf), info.len));
}
VT_DEFINE_CONST_FUN_OBJ_2(busio_uart_readinto_obj, busio_uart_readinto);

// readline(size=-1): up to and including a line feed, size bytes, or a timed-out wait.
vt_obj_t busio_uart_readline(size_t n_args, const vt_obj_t *args) {
    busio_uart_obj_t *self = self_of(args[0]);
    check_for_deinit(self);
    // An omitted size and None both become -1, and any negative size means no limit.
    vt_int_t size = n_args > 1 && args[1] != vt_const_none ? vt_obj_get_int(args[1]) : -1;
    vstr_t vstr;
    vstr_init(&vstr, 32);
    uint8_t c;
    // The size test comes before the read, so a full line neither waits for nor consumes a further
    // byte. With size 0 nothing is read and the result is empty. With size 5 and input "ab\ncd"
    // the loop stops at the line feed and returns 3 bytes, leaving "cd" for the next call.
    while ((size < 0 || static_cast<vt_int_t>(vstr.len) < size) && common_hal_busio_uart_read(self, &c, 1) == 1) {
        vstr_add_byte(&vstr, c);
        if (c == '\n') {
            break;
        }
    }
    return vt_obj_new_bytes_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_uart_readline_obj, 1, 2, busio_uart_readline);

// Accepts any object that offers a readable buffer and blocks until all its bytes are written, so
// the returned count equals the buffer's length.
vt_obj_t busio_uart_write(vt_obj_t self_in, vt_obj_t buf_in) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    vt_buffer_info_t info;
    vt_get_buffer_raise(buf_in, &info, VT_BUFFER_READ);
    return VT_OBJ_NEW_SMALL_INT(common_hal_busio_uart_write(self, static_cast<const uint8_t *>(info.buf), info.len));
}
VT_DEFINE_CONST_FUN_OBJ_2(busio_uart_write_obj, busio_uart_write);

vt_obj_t busio_uart_reset_input_buffer(vt_obj_t self_in) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    common_hal_busio_uart_clear_rx_buffer(self);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_uart_reset_input_buffer_obj, busio_uart_reset_input_buffer);

vt_obj_t busio_uart_get_in_waiting(vt_obj_t self_in) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    // The count is an unsigned 32-bit value, so it goes through the general integer constructor
    // and not the small-int macro used for the read and write counts.
    return vt_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(self));
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_in_waiting_obj, busio_uart_get_in_waiting);

// Timeouts: None is forever; otherwise non-negative seconds.
vt_obj_t timeout_to_obj(vt_float_t t) { return t < 0 ? vt_const_none : vt_obj_new_float(t); }
// None is stored as -1.0 and timeout_to_obj turns any negative value back into None, so the two
// functions must agree on the sign. 0.0 is not negative and therefore reads back as 0.0, not as
// None.
vt_float_t timeout_from_obj(vt_obj_t o, qstr name) {
    return o == vt_const_none ? -1.0f : vt_arg_validate_obj_float_non_negative(o, 0.0f, name);
}

vt_obj_t busio_uart_get_timeout(vt_obj_t self_in) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return timeout_to_obj(common_hal_busio_uart_get_timeout(self));
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_timeout_obj, busio_uart_get_timeout);
vt_obj_t busio_uart_set_timeout(vt_obj_t self_in, vt_obj_t value) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    // The value is converted before the setter runs, so a rejected one raises and leaves the
    // previous timeout in force.
    common_hal_busio_uart_set_timeout(self, timeout_from_obj(value, VT_QSTR_timeout));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_timeout_obj, busio_uart_set_timeout);

vt_obj_t busio_uart_get_write_timeout(vt_obj_t self_in) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return timeout_to_obj(common_hal_busio_uart_get_write_timeout(self));
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_write_timeout_obj, busio_uart_get_write_timeout);
vt_obj_t busio_uart_set_write_timeout(vt_obj_t self_in, vt_obj_t value) {
    busio_uart_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    common_hal_busio_uart_set_write_timeout(self, timeout_from_obj(value, VT_QSTR_write_timeout));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_write_timeout_obj, busio_uart_set_write_timeout);

// The slots are getter, setter and deleter; None in the second makes in_waiting read-only.
const vt_obj_property_t busio_uart_in_waiting_obj = {
    {&vt_type_property}, {VT_OBJ_FROM_PTR(&busio_uart_get_in_waiting_obj), vt_const_none, vt_const_none}};
const vt_obj_property_t busio_uart_timeout_obj = {
    {&vt_type_property},
    {VT_OBJ_FROM_PTR(&busio_uart_get_timeout_obj), VT_OBJ_FROM_PTR(&busio_uart_set_timeout_obj), vt_const_none}};
const vt_obj_property_t busio_uart_write_timeout_obj = {
    {&vt_type_property},
    {VT_OBJ_FROM_PTR(&busio_uart_get_write_timeout_obj), VT_OBJ_FROM_PTR(&busio_uart_set_write_timeout_obj),
     vt_const_none}};

const vt_rom_map_elem_t busio_uart_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_deinit), VT_ROM_PTR(&busio_uart_deinit_obj)},
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&default___exit___obj)},
    {VT_ROM_QSTR(VT_QSTR_read), VT_ROM_PTR(&busio_uart_read_obj)},
    {VT_ROM_QSTR(VT_QSTR_readinto), VT_ROM_PTR(&busio_uart_readinto_obj)},
    {VT_ROM_QSTR(VT_QSTR_readline), VT_ROM_PTR(&busio_uart_readline_obj)},
    {VT_ROM_QSTR(VT_QSTR_write), VT_ROM_PTR(&busio_uart_write_obj)},
    {VT_ROM_QSTR(VT_QSTR_reset_input_buffer), VT_ROM_PTR(&busio_uart_reset_input_buffer_obj)},
    {VT_ROM_QSTR(VT_QSTR_in_waiting), VT_ROM_PTR(&busio_uart_in_waiting_obj)},
    {VT_ROM_QSTR(VT_QSTR_timeout), VT_ROM_PTR(&busio_uart_timeout_obj)},
    {VT_ROM_QSTR(VT_QSTR_write_timeout), VT_ROM_PTR(&busio_uart_write_timeout_obj)},
};
VT_DEFINE_CONST_DICT(busio_uart_locals, busio_uart_locals_table);

}  // namespace

// The accessors flag goes with the property objects in the locals table.
VT_DEFINE_CONST_OBJ_TYPE(busio_uart_type, VT_QSTR_UART, VT_TYPE_FLAG_HAS_ACCESSORS,
    make_new, busio_uart_make_new,
    locals_dict, VT_DICT_PTR(&busio_uart_locals));
