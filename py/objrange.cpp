// The range type: a lazy arithmetic progression that never materialises its items.
#include "py/runtime.h"

namespace {

// Represents a range by its two ends and its step, and works out length, items, slices and
// membership from these by arithmetic. The constructor rejects a zero step, on which the divisions
// in range_len and range_binary_op rely. Sums and products are formed in 64 bits and then checked
// or widened, because they may leave the 32-bit range even when the ends do not. Iteration copies
// the three numbers into a separate iterator, so the range object itself is never changed.
struct vt_obj_range_t {
    vt_obj_base_t base;
    vt_int_t start;
    vt_int_t stop;
    vt_int_t step;  // never 0
};

struct vt_obj_range_it_t {
    vt_obj_base_t base;
    // The next value to give, not the last one given.
    vt_int_t cur;
    vt_int_t stop;
    vt_int_t step;
};
// range_getiter builds the iterator inside a vt_obj_iter_buf_t, so it must fit there.
static_assert(sizeof(vt_obj_range_it_t) <= sizeof(vt_obj_iter_buf_t));

// Computed in 64 bits: the ends may be any machine integers.
long long range_len(const vt_obj_range_t *r) {
    long long start = r->start, stop = r->stop, step = r->step;
    // Rounds up, since a partial last step still gives an item. range(0, 10, 3) has (10 + 3 - 1) /
    // 3 = 4 items, and range(10, 0, -3) has (-10 - 3 + 1) / -3 = 4. If the ends lie the wrong way
    // round the quotient may be negative, which means empty.
    long long len = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    return len < 0 ? 0 : len;
}

vt_obj_t range_it_iternext(vt_obj_t o_in) {
    vt_obj_range_it_t *o = VT_OBJ_TO_PTR<vt_obj_range_it_t>(o_in);
    // The stop is excluded in both directions, so setting cur to stop ends the iteration for good.
    if ((o->step > 0 && o->cur < o->stop) || (o->step < 0 && o->cur > o->stop)) {
        vt_int_t cur = o->cur;
        long long next = static_cast<long long>(cur) + o->step;
        // A step past the machine range ends the iteration instead of wrapping.
        o->cur = next > INT32_MAX || next < INT32_MIN ? o->stop : static_cast<vt_int_t>(next);
        return vt_obj_new_int(cur);
    }
    return VT_OBJ_NULL;
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_range_it, VT_QSTR_iterator, VT_TYPE_FLAG_ITER_NEXT,
    iter, range_it_iternext);

vt_obj_t range_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf) {
    vt_obj_range_t *r = VT_OBJ_TO_PTR<vt_obj_range_t>(o_in);
    vt_obj_range_it_t *o = reinterpret_cast<vt_obj_range_it_t *>(iter_buf);
    o->base.type = &vt_type_range_it;
    o->cur = r->start;
    o->stop = r->stop;
    o->step = r->step;
    return VT_OBJ_FROM_PTR(o);
}

void range_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    vt_obj_range_t *r = VT_OBJ_TO_PTR<vt_obj_range_t>(o_in);
    vt_printf(print, "range(%d, %d", static_cast<int>(r->start), static_cast<int>(r->stop));
    // The step is shown only when it differs from the default of 1.
    if (r->step == 1) {
        vt_print_str(print, ")");
    } else {
        vt_printf(print, ", %d)", static_cast<int>(r->step));
    }
}

vt_obj_t range_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 3, false));
    vt_int_t start = 0, stop, step = 1;
    // A single argument is the stop, with start 0 and step 1.
    if (n_args == 1) {
        stop = vt_obj_get_int(args[0]);
    } else {
        start = vt_obj_get_int(args[0]);
        stop = vt_obj_get_int(args[1]);
        if (n_args == 3) {
            step = vt_obj_get_int(args[2]);
            if (step == 0) {
                vt_raise_ValueError_varg(VT_ERROR_TEXT("%q step cannot be zero"), VT_QSTR_range);
            }
        }
    }
    return vt_obj_new_range(start, stop, step);
}

vt_obj_t range_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    vt_obj_range_t *self = VT_OBJ_TO_PTR<vt_obj_range_t>(self_in);
    long long len = range_len(self);
    switch (op) {
        // Truth needs no limit on the length, so a range too long for len() can still be tested.
        case VT_UNARY_OP_BOOL:
            return vt_obj_new_bool(len > 0);
        case VT_UNARY_OP_LEN:
            if (len > VT_SMALL_INT_MAX) {
                vt_raise_OverflowError_varg(VT_ERROR_TEXT("small int overflow"));
            }
            return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(len));
        default:
            return VT_OBJ_NULL;
    }
}

