// microcontroller.ResetReason: generic enumeration values, looked up by value.
#pragma once

#include <cstdint>

#include "py/obj.h"

// Numbers the reset causes that the port reports and that vt_enum_find turns into ResetReason
// objects, so both sides depend on these values.
enum mcu_reset_reason_t : uint8_t {
    RESET_REASON_POWER_ON = 0,
    RESET_REASON_BROWNOUT = 1,
    RESET_REASON_SOFTWARE = 2,
    RESET_REASON_DEEP_SLEEP_ALARM = 3,
    RESET_REASON_RESET_PIN = 4,
    RESET_REASON_WATCHDOG = 5,
    RESET_REASON_UNKNOWN = 6,
    RESET_REASON_RESCUE_DEBUG = 7,
};

extern const vt_obj_type_t mcu_reset_reason_type;
