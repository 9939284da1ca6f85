// Run reasons and reload control: stopping the running program so that it starts again.
#pragma once

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

// Reasons auto-reload is held off (a mask).
enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

// Milliseconds between the last file change and the reload.
constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

// Set the run reason, make the reload exception pending and wake the main thread.
// Safe from any context.
void reload_initiate(supervisor_run_reason_t run_reason);

void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
// A file changed (USB drive, web workflow): the first change of a burst starts a reload.
void autoreload_trigger();
// A trigger is pending, nothing suspends it, and the settling time has passed.
bool autoreload_ready();
bool autoreload_pending();
void autoreload_reset();

supervisor_run_reason_t supervisor_get_run_reason();
void supervisor_set_run_reason(supervisor_run_reason_t run_reason);
