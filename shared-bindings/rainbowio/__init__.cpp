// rainbowio: colorwheel(n) -> 0xRRGGBB.
#include "shared-bindings/rainbowio/__init__.h"

#include <cmath>

#include "py/runtime.h"

namespace {

// Exposes colorwheel to Python: it converts the argument to a float, rejects values with no place
// on the wheel and returns the computed colour as an integer.
vt_obj_t rainbowio_colorwheel(vt_obj_t n) {
    vt_float_t pos = vt_obj_get_float(n);
    // Infinity and NaN can't be reduced to a position within the 256-step period.
    if (!std::isfinite(pos)) {
        vt_raise_ValueError(VT_ERROR_TEXT("colorwheel position must be finite"));
    }
    return vt_obj_new_int_from_uint(shared_module_rainbowio_colorwheel(pos));
}
VT_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

const vt_rom_map_elem_t rainbowio_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_rainbowio)},
    {VT_ROM_QSTR(VT_QSTR_colorwheel), VT_ROM_PTR(&rainbowio_colorwheel_obj)},
};
VT_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_rainbowio = {{&vt_type_module}, VT_DICT_PTR(&rainbowio_module_globals)};
