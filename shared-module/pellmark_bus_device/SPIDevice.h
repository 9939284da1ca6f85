// pellmark_bus_device.SPIDevice: transactions with one device on an SPI bus
// object, with an optional chip-select line.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct pellmark_bus_device_spidevice_obj_t {
    vt_obj_base_t base;
    vt_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
    vt_obj_t chip_select;  // a DigitalInOut or None
    bool cs_active_value;
};

extern const vt_obj_type_t pellmark_bus_device_spidevice_type;

// A given chip select becomes a push-pull output driven high. May raise.
void common_hal_pellmark_bus_device_spidevice_construct(pellmark_bus_device_spidevice_obj_t *self, vt_obj_t spi,
                                                         vt_obj_t chip_select, bool cs_active_value,
                                                         uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                         uint8_t extra_clocks);
// Locks and configures the bus, selects the device; returns the bus. May raise.
vt_obj_t common_hal_pellmark_bus_device_spidevice_enter(pellmark_bus_device_spidevice_obj_t *self);
// Deselects, sends the extra clocks, unlocks. May raise.
void common_hal_pellmark_bus_device_spidevice_exit(pellmark_bus_device_spidevice_obj_t *self);
