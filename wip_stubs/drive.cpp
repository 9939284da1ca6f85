// Weak stand-ins for what the internal drive needs from areas still being written.
#include <sys/random.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/obj.h"

// The supervisor tick (background work and ticks): the drive only counts on it.
__attribute__((weak)) void supervisor_enable_tick() {}
__attribute__((weak)) void supervisor_disable_tick() {}

// Operating-system entropy and device identity.
extern "C" __attribute__((weak)) int sys_csrand_get(void *dst, size_t len) {
    return getrandom(dst, len, 0) == static_cast<ssize_t>(len) ? 0 : -5;
}
extern "C" __attribute__((weak)) ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    static const uint8_t id[8] = {0x46, 0x52, 0x44, 0x4d, 0x52, 0x57, 0x36, 0x31};
    size_t n = length < sizeof(id) ? length : sizeof(id);
    std::memcpy(buffer, id, n);
    return static_cast<ssize_t>(n);
}

// Auto-reload (safe mode and reload control).
__attribute__((weak)) void autoreload_suspend(uint32_t) {}
__attribute__((weak)) void autoreload_resume(uint32_t) {}
__attribute__((weak)) void autoreload_trigger() {}

// USB device (not started on this build yet) and the run cycle.
__attribute__((weak)) bool usb_connected() { return false; }
__attribute__((weak)) void usb_disconnect() {}
__attribute__((weak)) void vt_hal_delay_ms(vt_uint_t) {}
enum safe_mode_t : uint8_t;
__attribute__((weak)) void safe_mode_on_next_reset(safe_mode_t) {}
[[noreturn]] __attribute__((weak)) void reset_cpu() {
    std::fprintf(stderr, "reset_cpu is not built yet\n");
    std::abort();
}
