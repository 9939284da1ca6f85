// Reboot and the unique id of the virtual board.
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/sys/reboot.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Keeps one process-wide reboot handler for sys_reboot to run, ends the process where no handler
// takes over, and hands out a constant 16-byte device id, cut to the caller's length.
host_reboot_handler_t reboot_handler;
constexpr uint8_t device_id[16] = {'R', 'W', '6', '1', '2', '-', 'V', 'B', 'O', 'A', 'R', 'D', 0x00, 0x00, 0x00, 0x01};
}  // namespace

void host_set_reboot_handler(host_reboot_handler_t handler) { reboot_handler = handler; }

void sys_reboot(int type) {
    if (reboot_handler) {
        reboot_handler(type);
    }
    // Also reached if the handler returns, which keeps the noreturn promise.
    std::fflush(nullptr);
    std::exit(0);
}

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    size_t n = length < sizeof(device_id) ? length : sizeof(device_id);
    std::memcpy(buffer, device_id, n);
    return static_cast<ssize_t>(n);
}
