// digitalio.DriveMode members.
#include "shared-bindings/digitalio/DriveMode.h"

#include "shared-bindings/util.h"

// Defines the two drive mode values as constant objects that hold only a type pointer, so code
// tells them apart by address, and publishes them as attributes of their type.
const digitalio_drive_mode_obj_t drive_mode_PUSH_PULL_obj = {{&digitalio_drive_mode_type}};
const digitalio_drive_mode_obj_t drive_mode_OPEN_DRAIN_obj = {{&digitalio_drive_mode_type}};

namespace {
// Both objects hold the same data, so the member to print can be found only from the address of
// self.
void drive_mode_print(const vt_print_t *print, vt_obj_t self, vt_print_kind_t kind) {
    enum_singleton_print(print, self, VT_QSTR_digitalio);
}

const vt_rom_map_elem_t drive_mode_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_PUSH_PULL), VT_ROM_PTR(&drive_mode_PUSH_PULL_obj)},
    {VT_ROM_QSTR(VT_QSTR_OPEN_DRAIN), VT_ROM_PTR(&drive_mode_OPEN_DRAIN_obj)},
};
VT_DEFINE_CONST_DICT(drive_mode_locals, drive_mode_locals_table);
}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, VT_QSTR_DriveMode, VT_TYPE_FLAG_NONE,
    print, drive_mode_print,
    locals_dict, VT_DICT_PTR(&drive_mode_locals));
