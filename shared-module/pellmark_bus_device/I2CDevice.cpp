// I2CDevice: locking and probing through the bus object's own methods.
#include "shared-module/pellmark_bus_device/I2CDevice.h"

#include "py/nlr.h"
#include "py/runtime.h"
#include "py/vtstate.h"
#include "supervisor/shared/background_callback.h"

namespace {

// Reaches the bus by looking methods up by name, so an object with try_lock, unlock and probe will
// do. The lock, unlock and probe functions go through this helper, whose array has two slots for
// the method and its self and two for arguments, so n_args must not exceed 2. Probing takes the
// lock, asks the bus about the stored address and releases the lock before it reports the outcome.
vt_obj_t call_method(vt_obj_t obj, qstr name, size_t n_args, const vt_obj_t *args) {
    vt_obj_t call[4];
    vt_load_method(obj, name, call);
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return vt_call_method_n_kw(n_args, 0, call);
}

}  // namespace

void common_hal_pellmark_bus_device_i2cdevice_construct(pellmark_bus_device_i2cdevice_obj_t *self, vt_obj_t i2c,
                                                         uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

void common_hal_pellmark_bus_device_i2cdevice_lock(pellmark_bus_device_i2cdevice_obj_t *self) {
    // Each failed attempt looks for a pending exception first, then runs background work so that
    // the rest of the system keeps going during the wait.
    while (!vt_obj_is_true(call_method(self->i2c, VT_QSTR_try_lock, 0, nullptr))) {
        if (VT_STATE_THREAD(vt_pending_exception) != VT_OBJ_NULL) {
            return;  // the interrupt surfaces at the next bytecode
        }
        background_callback_run_all();
    }
}

void common_hal_pellmark_bus_device_i2cdevice_unlock(pellmark_bus_device_i2cdevice_obj_t *self) {
    call_method(self->i2c, VT_QSTR_unlock, 0, nullptr);
}

void common_hal_pellmark_bus_device_i2cdevice_probe_for_device(pellmark_bus_device_i2cdevice_obj_t *self) {
    common_hal_pellmark_bus_device_i2cdevice_lock(self);
    vt_obj_t address = VT_OBJ_NEW_SMALL_INT(self->device_address);
    vt_obj_t found;
    nlr_buf_t nlr;
    // An exception from probe lands in the else branch, which unlocks and then raises it again.
    // The normal path must pop the handler itself.
    if (nlr_push(&nlr) == 0) {
        found = call_method(self->i2c, VT_QSTR_probe, 1, &address);
        nlr_pop();
    } else {
        // The bus is not left locked by a probe that failed.
        common_hal_pellmark_bus_device_i2cdevice_unlock(self);
        nlr_jump(nlr.ret_val);
    }
    // The unlock comes before the check, so the ValueError leaves with the bus released.
    common_hal_pellmark_bus_device_i2cdevice_unlock(self);
    if (!vt_obj_is_true(found)) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("No I2C device at address: 0x%x"), self->device_address);
    }
}
