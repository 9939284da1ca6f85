// Classes created by Python code: the class record, instances, method
// resolution, super, isinstance/issubclass and __build_class__.
#pragma once

#include <cstddef>

#include "py/obj.h"

// An instance of a user class. subobj[0] exists only when the class has a
// native base other than `object`: the native object, or the placeholder
// (vt_native_base_init_obj) until that object is created.
struct vt_obj_instance_t {
    vt_obj_base_t base;
    vt_map_t members;
    vt_obj_t subobj[];
};
static_assert(sizeof(vt_obj_instance_t) == 16);

struct vt_obj_super_t {
    vt_obj_base_t base;
    vt_obj_t type;
    vt_obj_t obj;
};

// One method-resolution request. slot_offset is the byte offset of a slot-index
// byte in vt_obj_type_t (vt_type_slot_offset), or 0; a native type that has that
// slot answers dest[0] = VT_OBJ_SENTINEL (use the native object's slot).
struct vt_class_lookup_data_t {
    vt_obj_instance_t *obj;  // the instance, or the class itself when is_type
    qstr attr;
    size_t slot_offset;
    vt_obj_t *dest;
    bool is_type;
};

#define VT_TYPE_SLOT_OFFSET(f) offsetof(vt_obj_type_t, slot_index_##f)

// Depth-first, left-to-right search of a class and its bases. May raise.
void vt_obj_class_lookup(vt_class_lookup_data_t *lookup, const vt_obj_type_t *type);

// Allocates an instance; *native_base receives the native base type or null. May raise.
vt_obj_instance_t *vt_obj_new_instance(const vt_obj_type_t *cls, const vt_obj_type_t **native_base);

// The generic slot handlers of every user class.
vt_obj_t vt_obj_instance_make_new(const vt_obj_type_t *self, size_t n_args, size_t n_kw, const vt_obj_t *args);
void vt_obj_instance_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind);
vt_obj_t vt_obj_instance_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args);
vt_obj_t vt_obj_instance_unary_op(vt_unary_op_t op, vt_obj_t self_in);
vt_obj_t vt_obj_instance_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in);
void vt_obj_instance_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest);
vt_obj_t vt_obj_instance_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value);
vt_obj_t vt_obj_instance_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf);
vt_int_t vt_obj_instance_get_buffer(vt_obj_t self_in, vt_buffer_info_t *bufinfo, vt_uint_t flags);
bool vt_obj_instance_is_callable(vt_obj_t self_in);

// Number of native bases (other than `object`) through the whole hierarchy;
// *native_base receives the last one found.
size_t vt_obj_class_count_native_bases(const vt_obj_type_t *type, const vt_obj_type_t **native_base);

// Subclass tests over parents (depth first over tuples of bases).
bool vt_obj_is_subclass_fast(vt_obj_t object, vt_obj_t classinfo);
vt_obj_t vt_obj_is_subclass(vt_obj_t object, vt_obj_t classinfo);  // True/False; raises on bad arguments

// obj itself when its type is native_type, its native object when its type is a
// subclass of native_type, else VT_OBJ_NULL.
vt_obj_t vt_obj_cast_to_native_base(vt_obj_t self_in, vt_obj_t native_type);
// Raises NotImplementedError while native_obj is still the placeholder.
void vt_obj_assert_native_inited(vt_obj_t native_obj);

// The placeholder of a not-yet-created native object; also the native base's
// __init__ as reached through super().__init__(...).
extern const vt_obj_base_t vt_native_base_init_obj;

// Python-visible functions (the builtins table refers to these).
VT_DECLARE_CONST_FUN_OBJ_2(vt_builtin_isinstance_obj);
VT_DECLARE_CONST_FUN_OBJ_2(vt_builtin_issubclass_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_builtin___build_class___obj);
