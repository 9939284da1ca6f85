// Library-defined exception types, whose slots are those of the built-in exceptions.
// Their records live here, apart from the modules, which the fuzz builds compile with clang
// (it refuses the type records' initialised flexible arrays).
#include "py/objexcept_derived.h"

void vt_exception_derived_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    VT_OBJ_TYPE_GET_SLOT(&vt_type_BaseException, print)(print, self_in, kind);
}

void vt_exception_derived_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    VT_OBJ_TYPE_GET_SLOT(&vt_type_BaseException, attr)(self_in, attr, dest);
}

VT_DEFINE_DERIVED_EXCEPTION(vt_type_struct_error, VT_QSTR_error, &vt_type_Exception);
VT_DEFINE_DERIVED_EXCEPTION(vt_type_json_decode_error, VT_QSTR_JSONDecodeError, &vt_type_ValueError);
VT_DEFINE_DERIVED_EXCEPTION(vt_type_zlib_error, VT_QSTR_error, &vt_type_ValueError);
