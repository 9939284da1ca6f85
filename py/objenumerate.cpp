// enumerate: (index, item) pairs over an iterable.
#include "py/runtime.h"

struct vt_obj_enumerate_t {
    vt_obj_base_t base;
    vt_obj_t iter;
    long long cur;  // wide so that counting on from the largest machine int stays exact
};

// The iterator is fetched before the enumerate object is allocated, so an argument that cannot be
// iterated raises before that allocation is made.
static vt_obj_t enumerate_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    static const vt_arg_t allowed_args[] = {
        {VT_QSTR_iterable, VT_ARG_REQUIRED | VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_start, VT_ARG_INT, {.u_int = 0}},
    };
    vt_arg_val_t vals[2];
    vt_arg_parse_all_kw_array(n_args, n_kw, args, VT_ARRAY_SIZE(allowed_args), allowed_args, vals);
    vt_obj_t iter = vt_getiter(vals[0].u_obj, nullptr);
    vt_obj_enumerate_t *o = vt_obj_malloc(vt_obj_enumerate_t, type);
    o->iter = iter;
    o->cur = vals[1].u_int;
    return VT_OBJ_FROM_PTR(o);
}

static vt_obj_t enumerate_iternext(vt_obj_t self_in) {
    vt_obj_enumerate_t *self = VT_OBJ_TO_PTR<vt_obj_enumerate_t>(self_in);
    vt_obj_t next = vt_iternext(self->iter);
    // Exhaustion is passed on without touching cur, so the count moves on just for items that were
    // really delivered.
    if (next == VT_OBJ_NULL) {
        return VT_OBJ_NULL;
    }
    // The post-increment hands out the current count and then steps it: with start=5 the first
    // pair is (5, item) and the next (6, item).
    vt_obj_t items[2] = {vt_obj_new_int_from_ll(self->cur++), next};
    return vt_obj_new_tuple(2, items);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_enumerate, VT_QSTR_enumerate, VT_TYPE_FLAG_ITER_NEXT,
    make_new, enumerate_make_new,
    iter, enumerate_iternext);
