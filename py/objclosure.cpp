// Closures: a function and the cells it captured.
#include "py/bc_frame.h"
#include "py/gc.h"

// Captured cells are copied into the tail of the closure record, so the caller's array is not
// needed afterwards. Each call joins them with the call's own arguments in a temporary array, and
// the wrapped function receives them as its leading positional arguments. Attribute loads go
// straight to the wrapped function.
vt_obj_t vt_obj_new_closure(vt_obj_t fun, size_t n_closed, const vt_obj_t *closed) {
    vt_obj_closure_t *o = static_cast<vt_obj_closure_t *>(
        vt_obj_malloc_helper(sizeof(vt_obj_closure_t) + n_closed * sizeof(vt_obj_t), &vt_type_closure));
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(vt_obj_t));
    return VT_OBJ_FROM_PTR(o);
}

// The cells go first, then the call's positional arguments and keyword pairs.
static vt_obj_t closure_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_closure_t *self = VT_OBJ_TO_PTR<vt_obj_closure_t>(self_in);
    size_t n_closed = self->n_closed;
    size_t n_total = n_closed + n_args + 2 * n_kw;
    constexpr size_t LOCAL_WORDS = 5;
    // With 2 cells, 1 positional argument and 1 keyword pair the total is 5 and fits the local
    // buffer; one more word moves the call to the heap.
    if (n_total <= LOCAL_WORDS) {
        vt_obj_t buf[LOCAL_WORDS];
        memcpy(buf, self->closed, n_closed * sizeof(vt_obj_t));
        if (n_args + n_kw != 0) { // args may be null when there are none
            memcpy(buf + n_closed, args, (n_args + 2 * n_kw) * sizeof(vt_obj_t));
        }
        // The cells are added to the positional count only, which keeps the keyword pairs last.
        return vt_call_function_n_kw(self->fun, n_closed + n_args, n_kw, buf);
    }
    vt_obj_t *buf = m_new(vt_obj_t, n_total);
    memcpy(buf, self->closed, n_closed * sizeof(vt_obj_t));
    if (n_args + n_kw != 0) {
        memcpy(buf + n_closed, args, (n_args + 2 * n_kw) * sizeof(vt_obj_t));
    }
    vt_obj_t res = vt_call_function_n_kw(self->fun, n_closed + n_args, n_kw, buf);
    m_del(vt_obj_t, buf, n_total);
    return res;
}

static void closure_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] != VT_OBJ_NULL) {
        return;
    }
    vt_load_method_maybe(VT_OBJ_TO_PTR<vt_obj_closure_t>(self_in)->fun, attr, dest);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_closure, VT_QSTR_closure, VT_TYPE_FLAG_BINDS_INSTANCE,
    call, closure_call,
    attr, closure_attr);
