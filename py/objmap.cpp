// map: a function applied to the items of one or more iterables in step.
#include "py/runtime.h"

struct vt_obj_map_t {
    vt_obj_base_t base;
    size_t n_iters;
    vt_obj_t fun;
    vt_obj_t iters[];
};

static vt_obj_t map_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(2, VT_OBJ_FUN_ARGS_MAX, false));
    vt_obj_map_t *o = vt_obj_malloc_var(vt_obj_map_t, iters, vt_obj_t, n_args - 1, type);
    o->n_iters = 0;
    o->fun = args[0];
    for (size_t i = 1; i < n_args; ++i) {
        o->iters[i - 1] = vt_getiter(args[i], nullptr);
        o->n_iters = i;
    }
    return VT_OBJ_FROM_PTR(o);
}

static vt_obj_t map_iternext(vt_obj_t self_in) {
    vt_obj_map_t *self = VT_OBJ_TO_PTR<vt_obj_map_t>(self_in);
    // A few arguments go on the C stack (scanned by the collector); more on the heap.
    vt_obj_t small[4] = {};
    vt_obj_t *nextses = self->n_iters <= VT_ARRAY_SIZE(small) ? small : m_new(vt_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; ++i) {
        vt_obj_t next = vt_iternext(self->iters[i]);
        if (next == VT_OBJ_NULL) {
            if (nextses != small) {
                m_del(vt_obj_t, nextses, self->n_iters);
            }
            return VT_OBJ_NULL;
        }
        nextses[i] = next;
    }
    vt_obj_t ret = vt_call_function_n_kw(self->fun, self->n_iters, 0, nextses);
    if (nextses != small) {
        m_del(vt_obj_t, nextses, self->n_iters);
    }
    return ret;
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_map, VT_QSTR_map, VT_TYPE_FLAG_ITER_NEXT,
    make_new, map_make_new,
    iter, map_iternext);
