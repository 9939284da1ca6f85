// pellmark_bus_device: I2CDevice and SPIDevice, in the sub-modules i2c_device and spi_device.
#pragma once

#include "py/obj.h"

extern const vt_obj_module_t vt_module_pellmark_bus_device;
extern const vt_obj_module_t vt_module_pellmark_bus_device_i2c_device;
extern const vt_obj_module_t vt_module_pellmark_bus_device_spi_device;
