// The status LED pin of the virtual board. Active low: lit means the pin is driven low.
//
// The pin layer does not drive P0_12 yet; the level is kept so the board's LED state
// can be read back (host_status_led_lit).
#include "supervisor/shared/status_leds.h"

namespace {
bool claimed;
bool lit;
}  // namespace

void port_status_led_claim() { claimed = true; }
void port_status_led_release() {
    claimed = false;
    lit = false;
}
void port_status_led_set(bool on) { lit = claimed && on; }

bool host_status_led_lit() { return lit; }
