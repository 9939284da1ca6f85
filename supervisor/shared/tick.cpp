// Supervisor time, the counted tick and the delay that keeps background work running.
#include "supervisor/shared/tick.h"

#include <zephyr/kernel.h>

#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

#include "supervisor/shared/filesystem.h"

// Displays that refresh by themselves (the display stack).
void displayio_background();

namespace {

int tick_enable_count;
background_callback_t tick_callback;
volatile uint64_t last_finished_tick;

}  // namespace

void supervisor_enable_tick() {
    unsigned int key = irq_lock();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count++;
    irq_unlock(key);
}

void supervisor_disable_tick() {
    unsigned int key = irq_lock();
    if (tick_enable_count > 0) {
        tick_enable_count--;
        if (tick_enable_count == 0) {
            port_disable_tick();
        }
    }
    irq_unlock(key);
}

void supervisor_background_tick(void *unused) {
    // The port's start, tick and finish hooks: none on this board.
    displayio_background();
    filesystem_background();
    last_finished_tick = port_get_raw_ticks(nullptr);
}

void supervisor_tick() {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

uint64_t supervisor_last_finished_tick() { return last_finished_tick; }

uint64_t supervisor_ticks_ms64() { return port_get_raw_ticks(nullptr) * 1000 / 1024; }

uint32_t supervisor_ticks_ms32() { return static_cast<uint32_t>(supervisor_ticks_ms64()); }

namespace {

uint64_t now_subticks() {
    uint8_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    return ticks * 32 + sub;
}

bool exception_pending() { return VT_STATE_THREAD(vt_pending_exception) != VT_OBJ_NULL; }

}  // namespace

void vt_hal_delay_ms(vt_uint_t ms) {
    uint64_t end = now_subticks() + static_cast<uint64_t>(ms) * 32768 / 1000;
    while (!exception_pending()) {
        uint64_t now = now_subticks();
        if (now >= end) {
            break;
        }
        background_callback_run_all();
        if (exception_pending()) {
            break;
        }
        // The last part of a tick too is slept, to the tick's end, not spun away.
        uint64_t later = now_subticks();
        if (end > later) {
            port_interrupt_after_ticks(static_cast<uint32_t>((end - later + 31) / 32));
            port_idle_until_interrupt();
        }
    }
}
