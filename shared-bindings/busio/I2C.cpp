// busio.I2C: probing, scanning, locking and the three transfers.
#include "shared-bindings/busio/I2C.h"

#include "py/runtime.h"
#include "shared-bindings/busio/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

busio_i2c_obj_t *self_of(vt_obj_t self_in) { return VT_OBJ_TO_PTR<busio_i2c_obj_t>(self_in); }

// Goes first in the methods that use the bus. The common-hal test reports false even after
// deinit(), since the controller stays alive.
void check_for_deinit(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
}

// Transfers, probe and scan need the lock taken beforehand with try_lock(); without it they raise
// here, before any bus traffic.
void check_lock(busio_i2c_obj_t *self) {
    if (!common_hal_busio_i2c_has_lock(self)) {
        vt_raise_RuntimeError(VT_ERROR_TEXT("Function requires lock"));
    }
}

// Turns the common-hal result into an exception: 0 passes, and a negative errno is negated, so -16
// (busy) becomes OSError(16).
void check_result(int ret) {
    if (ret != 0) {
        vt_raise_OSError(-ret);
    }
}

// Never yields an object: each path ends in an exception, because buses come from the devicetree.
// Arguments and pins are still checked first, so a bad or busy pin is reported ahead of the
// NotImplementedError.
vt_obj_t busio_i2c_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *all_args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_scl, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_sda, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_frequency, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 100000}},
        {VT_QSTR_timeout, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 255}},
    };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all_kw_array(n_args, n_kw, all_args, VT_ARRAY_SIZE(allowed), allowed, args);
    validate_obj_is_free_pin(args[ARG_scl].u_obj, VT_QSTR_scl);
    validate_obj_is_free_pin(args[ARG_sda].u_obj, VT_QSTR_sda);
    // This call does not return, which is why the function has no return statement.
    vt_raise_NotImplementedError_varg(VT_ERROR_TEXT("Use device tree to define %q devices"), VT_QSTR_I2C);
}

// Has no deinit or lock check, so it can be called repeatedly and also serves as __del__.
vt_obj_t busio_i2c_deinit(vt_obj_t self_in) {
    common_hal_busio_i2c_deinit(self_of(self_in));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_i2c_deinit_obj, busio_i2c_deinit);

vt_obj_t busio_i2c_probe(vt_obj_t self_in, vt_obj_t address) {
    busio_i2c_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    check_lock(self);
    return vt_obj_new_bool(common_hal_busio_i2c_probe(self, static_cast<uint8_t>(vt_obj_get_int(address))));
}
VT_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_probe);

// Probes one address after another and returns those that acknowledge, in ascending order; the
// list is empty when nothing answers.
vt_obj_t busio_i2c_scan(vt_obj_t self_in) {
    busio_i2c_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    check_lock(self);
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    // Both ends are included, giving 112 addresses. The I2C standard reserves the 7-bit addresses
    // below 0x08 and above 0x77.
    for (int addr = 0x08; addr <= 0x77; addr++) {
        if (common_hal_busio_i2c_probe(self, static_cast<uint8_t>(addr))) {
            vt_obj_list_append(list, VT_OBJ_NEW_SMALL_INT(addr));
        }
    }
    return list;
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_i2c_scan_obj, busio_i2c_scan);

// Reports a lock that could not be taken as False instead of raising, so callers have to test the
// result, usually in a loop.
vt_obj_t busio_i2c_try_lock(vt_obj_t self_in) {
    busio_i2c_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return vt_obj_new_bool(common_hal_busio_i2c_try_lock(self));
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_try_lock);

// Does not call check_lock, so unlocking a bus that is not locked raises nothing here.
vt_obj_t busio_i2c_unlock(vt_obj_t self_in) {
    busio_i2c_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    common_hal_busio_i2c_unlock(self);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_unlock);

