// Slots of library-defined exception types: those of the built-in exceptions.
#include "py/objexcept_derived.h"

void vt_exception_derived_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    VT_OBJ_TYPE_GET_SLOT(&vt_type_BaseException, print)(print, self_in, kind);
}

void vt_exception_derived_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    VT_OBJ_TYPE_GET_SLOT(&vt_type_BaseException, attr)(self_in, attr, dest);
}
