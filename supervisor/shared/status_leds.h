// The status LED (one active-low, single-colour LED on P0_12) and the activity LEDs (none).
#pragma once

#include <cstdint>

constexpr uint32_t STATUS_COLOR_UNKNOWN = 0x1000000;

// Claim the LED and show the remembered colour again. Re-entrant calls are ignored.
void status_led_init();
void status_led_deinit();
// Show rgb (24-bit) scaled by the brightness; any colour that is not dark lights the LED.
void new_status_color(uint32_t rgb);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();

void init_rxtx_leds();
void toggle_rx_led();
void toggle_tx_led();

// ---- The port ----
// Claim / release the pin as a push-pull output; drive the LED on or off.
void port_status_led_claim();
void port_status_led_release();
void port_status_led_set(bool lit);
// Host board: whether the LED is lit now, for tests.
bool host_status_led_lit();
