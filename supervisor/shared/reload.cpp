// Reload machinery and the auto-reload state; all of it outlives program runs.
#include "supervisor/shared/reload.h"

#include "py/runtime.h"
#include "supervisor/shared/tick.h"

namespace {

supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;
bool autoreload_enabled;
volatile uint32_t autoreload_suspended;
volatile uint32_t last_autoreload_trigger;  // 0: none pending

}  // namespace

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    vt_obj_t exc = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_reload_exception));
    vt_obj_exception_clear_traceback(exc);
    VT_STATE_THREAD(vt_pending_exception) = exc;
    port_wake_main_task();
}

void autoreload_enable() {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable() { autoreload_enabled = false; }

bool autoreload_is_enabled() { return autoreload_enabled; }

void autoreload_suspend(uint32_t suspend_reason) { autoreload_suspended = autoreload_suspended | suspend_reason; }

void autoreload_resume(uint32_t suspend_reason) { autoreload_suspended = autoreload_suspended & ~suspend_reason; }

void autoreload_trigger() {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t previous = last_autoreload_trigger;
    uint32_t now = supervisor_ticks_ms32();
    last_autoreload_trigger = now == 0 ? 1 : now;
    // Later changes of a burst only move the settling time forward.
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready() {
    uint32_t last = last_autoreload_trigger;
    if (last == 0 || autoreload_suspended != 0) {
        return false;
    }
    // Signed difference: wraps of the millisecond counter cancel out, and a trigger
    // stored as 1 at time 0 (0 means none) reads as "just now", not as long ago.
    int32_t diff = static_cast<int32_t>(supervisor_ticks_ms32() - last);
    return diff > static_cast<int32_t>(AUTORELOAD_DELAY_MS);
}

bool autoreload_pending() { return last_autoreload_trigger != 0; }

void autoreload_reset() { last_autoreload_trigger = 0; }

supervisor_run_reason_t supervisor_get_run_reason() { return _run_reason; }

void supervisor_set_run_reason(supervisor_run_reason_t run_reason) { _run_reason = run_reason; }
