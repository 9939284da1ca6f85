// rainbowio: colours around the colour wheel.
#pragma once

#include <cstdint>

#include "py/obj.h"

// 0xRRGGBB at position pos of the wheel (period 256): red at 0, green at 85, blue at 170.
uint32_t shared_module_rainbowio_colorwheel(float pos);

extern const vt_obj_module_t vt_module_rainbowio;
