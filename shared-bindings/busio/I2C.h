// busio.I2C: the board's I2C controller (built from the devicetree, never from pins).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-fw/common-hal/busio/I2C.h"

extern const vt_obj_type_t busio_i2c_type;

// Fills a caller-owned record for the controller; returns it.
busio_i2c_obj_t *common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *dev);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);  // always false
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);    // nothing: the bus lives on
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self);
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
// True when a zero-length write to addr is acknowledged.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr);
// 0 or a negative errno: -95 (not supported), -16 (busy) or -5 (anything else).
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len);
