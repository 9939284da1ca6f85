// staticmethod and classmethod: wrappers that change how a class's function is read.
#include "py/obj.h"
#include "py/runtime.h"

// Builds the wrapper object for both staticmethod and classmethod. One constructor accepts exactly
// one positional argument and stores it as given in fun, without checking that it can be called.
// Both type records share it, so the type passed in as self is what tells the wrappers apart.
static vt_obj_t static_class_method_make_new(const vt_obj_type_t *self, size_t n_args, size_t n_kw,
                                              const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 1, false));
    vt_obj_static_class_method_t *o = vt_obj_malloc(vt_obj_static_class_method_t, self);
    o->fun = args[0];
    return VT_OBJ_FROM_PTR(o);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_staticmethod, VT_QSTR_staticmethod, VT_TYPE_FLAG_NONE,
    make_new, static_class_method_make_new);

VT_DEFINE_CONST_OBJ_TYPE(vt_type_classmethod, VT_QSTR_classmethod, VT_TYPE_FLAG_NONE,
    make_new, static_class_method_make_new);
