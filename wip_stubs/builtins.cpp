// Weak stand-ins for what the builtins table names from other areas: __import__
// (modules), isinstance/issubclass and super (classes), and the console's line input.
#include "py/obj.h"
#include "py/runtime.h"

static vt_obj_t stub_import(size_t n_args, const vt_obj_t *args) {
    vt_raise_msg_varg(&vt_type_ImportError, VT_ERROR_TEXT("no module named '%q'"), vt_obj_str_get_qstr(args[0]));
}
extern const vt_obj_fun_builtin_var_t vt_builtin___import___obj;
__attribute__((weak)) extern const vt_obj_fun_builtin_var_t vt_builtin___import___obj = {
    {&vt_type_fun_builtin_var}, VT_OBJ_FUN_MAKE_SIG(1, 5, false), {.var = stub_import}};

// Native types only: a type, or a tuple of types, against the type's parent chain.
static bool stub_is_subclass(vt_obj_t object, vt_obj_t classinfo) {
    if (vt_obj_is_exact_type(classinfo, &vt_type_tuple)) {
        size_t len;
        vt_obj_t *items;
        vt_obj_tuple_get(classinfo, &len, &items);
        for (size_t i = 0; i < len; ++i) {
            if (stub_is_subclass(object, items[i])) {
                return true;
            }
        }
        return false;
    }
    if (!vt_obj_is_type(classinfo, &vt_type_type)) {
        vt_raise_TypeError(VT_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    return vt_obj_is_subclass_fast(object, classinfo);
}

static vt_obj_t stub_isinstance(vt_obj_t object, vt_obj_t classinfo) {
    return vt_obj_new_bool(stub_is_subclass(VT_OBJ_FROM_PTR(vt_obj_get_type(object)), classinfo));
}
extern const vt_obj_fun_builtin_fixed_t vt_builtin_isinstance_obj;
__attribute__((weak)) extern const vt_obj_fun_builtin_fixed_t vt_builtin_isinstance_obj = {{&vt_type_fun_builtin_2},
                                                                                          {._2 = stub_isinstance}};

static vt_obj_t stub_issubclass(vt_obj_t object, vt_obj_t classinfo) {
    if (!vt_obj_is_type(object, &vt_type_type)) {
        vt_raise_TypeError(VT_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return vt_obj_new_bool(stub_is_subclass(object, classinfo));
}
extern const vt_obj_fun_builtin_fixed_t vt_builtin_issubclass_obj;
__attribute__((weak)) extern const vt_obj_fun_builtin_fixed_t vt_builtin_issubclass_obj = {{&vt_type_fun_builtin_2},
                                                                                          {._2 = stub_issubclass}};

__attribute__((weak)) extern const vt_obj_type_t vt_type_super = {{&vt_type_type}, 0, VT_QSTR_super};

// No console input yet: input() sees the end of input.
__attribute__((weak)) bool vt_console_input_line(vstr_t *line) { return false; }
