// The saved word and the processor reset of the virtual board.
//
// The board keeps no word across a reset. The host's reset restarts the firmware's
// life cycle in the same process (a warm reset), so there the word is a static
// that survives it, as retained memory would.
#include <zephyr/sys/reboot.h>

#include <cstdint>

#include "supervisor/shared/safe_mode.h"

namespace {
uint32_t saved_word;
}  // namespace

uint32_t port_get_saved_word() { return saved_word; }

void port_set_saved_word(uint32_t value) { saved_word = value; }

bool port_boot_button_pressed() { return false; }

void reset_cpu() { sys_reboot(SYS_REBOOT_WARM); }
