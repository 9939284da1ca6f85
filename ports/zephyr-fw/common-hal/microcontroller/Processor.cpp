// The processor's properties on this board: the kernel's hardware clock rate, no
// temperature or voltage sensing (fixed values), no recorded reset cause.
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include <cstring>

#include "shared-bindings/microcontroller/Processor.h"

uint32_t common_hal_mcu_processor_get_frequency() { return sys_clock_hw_cycles_per_sec(); }
vt_float_t common_hal_mcu_processor_get_temperature() { return 0.0f; }
vt_float_t common_hal_mcu_processor_get_voltage() { return 3.3f; }
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }

void common_hal_mcu_processor_get_uid(uint8_t *raw_id) {
    ssize_t n = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (n < 0) {
        printk("UID retrieval failed: %d\n", static_cast<int>(n));
        n = 0;
    }
    if (static_cast<size_t>(n) < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", static_cast<int>(n),
               static_cast<int>(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
        std::memset(raw_id + n, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - static_cast<size_t>(n));
    }
}
