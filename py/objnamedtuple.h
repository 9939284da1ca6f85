// Named tuples: tuples whose type names their fields. The field names are the
// `_fields` tuple (of interned strings) in the type's locals dictionary, so read-only
// types (time.struct_time, os.uname_result) and the types collections.namedtuple
// makes share one set of slots.
#pragma once

#include "py/obj.h"

// The slots every named-tuple type uses.
void vt_namedtuple_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind);
vt_obj_t vt_namedtuple_unary_op(vt_unary_op_t op, vt_obj_t self_in);
vt_obj_t vt_namedtuple_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs);
void vt_namedtuple_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest);
vt_obj_t vt_namedtuple_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value);

// The methods a named-tuple type's locals dictionary holds besides `_fields`.
VT_DECLARE_CONST_FUN_OBJ_1(vt_namedtuple_asdict_obj);
VT_DECLARE_CONST_FUN_OBJ_KW(vt_namedtuple_replace_obj);

// A new instance of a named-tuple type from n items (copied).
vt_obj_t vt_namedtuple_new(const vt_obj_type_t *type, size_t n, const vt_obj_t *items);

// collections.namedtuple(typename, field_names, *, defaults=None, rename=False): a new type. May raise.
VT_DECLARE_CONST_FUN_OBJ_KW(vt_collections_namedtuple_obj);
