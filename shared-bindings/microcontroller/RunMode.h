// microcontroller.RunMode: UF2, NORMAL, SAFE_MODE, BOOTLOADER as singletons.
#pragma once

#include "shared-bindings/microcontroller/__init__.h"

// Declares the run mode objects, which carry no number of their own; mcu_on_next_reset translates
// their addresses to mcu_runmode_t.
struct mcu_runmode_obj_t {
    vt_obj_base_t base;
};

extern const vt_obj_type_t mcu_runmode_type;
extern const mcu_runmode_obj_t mcu_runmode_uf2_obj;
extern const mcu_runmode_obj_t mcu_runmode_normal_obj;
extern const mcu_runmode_obj_t mcu_runmode_safe_mode_obj;
extern const mcu_runmode_obj_t mcu_runmode_bootloader_obj;