vt_obj_t range_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    // The sentinel marks a read. Stores and deletions are declined, as a range cannot be changed.
    if (value != VT_OBJ_SENTINEL) {
        return VT_OBJ_NULL;
    }
    vt_obj_range_t *self = VT_OBJ_TO_PTR<vt_obj_range_t>(self_in);
    long long len = range_len(self);
    if (len > INT32_MAX) {
        // Beyond a machine int the index arithmetic cannot be exact: refuse
        // rather than index a shortened range.
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("small int overflow"));
    }
    if (vt_obj_is_type(index, &vt_type_slice)) {
        vt_bound_slice_t b;
        vt_obj_slice_indices(index, static_cast<vt_int_t>(len), &b);
        // The slice's positions are mapped to values, giving a new range without visiting items.
        // range(0, 10, 3)[1:3] has start 0 + 1 * 3 = 3, stop 0 + 3 * 3 = 9 and step 3 * 1 = 3, so
        // it holds 3 and 6.
        long long start = self->start + static_cast<long long>(b.start) * self->step;
        long long stop = self->start + static_cast<long long>(b.stop) * self->step;
        long long step = static_cast<long long>(self->step) * b.step;
        // The mapped stop may lie beyond the last item and so outside the machine range even if
        // the items fit. The check must come before the narrowing casts below.
        if (start > INT32_MAX || start < INT32_MIN || stop > INT32_MAX || stop < INT32_MIN || step > INT32_MAX ||
            step < INT32_MIN) {
            vt_raise_OverflowError_varg(VT_ERROR_TEXT("small int overflow"));
        }
        return vt_obj_new_range(static_cast<vt_int_t>(start), static_cast<vt_int_t>(stop),
                                static_cast<vt_int_t>(step));
    }
    size_t i = vt_get_index(&vt_type_range, static_cast<size_t>(len), index, false);
    // range(0, 10, 3)[2] is 0 + 2 * 3 = 6.
    return vt_obj_new_int_from_ll(self->start + static_cast<long long>(i) * self->step);
}

// Membership of an integer is arithmetic; other values fall back to iteration (the runtime's).
vt_obj_t range_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    if (op != VT_BINARY_OP_CONTAINS || !(vt_obj_is_int(rhs) || vt_obj_is_bool(rhs))) {
        return VT_OBJ_NULL;
    }
    vt_obj_range_t *self = VT_OBJ_TO_PTR<vt_obj_range_t>(lhs);
    vt_int_t value;
    if (vt_obj_is_bool(rhs)) {
        // True and False count as 1 and 0.
        value = rhs == vt_const_true;
    } else if (!vt_obj_int_get_checked_maybe(rhs, &value)) {
        return vt_const_false;  // beyond every machine-integer range
    }
    long long v = value, start = self->start, stop = self->stop, step = self->step;
    // A member lies between the ends and a whole number of steps from start. For range(10, 0, -3),
    // 7 passes because 0 < 7 <= 10 and (10 - 7) % 3 is 0. The descending case swaps the operands
    // and negates the step to keep both sides of % positive or zero.
    bool in = step > 0 ? (start <= v && v < stop && (v - start) % step == 0)
                       : (stop < v && v <= start && (start - v) % -step == 0);
    return vt_obj_new_bool(in);
}

void range_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] != VT_OBJ_NULL) {
        return;  // read-only
    }
    // A name that matches none of the three leaves dest untouched, which reports it as not found
    // here.
    vt_obj_range_t *self = VT_OBJ_TO_PTR<vt_obj_range_t>(self_in);
    if (attr == VT_QSTR_start) {
        dest[0] = vt_obj_new_int(self->start);
    } else if (attr == VT_QSTR_stop) {
        dest[0] = vt_obj_new_int(self->stop);
    } else if (attr == VT_QSTR_step) {
        dest[0] = vt_obj_new_int(self->step);
    }
}

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_range, VT_QSTR_range, VT_TYPE_FLAG_NONE,
    make_new, range_make_new,
    print, range_print,
    unary_op, range_unary_op,
    binary_op, range_binary_op,
    attr, range_attr,
    subscr, range_subscr,
    iter, range_getiter);

// Stores the numbers unchecked, so callers must not pass a step of 0.
vt_obj_t vt_obj_new_range(vt_int_t start, vt_int_t stop, vt_int_t step) {
    vt_obj_range_t *o = vt_obj_malloc(vt_obj_range_t, &vt_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return VT_OBJ_FROM_PTR(o);
}
