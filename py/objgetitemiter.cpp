// Iterators built in the caller's four-word buffer: the polymorphic iterator
// ({type, iternext, state...}, shared by the sequence types), iteration by
// subscription, and the index iterator over __getitem__.
#include "py/obj.h"
#include "py/runtime.h"

// Every polymorphic iterator starts with these two fields.
struct vt_obj_polymorph_iter_head_t {
    vt_obj_base_t base;
    vt_iternext_fun_t iternext;
};

static vt_obj_t polymorph_iternext(vt_obj_t self_in) {
    return VT_OBJ_TO_PTR<vt_obj_polymorph_iter_head_t>(self_in)->iternext(self_in);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_polymorph_iter, VT_QSTR_iterator, VT_TYPE_FLAG_ITER_NEXT,
    iter, polymorph_iternext);

// ---- Iteration by subscription ----

struct subscript_iter_t {
    vt_obj_base_t base;
    vt_iternext_fun_t iternext;
    vt_obj_t obj;
    size_t cur;
};
static_assert(sizeof(subscript_iter_t) <= sizeof(vt_obj_iter_buf_t));

static vt_obj_t subscript_iternext(vt_obj_t self_in) {
    subscript_iter_t *self = VT_OBJ_TO_PTR<subscript_iter_t>(self_in);
    // The length is read again each step: a shrinking container ends the loop early.
    vt_obj_t len = vt_obj_len_maybe(self->obj);
    if (len == VT_OBJ_NULL || self->cur >= static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(len))) {
        return VT_OBJ_NULL;
    }
    vt_obj_t item = vt_subscr_iter_step(self->obj, self->cur);
    self->cur += 1;
    return item;
}

vt_obj_t vt_obj_generic_subscript_getiter(vt_obj_t obj, vt_obj_iter_buf_t *iter_buf) {
    subscript_iter_t *o = reinterpret_cast<subscript_iter_t *>(iter_buf);
    o->base.type = &vt_type_polymorph_iter;
    o->iternext = subscript_iternext;
    o->obj = obj;
    o->cur = 0;
    return VT_OBJ_FROM_PTR(o);
}

// ---- Index iterator over __getitem__ ----

struct getitem_iter_t {
    vt_obj_base_t base;
    vt_obj_t args[3];  // method, self, index
};
static_assert(sizeof(getitem_iter_t) <= sizeof(vt_obj_iter_buf_t));

static vt_obj_t getitem_iternext(vt_obj_t self_in) {
    getitem_iter_t *self = VT_OBJ_TO_PTR<getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t value = vt_call_method_n_kw(1, 0, self->args);
        self->args[2] = VT_OBJ_NEW_SMALL_INT(VT_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    vt_obj_t exc = VT_OBJ_FROM_PTR(nlr.ret_val);
    if (vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_IndexError)) ||
        vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_StopIteration))) {
        return VT_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_getitem_iter, VT_QSTR_iterator, VT_TYPE_FLAG_ITER_NEXT,
    iter, getitem_iternext);

// args: the __getitem__ method and its self (as filled by vt_load_method).
vt_obj_t vt_obj_new_getitem_iter(vt_obj_t *args, vt_obj_iter_buf_t *iter_buf) {
    getitem_iter_t *o = reinterpret_cast<getitem_iter_t *>(iter_buf);
    o->base.type = &vt_type_getitem_iter;
    o->args[0] = args[0];
    o->args[1] = args[1];
    o->args[2] = VT_OBJ_NEW_SMALL_INT(0);
    return VT_OBJ_FROM_PTR(o);
}
