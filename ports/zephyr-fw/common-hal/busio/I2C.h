// The I2C bus record of the board and its operations on the operating system's
// I2C driver.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_i2c_obj_t {
    vt_obj_base_t base;
    const device *i2c_device;
    k_mutex mutex;  // the bus lock (recursive for its owning thread)
    bool has_lock;  // between a successful try_lock and unlock
};
