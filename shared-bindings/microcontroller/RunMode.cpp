// microcontroller.RunMode members.
#include "shared-bindings/microcontroller/RunMode.h"

#include "shared-bindings/util.h"

// Defines the run modes as constant objects with equal contents, told apart by address alone, and
// publishes them under upper-case names on the RunMode type.
const mcu_runmode_obj_t mcu_runmode_uf2_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_normal_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_safe_mode_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_bootloader_obj = {{&mcu_runmode_type}};

namespace {
void runmode_print(const vt_print_t *print, vt_obj_t self, vt_print_kind_t kind) {
    enum_singleton_print(print, self, VT_QSTR_microcontroller);
}

// mcu_on_next_reset compares its argument with these same objects and maps each to an
// mcu_runmode_t value, so a new mode must be added in both places.
const vt_rom_map_elem_t runmode_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_UF2), VT_ROM_PTR(&mcu_runmode_uf2_obj)},
    {VT_ROM_QSTR(VT_QSTR_NORMAL), VT_ROM_PTR(&mcu_runmode_normal_obj)},
    {VT_ROM_QSTR(VT_QSTR_SAFE_MODE), VT_ROM_PTR(&mcu_runmode_safe_mode_obj)},
    {VT_ROM_QSTR(VT_QSTR_BOOTLOADER), VT_ROM_PTR(&mcu_runmode_bootloader_obj)},
};
VT_DEFINE_CONST_DICT(runmode_locals, runmode_locals_table);
}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, VT_QSTR_RunMode, VT_TYPE_FLAG_NONE,
    print, runmode_print,
    locals_dict, VT_DICT_PTR(&runmode_locals));
