// digitalio: one GPIO line as input or output.
#pragma once

#include "py/obj.h"

extern const vt_obj_module_t vt_module_digitalio;
