// busio.SPI: configuration, locking and the three transfers.
#include "shared-bindings/busio/SPI.h"

#include "py/runtime.h"
#include "shared-bindings/busio/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

busio_spi_obj_t *self_of(vt_obj_t self_in) { return VT_OBJ_TO_PTR<busio_spi_obj_t>(self_in); }

// Goes first in the methods below, except deinit, so that a released bus raises before its record
// is used.
void check_for_deinit(busio_spi_obj_t *self) {
    if (common_hal_busio_spi_deinited(self)) {
        raise_deinited_error();
    }
}

// Needed by configure and the transfers. Reading the frequency, locking and unlocking do without
// it.
void check_lock(busio_spi_obj_t *self) {
    if (!common_hal_busio_spi_has_lock(self)) {
        vt_raise_RuntimeError(VT_ERROR_TEXT("Function requires lock"));
    }
}

// The common-hal calls report only success or failure, so each failure becomes the same
// OSError(5), the errno for an I/O error; I2C can tell causes apart.
void check_ok(bool ok) {
    if (!ok) {
        vt_raise_OSError(5);
    }
}

// Never yields an object, as buses come from the devicetree. The pin checks run first, so a wrong
// pin is reported before the NotImplementedError.
vt_obj_t busio_spi_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *all_args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_clock, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_MOSI, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_MISO, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_half_duplex, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
    };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all_kw_array(n_args, n_kw, all_args, VT_ARRAY_SIZE(allowed), allowed, args);
    validate_obj_is_free_pin(args[ARG_clock].u_obj, VT_QSTR_clock);
    // None is allowed for either data pin and gives a null pointer, since a bus may work in one
    // direction only.
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(args[ARG_MOSI].u_obj, VT_QSTR_mosi);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(args[ARG_MISO].u_obj, VT_QSTR_miso);
    // At least one data line is required: clock with MOSI alone passes this test, clock alone
    // raises ValueError.
    if (mosi == nullptr && miso == nullptr) {
        vt_raise_ValueError(VT_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    vt_raise_NotImplementedError_varg(VT_ERROR_TEXT("Use device tree to define %q devices"), VT_QSTR_SPI);
}

// Skips the deinit check, so a second call raises nothing here; __del__ uses it too.
vt_obj_t busio_spi_deinit(vt_obj_t self_in) {
    common_hal_busio_spi_deinit(self_of(self_in));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_spi_deinit_obj, busio_spi_deinit);

// Sets all four parameters on each call. One left out returns to its default instead of keeping
// its present value: configure(baudrate=1000000) also sets polarity 0, phase 0 and 8 bits.
vt_obj_t busio_spi_configure(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_baudrate, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 100000}},
        {VT_QSTR_polarity, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},
        {VT_QSTR_phase, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},
        {VT_QSTR_bits, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 8}},
    };
    busio_spi_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    check_lock(self);
    // The ranges are checked on the full integers before narrowing; a polarity of 256 would
    // otherwise wrap to 0 and be accepted.
    uint8_t polarity = static_cast<uint8_t>(vt_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, VT_QSTR_polarity));
    uint8_t phase = static_cast<uint8_t>(vt_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, VT_QSTR_phase));
    // Only 8 and 9 pass.
    uint8_t bits = static_cast<uint8_t>(vt_arg_validate_int_range(args[ARG_bits].u_int, 8, 9, VT_QSTR_bits));
    check_ok(common_hal_busio_spi_configure(self, static_cast<uint32_t>(args[ARG_baudrate].u_int), polarity, phase,
                                            bits));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(busio_spi_configure_obj, 1, busio_spi_configure);

// A lock that is already taken gives False, not an exception, so the result must be tested before
// configuring or transferring.
vt_obj_t busio_spi_try_lock(vt_obj_t self_in) {
    busio_spi_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return vt_obj_new_bool(common_hal_busio_spi_try_lock(self));
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_spi_try_lock_obj, busio_spi_try_lock);

// Releases without asking whether the lock is held, so no "Function requires lock" error comes
// from here.
vt_obj_t busio_spi_unlock(vt_obj_t self_in) {
    busio_spi_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    common_hal_busio_spi_unlock(self);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_spi_unlock_obj, busio_spi_unlock);

vt_obj_t busio_spi_write(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    // The slice rows are the whole table, so args itself is what busio_slice_of expects.
    static const vt_arg_t allowed[] = {BUSIO_SLICE_ARG_ROWS};
    busio_spi_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    check_lock(self);
    // Read access is enough, so constant data such as bytes can be sent. No minimum length
    // applies: an empty slice goes down with length 0.
    busio_slice_t slice = busio_slice_of(args, VT_BUFFER_READ);
    check_ok(common_hal_busio_spi_write(self, slice.data, slice.len));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_obj, 1, busio_spi_write);

