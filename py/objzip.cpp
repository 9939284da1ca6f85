// zip: tuples of the items of several iterables, ending with the shortest.
#include "py/runtime.h"

// Takes an iterator from each argument when built, then on each step draws one item from every
// iterator into a new tuple, until one of them runs out.
struct vt_obj_zip_t {
    vt_obj_base_t base;
    size_t n_iters;
    vt_obj_t iters[];
};

static vt_obj_t zip_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, VT_OBJ_FUN_ARGS_MAX, false));
    vt_obj_zip_t *o = vt_obj_malloc_var(vt_obj_zip_t, iters, vt_obj_t, n_args, type);
    o->n_iters = 0;
    for (size_t i = 0; i < n_args; ++i) {
        o->iters[i] = vt_getiter(args[i], nullptr);
        // Raised only once the slot is filled, so n_iters never covers an unset entry.
        o->n_iters = i + 1;
    }
    return VT_OBJ_FROM_PTR(o);
}

static vt_obj_t zip_iternext(vt_obj_t self_in) {
    vt_obj_zip_t *self = VT_OBJ_TO_PTR<vt_obj_zip_t>(self_in);
    // Without this, zip() with no arguments would give empty tuples for ever.
    if (self->n_iters == 0) {
        return VT_OBJ_NULL;
    }
    vt_obj_t tuple = vt_obj_new_tuple(self->n_iters, nullptr);
    vt_obj_tuple_t *t = VT_OBJ_TO_PTR<vt_obj_tuple_t>(tuple);
    for (size_t i = 0; i < self->n_iters; ++i) {
        vt_obj_t next = vt_iternext(self->iters[i]);
        if (next == VT_OBJ_NULL) {
            // Items already drawn from the iterators before this one are lost with the tuple.
            vt_obj_tuple_del(tuple);
            return VT_OBJ_NULL;
        }
        t->items[i] = next;
    }
    return tuple;
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_zip, VT_QSTR_zip, VT_TYPE_FLAG_ITER_NEXT,
    make_new, zip_make_new,
    iter, zip_iternext);
