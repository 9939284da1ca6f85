// digitalio.DriveMode: the enumeration (PUSH_PULL, OPEN_DRAIN), singletons compared by identity.
#pragma once

#include "py/obj.h"

struct digitalio_drive_mode_obj_t {
    vt_obj_base_t base;
};

extern const vt_obj_type_t digitalio_drive_mode_type;
extern const digitalio_drive_mode_obj_t drive_mode_PUSH_PULL_obj;
extern const digitalio_drive_mode_obj_t drive_mode_OPEN_DRAIN_obj;
