// microcontroller.Pin: printing by board name and the pin argument checks.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

namespace {

// The first key in map whose value is obj, or 0.
qstr key_of(const vt_map_t &map, vt_obj_t obj) {
    // The scan covers all allocated slots, so unfilled ones must be skipped before their value is
    // compared. Values are compared by identity, which works because there is one static object
    // per pin.
    for (size_t i = 0; i < map.alloc; i++) {
        if (vt_map_slot_is_filled(&map, i) && map.table[i].value == obj) {
            return VT_OBJ_QSTR_VALUE(map.table[i].key);
        }
    }
    return 0;
}

void mcu_pin_print(const vt_print_t *print, vt_obj_t self, vt_print_kind_t kind) {
    qstr package, module, name;
    mcu_pin_name(VT_OBJ_TO_PTR<const mcu_pin_obj_t>(self), &package, &module, &name);
    // A package of 0 marks a board name, printed in two parts; a chip name is printed in three,
    // such as microcontroller.pin.P0_00.
    if (package == 0) {
        vt_printf(print, "%q.%q", module, name);
    } else {
        vt_printf(print, "%q.%q.%q", package, module, name);
    }
}

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, VT_QSTR_Pin, VT_TYPE_FLAG_NONE,
    print, mcu_pin_print);

void mcu_pin_name(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name) {
    vt_obj_t obj = VT_OBJ_FROM_PTR(pin);
    *name = key_of(board_module_globals.map, obj);
    // key_of gives 0 for a pin the board does not name, and only then is the chip's own table
    // searched.
    if (*name != 0) {
        *package = 0;
        *module = VT_QSTR_board;
        return;
    }
    *package = VT_QSTR_microcontroller;
    *module = VT_QSTR_pin;
    *name = key_of(mcu_pin_globals.map, obj);
}

const mcu_pin_obj_t *validate_obj_is_pin(vt_obj_t obj, qstr arg_name) {
    // The cast itself checks nothing; it relies on vt_arg_validate_type raising for an object of
    // another type.
    return VT_OBJ_TO_PTR<const mcu_pin_obj_t>(vt_arg_validate_type(obj, &mcu_pin_type, arg_name));
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // The order matters: null and None are ruled out first, so the port hook is not called with
    // either.
    if (pin != nullptr && VT_OBJ_FROM_PTR(pin) != vt_const_none && !common_hal_mcu_pin_is_free(pin)) {
        qstr package, module, name;
        mcu_pin_name(pin, &package, &module, &name);
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q in use"), name);
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(vt_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(vt_obj_t obj, qstr arg_name) {
    // None has to be caught here, because the type check in validate_obj_is_pin would reject it.
    if (obj == vt_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}
