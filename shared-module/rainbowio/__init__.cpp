// Each third of the wheel fades one primary out while the next fades in.
#include "shared-bindings/rainbowio/__init__.h"

#include <cmath>

uint32_t shared_module_rainbowio_colorwheel(float pos) {
    pos -= 256.0f * std::floor(pos / 256.0f);
    int falling_shift, rising_shift;
    if (pos < 85) {
        falling_shift = 16;  // red to green
        rising_shift = 8;
    } else if (pos < 170) {
        pos -= 85;
        falling_shift = 8;  // green to blue
        rising_shift = 0;
    } else {
        pos -= 170;
        falling_shift = 0;  // blue to red
        rising_shift = 16;
    }
    int p = static_cast<int>(pos * 3);
    if (p > 255) {
        p = 255;
    }
    return (static_cast<uint32_t>(255 - p) << falling_shift) | (static_cast<uint32_t>(p) << rising_shift);
}
