// busio.SPI: the board's SPI controller (built from the devicetree).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-fw/common-hal/busio/SPI.h"

extern const vt_obj_type_t busio_spi_type;

// Fills a caller-owned record: 100 kHz, mode 0, 8-bit words, record 0 active.
busio_spi_obj_t *common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const device *dev);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);  // always false
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// try_lock until it succeeds (true), or timeout_ms pass or an interrupt is pending
// (false); runs background work between attempts.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
// Transfers run background work while they wait; false on any failure.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);

// The object if it is a busio.SPI, else TypeError naming arg_name. May raise.
busio_spi_obj_t *validate_obj_is_spi_bus(vt_obj_t obj, qstr arg_name);
