// The port's time base, the 1 ms tick timer and the main thread's sleep, on the kernel.
#include <zephyr/kernel.h>

#include "supervisor/shared/tick.h"

namespace {

// Runs in the timer's interrupt context, so supervisor_tick must not block.
void tick_expired(k_timer *) { supervisor_tick(); }

K_TIMER_DEFINE(tick_timer, tick_expired, nullptr);
K_EVENT_DEFINE(main_needed);

// The armed wake-up; "forever" / "never" when none.
k_timeout_t next_timeout = K_FOREVER;
k_timepoint_t next_timepoint = {UINT64_MAX};

}  // namespace

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    int64_t u = k_uptime_ticks();
    // Uptime in 1/32768 s units: dividing by 32 gives the 1/1024 s tick and the remainder is the
    // subtick, so 1.5 s gives 49152, tick 1536, subtick 0.
    uint64_t s = static_cast<uint64_t>(u) * 32768 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>(s % 32);
    }
    return s / 32;
}

void port_enable_tick() { k_timer_start(&tick_timer, K_TICKS(10), K_TICKS(10)); }

void port_disable_tick() { k_timer_stop(&tick_timer); }

void port_interrupt_after_ticks(uint32_t ticks) {
    // 512 ticks put the deadline half a second ahead.
    int64_t deadline = k_uptime_ticks() + static_cast<int64_t>(ticks) * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;
    k_timeout_t timeout = K_TIMEOUT_ABS_TICKS(deadline);
    k_timepoint_t tp = sys_timepoint_calc(timeout);
    unsigned int key = irq_lock();
    // Only an earlier deadline replaces the armed one; the interrupt lock keeps both variables in
    // step.
    if (sys_timepoint_cmp(tp, next_timepoint) < 0) {
        next_timeout = timeout;
        next_timepoint = tp;
    }
    irq_unlock(key);
}

void port_idle_until_interrupt() {
    k_event_wait(&main_needed, 0xffffffff, true, next_timeout);
    unsigned int key = irq_lock();
    // An armed wake-up serves one sleep, whatever ended it; UINT64_MAX lets the next finite
    // deadline win.
    next_timeout = K_FOREVER;
    next_timepoint = {UINT64_MAX};
    irq_unlock(key);
}

void port_wake_main_task() { k_event_set(&main_needed, 1); }
