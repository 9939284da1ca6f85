// The DigitalInOut record: one GPIO line as input or output.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

enum digitalio_direction_t : uint8_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_drive_mode_t : uint8_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalio_pull_t : uint8_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };
enum digitalinout_result_t : uint8_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

struct digitalio_digitalinout_obj_t {
    vt_obj_base_t base;
    const mcu_pin_obj_t *pin;  // null once deinitialised
    digitalio_direction_t direction;
    bool value;  // last value written while an output
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};
static_assert(sizeof(digitalio_digitalinout_obj_t) == 12);