// SPI shifts a byte out for each byte it takes in; write_value is the byte handed down for that, 0
// by default.
vt_obj_t busio_spi_readinto(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    // BUSIO_SLICE_ARG_ROWS takes up indexes 0 to 2, which puts write_value at 3. This number must
    // follow if the macro gains or loses a row.
    enum { ARG_write_value = 3 };
    static const vt_arg_t allowed[] = {
        BUSIO_SLICE_ARG_ROWS,
        {VT_QSTR_write_value, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},
    };
    busio_spi_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    check_lock(self);
    // Received bytes are stored in the caller's buffer, so a read-only object is refused here,
    // before the transfer.
    busio_slice_t slice = busio_slice_of(args, VT_BUFFER_WRITE);
    check_ok(common_hal_busio_spi_read(self, slice.data, slice.len, static_cast<uint8_t>(args[ARG_write_value].u_int)));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(busio_spi_readinto_obj, 1, busio_spi_readinto);

// Sends one slice while filling another in a single full-duplex transfer.
vt_obj_t busio_spi_write_readinto(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    static const vt_arg_t allowed[] = {BUSIO_OUT_IN_ARG_ROWS};
    busio_spi_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    check_lock(self);
    busio_slice_t out, in;
    busio_out_in_slices_of(args, &out, &in);
    // Each byte out brings one byte in, and the common-hal call takes one length for both. Slices
    // of 4 and 3 bytes raise before anything is sent; it is the slices that must match, not the
    // whole buffers.
    if (out.len != in.len) {
        vt_raise_ValueError(VT_ERROR_TEXT("buffer slices must be of equal length"));
    }
    check_ok(common_hal_busio_spi_transfer(self, out.data, in.data, out.len));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_readinto_obj, 1, busio_spi_write_readinto);

// Needs no lock, so the frequency can be read while another user holds the bus. The unsigned
// conversion keeps large values from turning negative.
vt_obj_t busio_spi_get_frequency(vt_obj_t self_in) {
    busio_spi_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return vt_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(self));
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_spi_get_frequency_obj, busio_spi_get_frequency);

// The slots are getter, setter and deleter; None in the last two makes frequency read-only. It
// changes only through configure().
const vt_obj_property_t busio_spi_frequency_obj = {
    {&vt_type_property}, {VT_OBJ_FROM_PTR(&busio_spi_get_frequency_obj), vt_const_none, vt_const_none}};

// frequency is the one row that holds a property instead of a function. As with I2C, __enter__
// returns the object itself and takes no lock.
const vt_rom_map_elem_t busio_spi_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_deinit), VT_ROM_PTR(&busio_spi_deinit_obj)},
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&busio_spi_deinit_obj)},
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&default___exit___obj)},
    {VT_ROM_QSTR(VT_QSTR_configure), VT_ROM_PTR(&busio_spi_configure_obj)},
    {VT_ROM_QSTR(VT_QSTR_try_lock), VT_ROM_PTR(&busio_spi_try_lock_obj)},
    {VT_ROM_QSTR(VT_QSTR_unlock), VT_ROM_PTR(&busio_spi_unlock_obj)},
    {VT_ROM_QSTR(VT_QSTR_readinto), VT_ROM_PTR(&busio_spi_readinto_obj)},
    {VT_ROM_QSTR(VT_QSTR_write), VT_ROM_PTR(&busio_spi_write_obj)},
    {VT_ROM_QSTR(VT_QSTR_write_readinto), VT_ROM_PTR(&busio_spi_write_readinto_obj)},
    {VT_ROM_QSTR(VT_QSTR_frequency), VT_ROM_PTR(&busio_spi_frequency_obj)},
};
VT_DEFINE_CONST_DICT(busio_spi_locals, busio_spi_locals_table);

}  // namespace

// The accessor flag tells the attribute lookup that the locals hold a property; without it,
// reading frequency would give the property object, not its value.
VT_DEFINE_CONST_OBJ_TYPE(busio_spi_type, VT_QSTR_SPI, VT_TYPE_FLAG_HAS_ACCESSORS,
    make_new, busio_spi_make_new,
    locals_dict, VT_DICT_PTR(&busio_spi_locals));

// Lies outside the unnamed namespace so that other modules can accept an SPI bus as an argument.
// The type is checked before the cast, and arg_name is the argument named in the error.
busio_spi_obj_t *validate_obj_is_spi_bus(vt_obj_t obj, qstr arg_name) {
    return VT_OBJ_TO_PTR<busio_spi_obj_t>(vt_arg_validate_type(obj, &busio_spi_type, arg_name));
}
