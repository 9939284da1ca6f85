// Safe mode: the reason user code is not run, the start-up window and the messages.
#include "supervisor/shared/safe_mode.h"

#include <zephyr/kernel.h>

#include <cstdio>

#include "py/vtprint.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

namespace {

// Carries a reason across a reset in the port's saved word and turns it into the state of the next
// run. reset_into_safe_mode stores the reason and resets; at the next start
// wait_for_safe_mode_reset takes it out of the word, or opens a one-second window in which a
// further reset or the boot button selects safe mode. The current reason lives in _safe_mode,
// which also decides whether a new failure may reset the board again. print_safe_mode_message
// explains a reason on the console.
safe_mode_t _safe_mode = SAFE_MODE_NONE;

// The outer two bytes mark the word as ours and bits 8-15 hold the reason: SAFE_MODE_USER, 17 or
// 0x11, is stored as 0xAD0011AF.
constexpr uint32_t SAVED_WORD_MARK = 0xAD0000AF;

// Needs both mark bytes and a reason other than zero, so a word of unrelated content or an already
// consumed one counts as no reason. On false the output is left unset. The number is not checked
// against the enum; an unknown one gets no explanation text later.
bool saved_word_reason(uint32_t w, safe_mode_t *reason) {
    if ((w & 0xFF0000FF) != SAVED_WORD_MARK || ((w >> 8) & 0xFF) == 0) {
        return false;
    }
    *reason = static_cast<safe_mode_t>((w >> 8) & 0xFF);
    return true;
}

// The explanation of a reason; null for none.
const compressed_string_t *explanation(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            return VT_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
        case SAFE_MODE_FLASH_WRITE_FAIL:
            return VT_ERROR_TEXT("Failed to write internal flash.");
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
            return VT_ERROR_TEXT("Heap allocation when VM not running.");
        case SAFE_MODE_HARD_FAULT:
            return VT_ERROR_TEXT("Hard fault: memory access or instruction error.");
        case SAFE_MODE_INTERRUPT_ERROR:
            return VT_ERROR_TEXT("Interrupt error.");
        case SAFE_MODE_MANUAL:
        case SAFE_MODE_SAFEMODE_PY_ERROR:
            return VT_ERROR_TEXT("Unknown reason.");
        case SAFE_MODE_NLR_JUMP_FAIL:
            return VT_ERROR_TEXT("NLR jump failed. Likely memory corruption.");
        case SAFE_MODE_NO_FERROWICK:
            return VT_ERROR_TEXT("FERROWICK drive could not be found or created.");
        case SAFE_MODE_NO_HEAP:
            return VT_ERROR_TEXT("Unable to allocate to the heap.");
        case SAFE_MODE_PROGRAMMATIC:
            return VT_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        case SAFE_MODE_SDK_FATAL_ERROR:
            return VT_ERROR_TEXT("Third-party firmware fatal error.");
        case SAFE_MODE_STACK_OVERFLOW:
            return VT_ERROR_TEXT("Stack overflow. Increase stack size.");
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            return VT_ERROR_TEXT("Boot device must be first (interface #0).");
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            return VT_ERROR_TEXT("USB devices need more endpoints than are available.");
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            return VT_ERROR_TEXT("USB devices specify too many interface names.");
        case SAFE_MODE_USER:
            return VT_ERROR_TEXT("You pressed the reset button during boot.");
        case SAFE_MODE_WATCHDOG:
            return VT_ERROR_TEXT("Internal watchdog timer expired.");
        default:
            return nullptr;
    }
}

// Selects the reasons whose message speaks of a core crash and asks for an issue report; the
// others print only their explanation.
bool is_crash(safe_mode_t reason) {
    switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL:
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
        case SAFE_MODE_HARD_FAULT:
        case SAFE_MODE_INTERRUPT_ERROR:
        case SAFE_MODE_MANUAL:
        case SAFE_MODE_NLR_JUMP_FAIL:
        case SAFE_MODE_NO_HEAP:
        case SAFE_MODE_SAFEMODE_PY_ERROR:
        case SAFE_MODE_SDK_FATAL_ERROR:
            return true;
        default:
            return false;
    }
}

}  // namespace

safe_mode_t get_safe_mode() { return _safe_mode; }

void set_safe_mode(safe_mode_t reason) { _safe_mode = reason; }

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAVED_WORD_MARK | (static_cast<uint32_t>(reason) << 8));
}

safe_mode_t wait_for_safe_mode_reset() {
    uint32_t w = port_get_saved_word();
    safe_mode_t reason;
    if (saved_word_reason(w, &reason)) {
        // Clears the reason but keeps the mark, 0xAD0011AF becoming 0xAD0000AF, so that the
        // following reset does not enter safe mode again for the same reason.
        port_set_saved_word(w & ~0x0000FF00u);
        _safe_mode = reason;
        return reason;
    }
    _safe_mode = SAFE_MODE_NONE;
    // The reset reason is always "unknown" on this board, so the window always opens.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    uint64_t start = supervisor_ticks_ms64();
    bool pressed = false;
    status_led_init();
    // The elapsed time is measured afresh on each pass, so the window lasts about a second however
    // long the LED update and the sleep take.
    for (uint64_t t = 0; t < 1000; t = supervisor_ticks_ms64() - start) {
        // Yellow for the first 125 ms of every 250 ms.
        new_status_color(t % 250 < 125 ? 0x303000 : 0x000000);
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        // Gives other threads time to run between two looks at the button.
        k_sleep(K_MSEC(5));
    }
    new_status_color(0x000000);
    status_led_deinit();
    if (pressed) {
        return SAFE_MODE_USER;
    }
    // Puts the old word back and so closes the window: from here on a reset starts normally.
    // Without this line any later reset would be taken for a request for safe mode.
    port_set_saved_word(w);
    return SAFE_MODE_NONE;
}

void reset_into_safe_mode(safe_mode_t reason) {
    // A second failure while already in safe mode would reset again and again, so the board stops
    // here instead. NONE and BROWNOUT, 0 and 1, lie below the comparison: if either the current or
    // the new reason is one of them, the reset goes ahead.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", static_cast<int>(reason));
        printk("Current safe mode: %d\n", static_cast<int>(_safe_mode));
        for (;;) {
            // The loop sends the thread back to sleep should something wake it, since this
            // function must not return.
            k_sleep(K_FOREVER);
        }
    }
    // Must come before the reset, as the saved word is what brings the reason to the next start.
    safe_mode_on_next_reset(reason);
#if VT_HOST_BOARD
    // The virtual board restarts its life cycle in the same process; say why.
    std::fprintf(stderr, "Ferrowick: reset into safe mode, reason %d\n", static_cast<int>(reason));
#endif
    reset_cpu();
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    const vt_print_t *out = &vt_plat_print;
    vt_cprintf(out, VT_ERROR_TEXT("\nYou are in safe mode because:\n"));
    const compressed_string_t *text = explanation(reason);
    if (is_crash(reason)) {
        vt_cprintf(out, VT_ERROR_TEXT("Ferrowick core code crashed hard. Whoops!\n"));
        // A reason without a text still gets the general lines around it.
        if (text != nullptr) {
            vt_cprintf(out, text);
        }
        vt_cprintf(out, VT_ERROR_TEXT("\nPlease file an issue with your program at "
                                      "https://github.com/ferrowick/ferrowick/issues."));
    } else if (text != nullptr) {
        vt_cprintf(out, text);
    }
    vt_cprintf(out, VT_ERROR_TEXT("\nPress reset to exit safe mode.\n"));
}
