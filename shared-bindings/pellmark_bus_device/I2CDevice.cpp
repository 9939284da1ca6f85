// pellmark_bus_device.I2CDevice(i2c, device_address, probe=True).
#include "py/runtime.h"
#include "shared-bindings/busio/__init__.h"
#include "shared-module/pellmark_bus_device/I2CDevice.h"

namespace {

// Gives Python a device object that ties an I2C bus object to one address, for use in a with
// block. The constructor stores both and can probe for the device; entering the block locks the
// bus and leaving it unlocks it. Each transfer parses its buffer and slice arguments, then goes
// through forward, which calls the bus object's own method with the stored address put first. The
// transfer methods don't take the lock themselves, so they belong between enter and exit.
pellmark_bus_device_i2cdevice_obj_t *self_of(vt_obj_t o) { return VT_OBJ_TO_PTR<pellmark_bus_device_i2cdevice_obj_t>(o); }

vt_obj_t i2cdevice_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *all_args) {
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_i2c, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_device_address, VT_ARG_INT | VT_ARG_REQUIRED, {.u_int = 0}},
        {VT_QSTR_probe, VT_ARG_BOOL, {.u_bool = true}},
    };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all_kw_array(n_args, n_kw, all_args, VT_ARRAY_SIZE(allowed), allowed, args);
    auto *self = static_cast<pellmark_bus_device_i2cdevice_obj_t *>(
        vt_obj_malloc_helper(sizeof(pellmark_bus_device_i2cdevice_obj_t), &pellmark_bus_device_i2cdevice_type));
    common_hal_pellmark_bus_device_i2cdevice_construct(self, args[ARG_i2c].u_obj,
                                                        static_cast<uint8_t>(args[ARG_device_address].u_int));
    // The probe uses the bus and address stored by construct, so it has to come second.
    // probe=False skips it, which suits a device that isn't ready to answer yet.
    if (args[ARG_probe].u_bool) {
        common_hal_pellmark_bus_device_i2cdevice_probe_for_device(self);
    }
    return VT_OBJ_FROM_PTR(self);
}

vt_obj_t i2cdevice_enter(vt_obj_t self_in) {
    common_hal_pellmark_bus_device_i2cdevice_lock(self_of(self_in));
    // Returning the device itself makes "with device as d" bind d to this object.
    return self_in;
}
VT_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

// The with statement passes the exception type, value and traceback after self; they are accepted
// and ignored. Returning None lets an exception from the block carry on after the unlock.
vt_obj_t i2cdevice_exit(size_t n_args, const vt_obj_t *args) {
    common_hal_pellmark_bus_device_i2cdevice_unlock(self_of(args[0]));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_VAR(i2cdevice_exit_obj, 1, i2cdevice_exit);

// Calls i2c.<method>(address, buffers..., <slice keywords>), passing an end only when given.
vt_obj_t forward(pellmark_bus_device_i2cdevice_obj_t *self, qstr method, size_t n_buffers, const vt_obj_t *buffers,
                 const qstr *keys, const vt_int_t *values, size_t n_keys) {
    // Room for the largest call: two slots filled by vt_load_method (function and self), three for
    // the address and up to two buffers, and a key and a value for each of up to four keywords, 13
    // in all. A transfer with more buffers or keywords must enlarge it.
    vt_obj_t call[2 + 3 + 2 * 4];
    // The method is looked up by name on each call, so the bus can be any object that has it.
    vt_load_method(self->i2c, method, call);
    size_t n = 2;
    call[n++] = VT_OBJ_NEW_SMALL_INT(self->device_address);
    for (size_t i = 0; i < n_buffers; i++) {
        call[n++] = buffers[i];
    }
    size_t n_kw = 0;
    for (size_t i = 0; i < n_keys; i++) {
        bool is_end = keys[i] == VT_QSTR_end || keys[i] == VT_QSTR_out_end || keys[i] == VT_QSTR_in_end;
        // An end left at its default is dropped, so the bus method applies its own. For example,
        // readinto(buf, start=2) becomes readfrom_into(address, buf, start=2), while a start is
        // passed even when it is 0.
        if (is_end && values[i] == BUSIO_END_DEFAULT) {
            continue;
        }
        call[n++] = VT_OBJ_NEW_QSTR(keys[i]);
        call[n++] = vt_obj_new_int(values[i]);
        n_kw++;
    }
    // The first count covers the address and the buffers but not self; the second counts keyword
    // pairs, not slots. The example above gives 2 and 1.
    return vt_call_method_n_kw(1 + n_buffers, n_kw, call);
}

vt_obj_t i2cdevice_readinto_or_write(qstr method, size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const vt_arg_t allowed[] = {BUSIO_SLICE_ARG_ROWS};
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    // The device is pos_args[0], so parsing starts one further on and only the caller's own
    // arguments are matched against the rows.
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    const qstr keys[] = {VT_QSTR_start, VT_QSTR_end};
    const vt_int_t values[] = {args[ARG_start].u_int, args[ARG_end].u_int};
    forward(self_of(pos_args[0]), method, 1, &args[ARG_buffer].u_obj, keys, values, 2);
    return vt_const_none;
}

vt_obj_t i2cdevice_readinto(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    return i2cdevice_readinto_or_write(VT_QSTR_readfrom_into, n_args, pos_args, kw_args);
}
VT_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

vt_obj_t i2cdevice_write(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    return i2cdevice_readinto_or_write(VT_QSTR_writeto, n_args, pos_args, kw_args);
}
VT_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

vt_obj_t i2cdevice_write_then_readinto(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const vt_arg_t allowed[] = {BUSIO_OUT_IN_ARG_ROWS};
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    // Buffers go by position, output first, while keys and values are parallel arrays that forward
    // reads by the same index. Both halves travel in one bus call, so no other Python call comes
    // between the write and the read.
    const vt_obj_t buffers[] = {args[ARG_out_buffer].u_obj, args[ARG_in_buffer].u_obj};
    const qstr keys[] = {VT_QSTR_out_start, VT_QSTR_out_end, VT_QSTR_in_start, VT_QSTR_in_end};
    const vt_int_t values[] = {args[ARG_out_start].u_int, args[ARG_out_end].u_int, args[ARG_in_start].u_int,
                               args[ARG_in_end].u_int};
    forward(self_of(pos_args[0]), VT_QSTR_writeto_then_readfrom, 2, buffers, keys, values, 4);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

const vt_rom_map_elem_t i2cdevice_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&i2cdevice_enter_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&i2cdevice_exit_obj)},
    {VT_ROM_QSTR(VT_QSTR_readinto), VT_ROM_PTR(&i2cdevice_readinto_obj)},
    {VT_ROM_QSTR(VT_QSTR_write), VT_ROM_PTR(&i2cdevice_write_obj)},
    {VT_ROM_QSTR(VT_QSTR_write_then_readinto), VT_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
VT_DEFINE_CONST_DICT(i2cdevice_locals, i2cdevice_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(pellmark_bus_device_i2cdevice_type, VT_QSTR_I2CDevice, VT_TYPE_FLAG_NONE,
    make_new, i2cdevice_make_new,
    locals_dict, VT_DICT_PTR(&i2cdevice_locals));
