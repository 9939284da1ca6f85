// digitalio.Direction: the enumeration (INPUT, OUTPUT), singletons compared by identity.
#pragma once

#include "py/obj.h"

struct digitalio_direction_obj_t {
    vt_obj_base_t base;
};

extern const vt_obj_type_t digitalio_direction_type;
extern const digitalio_direction_obj_t direction_INPUT_obj;
extern const digitalio_direction_obj_t direction_OUTPUT_obj;
