// Safe mode: the reasons the board may start without running user code.
#pragma once

#include <cstdint>

enum safe_mode_t : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_FERROWICK = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

// Store the reason for the next start and reset the processor. Does not return.
// Already in safe mode: logs both reasons and idles forever.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);

safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t reason);
// The one-second start-up window; returns the reason the board starts in safe mode.
safe_mode_t wait_for_safe_mode_reset();
// Keep the reason in the saved word for the next reset.
void safe_mode_on_next_reset(safe_mode_t reason);
// The explanation on the console; nothing for SAFE_MODE_NONE.
void print_safe_mode_message(safe_mode_t reason);

// The saved word (0xAD0000AF with the reason in bits 8-15) and the reset (the port).
uint32_t port_get_saved_word();
void port_set_saved_word(uint32_t value);
[[noreturn]] void reset_cpu();
// The boot button: none on this board.
bool port_boot_button_pressed();
