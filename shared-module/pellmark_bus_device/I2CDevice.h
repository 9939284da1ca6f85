// pellmark_bus_device.I2CDevice: transactions with one device on any I2C bus
// object (anything with the busio.I2C method names).
#pragma once

#include <cstdint>

#include "py/obj.h"

struct pellmark_bus_device_i2cdevice_obj_t {
    vt_obj_base_t base;
    vt_obj_t i2c;
    uint8_t device_address;
};

extern const vt_obj_type_t pellmark_bus_device_i2cdevice_type;

// All may raise (they call the bus object's methods).
void common_hal_pellmark_bus_device_i2cdevice_construct(pellmark_bus_device_i2cdevice_obj_t *self, vt_obj_t i2c,
                                                         uint8_t device_address);
// Locks the bus, probes, unlocks; ValueError "No I2C device at address: 0x%x" when nothing answers.
void common_hal_pellmark_bus_device_i2cdevice_probe_for_device(pellmark_bus_device_i2cdevice_obj_t *self);
// try_lock until it succeeds, running background work; gives up when an interrupt is pending.
void common_hal_pellmark_bus_device_i2cdevice_lock(pellmark_bus_device_i2cdevice_obj_t *self);
void common_hal_pellmark_bus_device_i2cdevice_unlock(pellmark_bus_device_i2cdevice_obj_t *self);
