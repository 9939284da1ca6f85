// The supervisor tick (1 ms, only while needed), supervisor time and the main thread's sleep.
#pragma once

#include <cstdint>

#include "py/vtconfig.h"

// Counted start and stop of the 1 ms tick. Safe from any context.
void supervisor_enable_tick();
void supervisor_disable_tick();
// The tick body, in timer context: drive flush countdown, then one queued background tick.
void supervisor_tick();
// The background tick pass (main thread).
void supervisor_background_tick(void *unused);
// Milliseconds since start (the 32-bit form wraps after about 49.7 days).
uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
// Tick of the last finished background tick pass (1/1024 s).
uint64_t supervisor_last_finished_tick();

// Sleep while running background work; ends early when an exception is pending.
void vt_hal_delay_ms(vt_uint_t ms);

// ---- The port (ports/zephyr-fw/supervisor/port_tick.cpp) ----
// Supervisor ticks (1/1024 s) since start; *subticks gets the 1/32768 s remainder (0-31).
uint64_t port_get_raw_ticks(uint8_t *subticks);
// Arm a wake-up n supervisor ticks from now; the earliest armed one wins.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleep until woken or the armed deadline, then disarm.
void port_idle_until_interrupt();
// End the main thread's sleep (sets bit 0 of its event object). Safe from any context.
void port_wake_main_task();
// Start and stop the 1 ms kernel timer that calls supervisor_tick.
void port_enable_tick();
void port_disable_tick();
