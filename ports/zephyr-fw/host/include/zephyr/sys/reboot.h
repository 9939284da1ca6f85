// Rebooting the virtual board.
//
// On the host a reboot runs the handler set with host_set_reboot_handler (the
// host program restarts its run there); without one the process exits with
// status 0. Either way sys_reboot does not return.
#pragma once

extern "C" {

enum {
    SYS_REBOOT_WARM = 0,
    SYS_REBOOT_COLD = 1,
};

[[noreturn]] void sys_reboot(int type);

// Host board only. The handler must not return.
typedef void (*host_reboot_handler_t)(int type);
void host_set_reboot_handler(host_reboot_handler_t handler);

}  // extern "C"
