// digitalio.Pull: the enumeration (UP, DOWN), singletons compared by identity.
#pragma once

#include "py/obj.h"

struct digitalio_pull_obj_t {
    vt_obj_base_t base;
};

extern const vt_obj_type_t digitalio_pull_type;
extern const digitalio_pull_obj_t pull_UP_obj;
extern const digitalio_pull_obj_t pull_DOWN_obj;
