// The root type `object`.
#include "py/obj.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Creates plain `object` instances and supplies the `__init__` and `__new__` held in the type's
// locals dictionary. Calling `object` itself takes no arguments and allocates a bare header, while
// `__new__` takes a class first and allocates through vt_obj_new_instance. The `__init__` here
// does nothing and returns None.
static vt_obj_t object_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 0, false));
    vt_obj_base_t *o = vt_obj_malloc(vt_obj_base_t, type);
    return VT_OBJ_FROM_PTR(o);
}

static vt_obj_t object___init__(vt_obj_t self) { return vt_const_none; }
static VT_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// object.__new__(cls, ...): a fresh, uninitialised instance of a user class.
static vt_obj_t object___new__(size_t n_args, const vt_obj_t *args) {
    vt_obj_t cls = args[0];
    // The type test must come first: cls may be read as a vt_obj_type_t only once it is known to
    // be one.
    if (!vt_obj_is_exact_type(cls, &vt_type_type) ||
        !(VT_OBJ_TO_PTR<vt_obj_type_t>(cls)->flags & VT_TYPE_FLAG_USER_CLASS)) {
        vt_raise_TypeError(VT_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    // Only an out-parameter that the call requires; its value is not used.
    const vt_obj_type_t *native_base = nullptr;
    return VT_OBJ_FROM_PTR(vt_obj_new_instance(VT_OBJ_TO_PTR<vt_obj_type_t>(cls), &native_base));
}
static VT_DEFINE_CONST_FUN_OBJ_VAR(object___new___fun_obj, 1, object___new__);
// Static, so nothing is bound as self and the class arrives explicitly as args[0].
static VT_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, &object___new___fun_obj);

static const vt_rom_map_elem_t object_locals_dict_table[] = {
    {VT_ROM_QSTR(VT_QSTR___init__), VT_ROM_PTR(&object___init___obj)},
    {VT_ROM_QSTR(VT_QSTR___new__), VT_ROM_PTR(&object___new___obj)},
};
static VT_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

VT_DEFINE_CONST_OBJ_TYPE(vt_type_object, VT_QSTR_object, VT_TYPE_FLAG_NONE,
    make_new, object_make_new,
    locals_dict, VT_DICT_PTR(&object_locals_dict));
