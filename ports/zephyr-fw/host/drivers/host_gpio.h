// The GPIO lines of the virtual board as the simulated devices see them: 64
// lines (port 0 lines 0..31 are 0..31, port 1 lines are 32..63).
#pragma once

#include <cstdint>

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
