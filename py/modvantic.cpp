// The vantic module: const() is the identity at run time (the compiler folds it).
#include "py/objmodule.h"

namespace {
const vt_rom_map_elem_t vantic_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_vantic)},
    {VT_ROM_QSTR(VT_QSTR_const), VT_ROM_PTR(&vt_identity_obj)},
};
VT_DEFINE_CONST_DICT(vantic_globals, vantic_globals_table);
}  // namespace

const vt_obj_module_t vt_module_vantic = {{&vt_type_module}, VT_DICT_PTR(&vantic_globals)};
