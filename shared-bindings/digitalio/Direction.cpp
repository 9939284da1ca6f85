// digitalio.Direction members.
#include "shared-bindings/digitalio/Direction.h"

#include "shared-bindings/util.h"

// Provides the two direction constants as singletons. Both hold nothing but their type, so only
// their addresses tell them apart, and code must compare pointers and never copy them.
const digitalio_direction_obj_t direction_INPUT_obj = {{&digitalio_direction_type}};
const digitalio_direction_obj_t direction_OUTPUT_obj = {{&digitalio_direction_type}};

namespace {
void direction_print(const vt_print_t *print, vt_obj_t self, vt_print_kind_t kind) {
    enum_singleton_print(print, self, VT_QSTR_digitalio);
}

// Makes the singletons reachable as Direction.INPUT and Direction.OUTPUT.
const vt_rom_map_elem_t direction_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_INPUT), VT_ROM_PTR(&direction_INPUT_obj)},
    {VT_ROM_QSTR(VT_QSTR_OUTPUT), VT_ROM_PTR(&direction_OUTPUT_obj)},
};
VT_DEFINE_CONST_DICT(direction_locals, direction_locals_table);
}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, VT_QSTR_Direction, VT_TYPE_FLAG_NONE,
    print, direction_print,
    locals_dict, VT_DICT_PTR(&direction_locals));
