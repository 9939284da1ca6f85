// The nameless singleton type of Ellipsis and NotImplemented.
#include "py/obj.h"
#include "py/vtprint.h"

// Prints a singleton by the name stored in it. Ellipsis and NotImplemented share this one type and
// are told apart by their address and that name.
static void singleton_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "%q", VT_OBJ_TO_PTR<vt_obj_singleton_t>(self_in)->name);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_singleton, VT_QSTR_, VT_TYPE_FLAG_NONE,
    print, singleton_print);

const vt_obj_singleton_t vt_const_ellipsis_obj = {{&vt_type_singleton}, VT_QSTR_Ellipsis};
const vt_obj_singleton_t vt_const_notimplemented_obj = {{&vt_type_singleton}, VT_QSTR_NotImplemented};
