// Exception types that library modules define (struct.error, json.JSONDecodeError):
// their records forward printing and attributes to the built-in exceptions' slots.
#pragma once

#include "py/obj.h"

void vt_exception_derived_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind);
void vt_exception_derived_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest);

// The exception types of library modules. zlib.error is a ValueError here (CPython's
// derives from Exception directly), so that corrupt input is also caught as the
// ValueError it is.
extern const vt_obj_type_t vt_type_struct_error;       // struct.error(Exception)
extern const vt_obj_type_t vt_type_json_decode_error;  // json.JSONDecodeError(ValueError)
extern const vt_obj_type_t vt_type_zlib_error;         // zlib.error(ValueError)

// A read-only exception type named qname whose base is base_type.
#define VT_DEFINE_DERIVED_EXCEPTION(type_name, qname, base_type)                                            \
    VT_DEFINE_CONST_OBJ_TYPE(type_name, qname, VT_TYPE_FLAG_NONE, make_new, vt_obj_exception_make_new, print, \
                             vt_exception_derived_print, attr, vt_exception_derived_attr, parent,             \
                             static_cast<const void *>(base_type))
