// microcontroller: the chip's pins, the processor and chip-wide functions.
#pragma once

#include <cstdint>

#include "py/obj.h"

enum mcu_runmode_t : uint8_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

extern const vt_obj_module_t vt_module_microcontroller;

// ---- The port (ports/zephyr-fw/common-hal/microcontroller/__init__.cpp) ----
void common_hal_mcu_delay_us(uint32_t delay);
// Nesting: the outermost disable locks the scheduler and interrupts; enabling
// without a matching disable is fatal (safe mode, SAFE_MODE_INTERRUPT_ERROR).
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the drive and reboots; does not return.
[[noreturn]] void common_hal_mcu_reset();
