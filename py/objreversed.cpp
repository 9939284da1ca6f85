// reversed: a sequence's items from the last to the first, through subscription,
// or the object's own __reversed__ when it has one.
#include "py/runtime.h"

struct vt_obj_reversed_t {
    vt_obj_base_t base;
    vt_obj_t seq;
    size_t cur;  // items not yet given
};

static vt_obj_t reversed_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 1, false));
    vt_obj_t dest[2];
    vt_load_method_maybe(args[0], VT_QSTR___reversed__, dest);
    if (dest[0] != VT_OBJ_NULL) {
        return vt_call_method_n_kw(0, 0, dest);
    }
    vt_obj_t len = vt_obj_len(args[0]);
    vt_obj_reversed_t *o = vt_obj_malloc(vt_obj_reversed_t, type);
    o->seq = args[0];
    o->cur = VT_OBJ_SMALL_INT_VALUE(len);
    return VT_OBJ_FROM_PTR(o);
}

static vt_obj_t reversed_iternext(vt_obj_t self_in) {
    vt_obj_reversed_t *self = VT_OBJ_TO_PTR<vt_obj_reversed_t>(self_in);
    if (self->cur == 0) {
        return VT_OBJ_NULL;
    }
    --self->cur;
    return vt_subscr_iter_step(self->seq, self->cur);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_reversed, VT_QSTR_reversed, VT_TYPE_FLAG_ITER_NEXT,
    make_new, reversed_make_new,
    iter, reversed_iternext);