// readfrom_into and writeto: address, then one buffer slice.
vt_obj_t busio_i2c_transfer_one(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args, bool read) {
    // ARG_buffer is the first of the rows that BUSIO_SLICE_ARG_ROWS expands to; busio_slice_of
    // gets a pointer to it and reads the rest from there, so those rows must stay together and in
    // order.
    enum { ARG_address, ARG_buffer };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_address, VT_ARG_INT | VT_ARG_REQUIRED, {.u_int = 0}},
        BUSIO_SLICE_ARG_ROWS,
    };
    busio_i2c_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    // pos_args[0] is the bus object, so parsing starts one further on.
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    // Comes after parsing, so malformed arguments are reported before a missing lock.
    check_lock(self);
    // The access is the reverse of the bus direction: a bus read stores into the buffer, so it
    // must be writable.
    busio_slice_t slice = busio_slice_of(&args[ARG_buffer], read ? VT_BUFFER_WRITE : VT_BUFFER_READ);
    uint16_t address = static_cast<uint16_t>(args[ARG_address].u_int);
    if (read) {
        // A read needs room for at least one byte. An empty write is let through; it only
        // addresses the device, as probe does.
        vt_arg_validate_length_min(slice.len, 1, VT_QSTR_buffer);
        check_result(common_hal_busio_i2c_read(self, address, slice.data, slice.len));
    } else {
        check_result(common_hal_busio_i2c_write(self, address, slice.data, slice.len));
    }
    return vt_const_none;
}

vt_obj_t busio_i2c_readfrom_into(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    return busio_i2c_transfer_one(n_args, pos_args, kw_args, true);
}
// The 1 counts only self as required by position, so address and buffer may be given as keywords;
// the parser enforces that they are present.
VT_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_readfrom_into);

vt_obj_t busio_i2c_writeto(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    return busio_i2c_transfer_one(n_args, pos_args, kw_args, false);
}
VT_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_writeto);

// Hands both slices to one common-hal call instead of a write followed by a read, so the two
// phases form one combined transfer. The lock must be held, as for the single transfers.
vt_obj_t busio_i2c_writeto_then_readfrom(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    enum { ARG_address, ARG_out_buffer };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_address, VT_ARG_INT | VT_ARG_REQUIRED, {.u_int = 0}},
        BUSIO_OUT_IN_ARG_ROWS,
    };
    busio_i2c_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    check_lock(self);
    busio_slice_t out, in;
    // Fills both slices from the consecutive rows that start at ARG_out_buffer.
    busio_out_in_slices_of(&args[ARG_out_buffer], &out, &in);
    // Only the input slice must be non-empty; out.len may be 0.
    vt_arg_validate_length_min(in.len, 1, VT_QSTR_in_buffer);
    check_result(common_hal_busio_i2c_write_read(self, static_cast<uint16_t>(args[ARG_address].u_int), out.data,
                                                 out.len, in.data, in.len));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_writeto_then_readfrom);

// __enter__ returns the object unchanged, so a with block does not take the lock: try_lock() is
// still needed inside it. __del__ shares the deinit function.
const vt_rom_map_elem_t busio_i2c_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_deinit), VT_ROM_PTR(&busio_i2c_deinit_obj)},
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&busio_i2c_deinit_obj)},
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&default___exit___obj)},
    {VT_ROM_QSTR(VT_QSTR_probe), VT_ROM_PTR(&busio_i2c_probe_obj)},
    {VT_ROM_QSTR(VT_QSTR_scan), VT_ROM_PTR(&busio_i2c_scan_obj)},
    {VT_ROM_QSTR(VT_QSTR_try_lock), VT_ROM_PTR(&busio_i2c_try_lock_obj)},
    {VT_ROM_QSTR(VT_QSTR_unlock), VT_ROM_PTR(&busio_i2c_unlock_obj)},
    {VT_ROM_QSTR(VT_QSTR_readfrom_into), VT_ROM_PTR(&busio_i2c_readfrom_into_obj)},
    {VT_ROM_QSTR(VT_QSTR_writeto), VT_ROM_PTR(&busio_i2c_writeto_obj)},
    {VT_ROM_QSTR(VT_QSTR_writeto_then_readfrom), VT_ROM_PTR(&busio_i2c_writeto_then_readfrom_obj)},
};
VT_DEFINE_CONST_DICT(busio_i2c_locals, busio_i2c_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, VT_QSTR_I2C, VT_TYPE_FLAG_NONE,
    make_new, busio_i2c_make_new,
    locals_dict, VT_DICT_PTR(&busio_i2c_locals));
