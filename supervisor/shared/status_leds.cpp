// The status LED: remembered colour and brightness, written to the single LED.
#include "supervisor/shared/status_leds.h"

namespace {

// Scales the requested colour by the brightness and lights the LED when any channel stays above
// zero. The colour is remembered even while the pin is unclaimed. status_led_init then shows it
// once it holds the pin.
uint32_t current_status_color = STATUS_COLOR_UNKNOWN;
uint8_t rgb_status_brightness = 255;
bool status_led_init_in_progress;
bool status_led_claimed;

void write_color(uint32_t rgb) {
    // Integer division can round a dim colour down to dark: 0x010101 at brightness 128 gives 1 *
    // 128 / 255 = 0 in each channel, so the LED goes off.
    uint32_t r = ((rgb >> 16) & 0xff) * rgb_status_brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xff) * rgb_status_brightness / 255;
    uint32_t b = (rgb & 0xff) * rgb_status_brightness / 255;
    current_status_color = rgb;
    if (status_led_claimed) {
        port_status_led_set((r | g | b) != 0);
    }
}

}  // namespace

void status_led_init() {
    if (status_led_init_in_progress || status_led_claimed) {
        return;
    }
    status_led_init_in_progress = true;
    port_status_led_claim();
    status_led_claimed = true;
    uint32_t rgb = current_status_color == STATUS_COLOR_UNKNOWN ? 0 : current_status_color;
    current_status_color = STATUS_COLOR_UNKNOWN;
    write_color(rgb);
    status_led_init_in_progress = false;
}

void status_led_deinit() {
    if (status_led_claimed) {
        port_status_led_release();
        status_led_claimed = false;
    }
}

void new_status_color(uint32_t rgb) {
    if (rgb != current_status_color) {
        write_color(rgb);
    }
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
    uint32_t rgb = current_status_color;
    current_status_color = STATUS_COLOR_UNKNOWN;
    // With no colour remembered there is nothing to redraw; the new level applies from the next
    // write.
    if (rgb != STATUS_COLOR_UNKNOWN) {
        write_color(rgb);
    }
}

uint8_t get_status_brightness() { return rgb_status_brightness; }

// No activity LEDs on this board.
void init_rxtx_leds() {}
void toggle_rx_led() {}
void toggle_tx_led() {}
