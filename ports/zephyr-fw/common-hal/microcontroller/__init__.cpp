// Chip-wide functions on the operating system: interrupt disabling with nesting,
// the next-reset choice and rebooting.
#include <zephyr/irq.h>
#include <zephyr/kernel.h>

#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"

namespace {
unsigned int nesting_count;
unsigned int _irq_key;
}  // namespace

// This board does not busy-wait: the delay is accepted and returns at once.
void common_hal_mcu_delay_us(uint32_t delay) {}

void common_hal_mcu_disable_interrupts() {
    if (nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        _irq_key = irq_lock();
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts() {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    if (nesting_count == 0) {
        irq_unlock(_irq_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset() {
    filesystem_flush();
    reset_cpu();
}
