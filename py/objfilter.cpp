// filter: the items of an iterable for which a function (or truth, for None) holds.
#include "py/runtime.h"

// Filters an iterable lazily: construction takes an iterator from the second argument and stores
// it with the test, and each step pulls items until one passes. No item is fetched or tested
// before it is asked for.
struct vt_obj_filter_t {
    vt_obj_base_t base;
    vt_obj_t fun;
    vt_obj_t iter;
};

static vt_obj_t filter_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(2, 2, false));
    vt_obj_t iter = vt_getiter(args[1], nullptr);
    vt_obj_filter_t *o = vt_obj_malloc(vt_obj_filter_t, type);
    o->fun = args[0];
    o->iter = iter;
    return VT_OBJ_FROM_PTR(o);
}

static vt_obj_t filter_iternext(vt_obj_t self_in) {
    vt_obj_filter_t *self = VT_OBJ_TO_PTR<vt_obj_filter_t>(self_in);
    vt_obj_t call[3] = {self->fun, VT_OBJ_NULL, VT_OBJ_NULL};  // fun, no self, item
    while ((call[2] = vt_iternext(self->iter)) != VT_OBJ_NULL) {
        vt_obj_t val = call[2];
        if (self->fun != vt_const_none) {
            val = vt_call_iter_step(1, call);
            // A null from the call becomes this iterator's own null, so the truth test sees only
            // real objects.
            if (val == VT_OBJ_NULL) {
                return VT_OBJ_NULL;
            }
        }
        if (vt_obj_is_true(val)) {
            // The item itself is returned, not the function's result.
            return call[2];
        }
    }
    return VT_OBJ_NULL;
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_filter, VT_QSTR_filter, VT_TYPE_FLAG_ITER_NEXT,
    make_new, filter_make_new,
    iter, filter_iternext);
