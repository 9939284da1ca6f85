// microcontroller.Processor: the single processor object, microcontroller.cpu.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/ResetReason.h"

struct mcu_processor_obj_t {
    vt_obj_base_t base;
};

extern const vt_obj_type_t mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

// ---- The port (ports/zephyr-fw/common-hal/microcontroller/Processor.cpp) ----
uint32_t common_hal_mcu_processor_get_frequency();
vt_float_t common_hal_mcu_processor_get_temperature();  // NaN: unknown
vt_float_t common_hal_mcu_processor_get_voltage();      // NaN: unknown
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
// Fills the 32-byte unique id (zeros past what the chip reports).
void common_hal_mcu_processor_get_uid(uint8_t *raw_id);
constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;
