// The GPIO lines of the virtual board as the simulated devices see them: 64
// lines (port 0 lines 0..31 are 0..31, port 1 lines are 32..63).
#pragma once

#include <cstdint>

#include <zephyr/drivers/gpio.h>

constexpr int HOST_GPIO_LINES = 64;

// The level on the line: an output's latch (an open-drain output that is released
// reads as its external drive, else high); an input's external drive, else its
// pull, else low.
int host_gpio_level(int line);
bool host_gpio_is_output(int line);
// What a device outside the chip does to the line: 0 or 1 drives it, -1 releases it.
void host_gpio_drive(int line, int level);
// Every line back to an input without pull and a low latch (external drives stay).
void host_gpio_reset();

// The line as last configured (GPIO_INPUT, GPIO_OUTPUT, pulls, open drain, active low)
// and what a device outside drives on it (-1: nothing).
gpio_flags_t host_gpio_flags(int line);
int host_gpio_external(int line);

// Level changes of a line since start, whatever caused them (the chip, a device, a
// pull). Each change flips the level, so a count and the level before tell the levels
// in between. host_gpio_wait_changes waits until the count differs from `seen`; false
// when timeout_ms passed first.
uint32_t host_gpio_changes(int line);
bool host_gpio_wait_changes(int line, uint32_t seen, int timeout_ms);
