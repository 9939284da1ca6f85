// A native method read through its type: checks that the first argument is of that type.
#include "py/obj.h"
#include "py/runtime.h"

// Guards a native method by comparing the first argument's type with the recorded one, raising
// TypeError on a mismatch and otherwise forwarding the arguments unchanged to the wrapped
// function.
static vt_obj_t checked_fun_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_checked_fun_t *self = VT_OBJ_TO_PTR<vt_obj_checked_fun_t>(self_in);
    // With no arguments there is nothing to test, and the wrapped function decides the outcome.
    if (n_args > 0) {
        const vt_obj_type_t *arg0_type = vt_obj_get_type(args[0]);
        // The type pointers must be identical, so an instance of a subclass is refused too.
        if (arg0_type != self->type) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)VT_QSTR_self,
                                    (qstr)self->type->name, (qstr)arg0_type->name);
        }
    }
    return vt_call_function_n_kw(self->fun, n_args, n_kw, args);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_checked_fun, VT_QSTR_function, VT_TYPE_FLAG_BINDS_INSTANCE,
    call, checked_fun_call,
    unary_op, vt_generic_unary_op);

vt_obj_t vt_obj_new_checked_fun(const vt_obj_type_t *type, vt_obj_t fun) {
    vt_obj_checked_fun_t *o = vt_obj_malloc(vt_obj_checked_fun_t, &vt_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return VT_OBJ_FROM_PTR(o);
}
