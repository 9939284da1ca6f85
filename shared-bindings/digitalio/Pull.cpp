// digitalio.Pull members.
#include "shared-bindings/digitalio/Pull.h"

#include "shared-bindings/util.h"

// Defines the two pull directions as constant objects with identical contents, which makes the
// address the value, and exposes them through the locals table of their type.
const digitalio_pull_obj_t pull_UP_obj = {{&digitalio_pull_type}};
const digitalio_pull_obj_t pull_DOWN_obj = {{&digitalio_pull_type}};

namespace {
void pull_print(const vt_print_t *print, vt_obj_t self, vt_print_kind_t kind) {
    enum_singleton_print(print, self, VT_QSTR_digitalio);
}

// Holds pointers to the objects above, so a lookup yields the same address that C++ code compares
// with.
const vt_rom_map_elem_t pull_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_UP), VT_ROM_PTR(&pull_UP_obj)},
    {VT_ROM_QSTR(VT_QSTR_DOWN), VT_ROM_PTR(&pull_DOWN_obj)},
};
VT_DEFINE_CONST_DICT(pull_locals, pull_locals_table);
}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, VT_QSTR_Pull, VT_TYPE_FLAG_NONE,
    print, pull_print,
    locals_dict, VT_DICT_PTR(&pull_locals));
