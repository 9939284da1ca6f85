// The SPI bus record of the board.
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_spi_obj_t {
    vt_obj_base_t base;
    const device *spi_device;
    k_mutex mutex;
    bool has_lock;
    // Two configurations used in turn, so the driver (which reapplies settings only
    // for a record at another address) sees every change.
    spi_config config[2];
    uint8_t active_config;
    k_poll_signal signal;  // completion of the current transfer
    // The transfer the driver may still be working on, kept here so that the
    // descriptions stay valid if the waiting is given up.
    spi_buf tx_buf;
    spi_buf rx_buf;
    spi_buf_set tx_set;
    spi_buf_set rx_set;
    bool in_flight;
};
