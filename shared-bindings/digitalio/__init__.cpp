// digitalio: DigitalInOut and its enumerations.
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"
#include "shared-bindings/digitalio/__init__.h"

namespace {
// Builds the constant globals table of the digitalio module and the module object that points at
// it, so the names a program finds there are set at compile time.
const vt_rom_map_elem_t digitalio_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_digitalio)},
    {VT_ROM_QSTR(VT_QSTR_DigitalInOut), VT_ROM_PTR(&digitalio_digitalinout_type)},
    {VT_ROM_QSTR(VT_QSTR_Direction), VT_ROM_PTR(&digitalio_direction_type)},
    {VT_ROM_QSTR(VT_QSTR_DriveMode), VT_ROM_PTR(&digitalio_drive_mode_type)},
    {VT_ROM_QSTR(VT_QSTR_Pull), VT_ROM_PTR(&digitalio_pull_type)},
};
VT_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);
}  // namespace

// The extern declaration in the header gives this object external linkage, while the table it
// points to stays private to this file.
const vt_obj_module_t vt_module_digitalio = {{&vt_type_module}, VT_DICT_PTR(&digitalio_module_globals)};
