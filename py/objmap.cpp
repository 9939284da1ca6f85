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
    // The call in method form (fun, no self, arguments): a few words on the C stack
    // (scanned by the collector), more on the heap.
    vt_obj_t small[6] = {};
    size_t n_words = self->n_iters + 2;
    vt_obj_t *call = n_words <= VT_ARRAY_SIZE(small) ? small : m_new(vt_obj_t, n_words);
    call[0] = self->fun;
    call[1] = VT_OBJ_NULL;
    vt_obj_t ret = VT_OBJ_NULL;
    size_t i = 0;
    for (; i < self->n_iters; ++i) {
        call[i + 2] = vt_iternext(self->iters[i]);
        if (call[i + 2] == VT_OBJ_NULL) {
            break;
        }
    }
    if (i == self->n_iters) {
        ret = vt_call_iter_step(self->n_iters, call);
    }
    if (call != small) {
        m_del(vt_obj_t, call, n_words);
    }
    return ret;
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_map, VT_QSTR_map, VT_TYPE_FLAG_ITER_NEXT,
    make_new, map_make_new,
    iter, map_iternext);
