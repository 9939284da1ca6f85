// SPIDevice: lock, configure and select on entry; deselect, extra clocks and
// unlock on exit, all through the bus object's own methods.
#include "shared-module/pellmark_bus_device/SPIDevice.h"

#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/shared/background_callback.h"

namespace {

// Runs a transaction on an SPI bus object whose methods are looked up by name, while the chip
// select is driven directly as a DigitalInOut. Construction stores the settings, enter locks and
// configures the bus and then selects the device, and exit undoes this in reverse. Each enter is
// to be paired with an exit, which gives up the lock. A chip select of None turns the selecting
// steps into no-ops.
void set_chip_select(pellmark_bus_device_spidevice_obj_t *self, bool value) {
    if (self->chip_select != vt_const_none) {
        common_hal_digitalio_digitalinout_set_value(
            VT_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->chip_select), value);
    }
}

}  // namespace

void common_hal_pellmark_bus_device_spidevice_construct(pellmark_bus_device_spidevice_obj_t *self, vt_obj_t spi,
                                                         vt_obj_t chip_select, bool cs_active_value,
                                                         uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                         uint8_t extra_clocks) {
    self->spi = spi;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    self->chip_select = chip_select;
    self->cs_active_value = cs_active_value;
    if (chip_select != vt_const_none) {
        common_hal_digitalio_digitalinout_switch_to_output(VT_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(chip_select),
                                                           true, DRIVE_MODE_PUSH_PULL);
    }
}

vt_obj_t common_hal_pellmark_bus_device_spidevice_enter(pellmark_bus_device_spidevice_obj_t *self) {
    // Two slots for the method and its self, then a name and a value for each of the four keyword
    // arguments of configure.
    vt_obj_t call[2 + 2 * 4];
    for (;;) {
        vt_load_method(self->spi, VT_QSTR_try_lock, call);
        if (vt_obj_is_true(vt_call_method_n_kw(0, 0, call))) {
            break;
        }
        // Runs between attempts, so a wait for a busy bus can be interrupted. The lock is not held
        // at this point.
        vt_handle_pending(true);  // a pending interrupt is raised at once
    }
    vt_load_method(self->spi, VT_QSTR_configure, call);
    call[2] = VT_OBJ_NEW_QSTR(VT_QSTR_baudrate);
    call[3] = vt_obj_new_int_from_uint(self->baudrate);
    call[4] = VT_OBJ_NEW_QSTR(VT_QSTR_polarity);
    call[5] = VT_OBJ_NEW_SMALL_INT(self->polarity);
    call[6] = VT_OBJ_NEW_QSTR(VT_QSTR_phase);
    call[7] = VT_OBJ_NEW_SMALL_INT(self->phase);
    call[8] = VT_OBJ_NEW_QSTR(VT_QSTR_bits);
    call[9] = VT_OBJ_NEW_SMALL_INT(8);
    vt_call_method_n_kw(0, 4, call);
    // Selecting comes after configure, so the device does not see the clock settings change while
    // it is selected.
    set_chip_select(self, self->cs_active_value);
    return self->spi;
}

void common_hal_pellmark_bus_device_spidevice_exit(pellmark_bus_device_spidevice_obj_t *self) {
    // The device is released before the extra clocks, so they run with it deselected.
    set_chip_select(self, !self->cs_active_value);
    if (self->extra_clocks > 0) {
        static const uint8_t ff = 0xff;
        vt_obj_t one = vt_obj_new_bytes(&ff, 1);
        vt_obj_t call[3];
        // Clocks are sent in whole bytes, rounded up: 1 to 8 give one byte and 9 gives two. Bytes
        // of 0xff hold the data line high meanwhile.
        for (unsigned i = 0; i < (self->extra_clocks + 7u) / 8u; i++) {
            vt_load_method(self->spi, VT_QSTR_write, call);
            call[2] = one;
            vt_call_method_n_kw(1, 0, call);
        }
    }
    vt_obj_t call[2];
    vt_load_method(self->spi, VT_QSTR_unlock, call);
    vt_call_method_n_kw(0, 0, call);
}
