// The slice type and the normalisation of slices against a length.
#include "py/runtime.h"

namespace {

// A slice bound as a machine integer; big integers clamp to the extremes of the range.
vt_int_t slice_bound(vt_obj_t o) {
    // The usual case, answered without a call into the integer code.
    if (vt_obj_is_small_int(o)) {
        return VT_OBJ_SMALL_INT_VALUE(o);
    }
    if (vt_obj_is_exact_type(o, &vt_type_int)) {
        vt_int_t v;
        if (vt_obj_int_get_checked_maybe(o, &v)) {
            return v;
        }
        // Clamping is enough because the bounds are later cut to the sequence length: x[0:10**30]
        // takes the same items as x[0:]. The sign picks the end of the range.
        return vt_obj_int_sign(o) < 0 ? VT_SMALL_INT_MIN : VT_SMALL_INT_MAX;
    }
    return vt_obj_get_int(o);
}

}  // namespace

// The parts are stored as given, without any check. A bad bound or a zero step is only noticed
// when the slice is applied.
vt_obj_t vt_obj_new_slice(vt_obj_t start, vt_obj_t stop, vt_obj_t step) {
    vt_obj_slice_t *o = vt_obj_malloc(vt_obj_slice_t, &vt_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return VT_OBJ_FROM_PTR(o);
}

void vt_obj_slice_indices(vt_obj_t self_in, vt_int_t length, vt_bound_slice_t *result) {
    vt_obj_slice_t *self = VT_OBJ_TO_PTR<vt_obj_slice_t>(self_in);
    vt_int_t step = 1;
    if (self->step != vt_const_none) {
        step = slice_bound(self->step);
        // Checked after the conversion, and before the sign of the step decides the direction.
        if (step == 0) {
            vt_raise_ValueError_varg(VT_ERROR_TEXT("%q step cannot be zero"), VT_QSTR_slice);
        }
    }
    vt_int_t start, stop;
    if (step > 0) {
        start = self->start == vt_const_none ? 0 : slice_bound(self->start);
        stop = self->stop == vt_const_none ? length : slice_bound(self->stop);
        // A negative bound counts from the end. With length 5, [-3:10] gets start -3 + 5 = 2, and
        // stop 10 is cut to 5 below.
        if (start < 0) {
            start += length;
        }
        if (stop < 0) {
            stop += length;
        }
        // Going forward, both bounds end up in 0 to length. Start may still exceed stop, which
        // means no items.
        start = start < 0 ? 0 : start > length ? length : start;
        stop = stop < 0 ? 0 : stop > length ? length : stop;
    } else {
        start = self->start == vt_const_none ? length - 1 : slice_bound(self->start);
        // Going backward, -1 stands for the place before the first item, so that item 0 can be
        // included.
        stop = self->stop == vt_const_none ? -1 : slice_bound(self->stop);
        if (self->start != vt_const_none && start < 0) {
            start += length;
        }
        // Only a bound that was written out counts from the end. The default -1 must stay: if it
        // became length - 1, [::-1] would be empty.
        if (self->stop != vt_const_none && stop < 0) {
            stop += length;
        }
        // The bounds end up in -1 to length - 1. With length 5, [10:0:-2] gets start 4 and stop 0,
        // taking items 4 and 2.
        start = start < -1 ? -1 : start > length - 1 ? length - 1 : start;
        stop = stop < -1 ? -1 : stop > length - 1 ? length - 1 : stop;
    }
    result->start = start;
    result->stop = stop;
    result->step = step;
}

// Adapts the bounds for sequence code. The stop is exclusive for a positive step but inclusive for
// a negative one, so callers must look at the sign of the step.
bool vt_seq_get_fast_slice_indexes(vt_uint_t len, vt_obj_t slice, vt_bound_slice_t *indexes) {
    vt_obj_slice_indices(slice, static_cast<vt_int_t>(len), indexes);
    if (indexes->step > 0) {
        // An empty slice such as [3:1] becomes 3 to 3, so stop - start is never negative.
        if (indexes->stop < indexes->start) {
            indexes->stop = indexes->start;
        }
    } else {
        // Make the stop the last index taken, and never above start + 1 (empty).
        indexes->stop += 1;
        // With length 5, [::-1] becomes start 4, stop 0. The empty [1:3:-1] has stop 3 + 1 = 4,
        // which is cut to 1 + 1 = 2.
        if (indexes->stop > indexes->start + 1) {
            indexes->stop = indexes->start + 1;
        }
    }
    // True means the items are one contiguous run.
    return indexes->step == 1;
}

namespace {

void slice_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    vt_obj_slice_t *o = VT_OBJ_TO_PTR<vt_obj_slice_t>(o_in);
    vt_print_str(print, "slice(");
    vt_obj_print_helper(print, o->start, PRINT_REPR);
    vt_print_str(print, ", ");
    vt_obj_print_helper(print, o->stop, PRINT_REPR);
    vt_print_str(print, ", ");
    vt_obj_print_helper(print, o->step, PRINT_REPR);
    vt_print_str(print, ")");
}

// Declines each operator, hashing included.
vt_obj_t slice_unary_op(vt_unary_op_t op, vt_obj_t o_in) { return VT_OBJ_NULL; }

vt_obj_t slice_indices(vt_obj_t self_in, vt_obj_t length_obj) {
    vt_int_t length = vt_obj_get_int(length_obj);
    vt_bound_slice_t b;
    // Gives the same bounds that subscription would use: slice(None, None, -1).indices(5) is (4,
    // -1, -1).
    vt_obj_slice_indices(self_in, length, &b);
    vt_obj_t items[3] = {vt_obj_new_int(b.start), vt_obj_new_int(b.stop), vt_obj_new_int(b.step)};
    return vt_obj_new_tuple(3, items);
}
VT_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

void slice_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] != VT_OBJ_NULL) {
        return;  // read-only
    }
    vt_obj_slice_t *self = VT_OBJ_TO_PTR<vt_obj_slice_t>(self_in);
    if (attr == VT_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == VT_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == VT_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == VT_QSTR_indices) {
        // Filling both entries makes a bound method: the function, then the object to pass as
        // self.
        dest[0] = VT_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

vt_obj_t slice_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // vt_obj_new_slice always creates the exact type, so a subclass could not get an instance of
    // its own.
    if (type != &vt_type_slice) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("Cannot subclass slice"));
    }
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 3, false));
    // A lone argument is the stop: slice(5) means None, 5, None.
    if (n_args == 1) {
        return vt_obj_new_slice(vt_const_none, args[0], vt_const_none);
    }
    return vt_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : vt_const_none);
}

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_slice, VT_QSTR_slice, VT_TYPE_FLAG_NONE,
    make_new, slice_make_new,
    print, slice_print,
    unary_op, slice_unary_op,
    attr, slice_attr);
