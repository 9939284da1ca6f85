// Shared sequence helpers: repetition, slices, comparison and search.
#include "py/sequence.h"

#include "py/gc.h"
#include "py/runtime.h"

// The builtin reports a product that wraps size_t; the second test also rejects one that fits
// size_t but not a small int.
size_t vt_seq_multiply_len(size_t item_size, size_t count) {
    size_t res;
    if (__builtin_mul_overflow(item_size, count, &res) || res > static_cast<size_t>(VT_SMALL_INT_MAX)) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("small int overflow"));
    }
    return res;
}

// dest must have room for item_size * len * times bytes and must not overlap items, since the copy
// is a memcpy.
void vt_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t stride = item_size * len;
    if (stride == 0) {
        return;  // nothing to copy, however many times (empty * 2**30 must not spin)
    }
    byte *d = static_cast<byte *>(dest);
    for (size_t i = 0; i < times; i++) {
        std::memcpy(d, items, stride);
        d += stride;
    }
}

// Copies the selected items into a new list, using the bounds as given without clamping them. With
// a negative step stop is inclusive: start 4, stop 1, step -2 takes indexes 4 and 2.
vt_obj_t vt_seq_extract_slice(const vt_obj_t *seq, const vt_bound_slice_t *indexes) {
    vt_int_t start = indexes->start, stop = indexes->stop, step = indexes->step;
    vt_obj_t res = vt_obj_new_list(0, nullptr);
    if (step < 0) {
        // The stop was moved one place up: it is the last index taken.
        for (vt_int_t i = start; i >= stop; i += step) {
            vt_obj_list_append(res, seq[i]);
        }
    } else {
        // Stepping past the stop would overflow for a huge step.
        for (vt_int_t i = start; i < stop; i = stop - i > step ? i + step : stop) {
            vt_obj_list_append(res, seq[i]);
        }
    }
    return res;
}

namespace {

// Settles a comparison whose common prefix is equal: the shorter sequence is the lesser one.
bool cmp_tail(vt_uint_t op, size_t len1, size_t len2) {
    if (len1 == len2) {
        return op == VT_BINARY_OP_EQUAL || op == VT_BINARY_OP_LESS_EQUAL || op == VT_BINARY_OP_MORE_EQUAL;
    }
    if (len1 < len2) {
        return op == VT_BINARY_OP_LESS || op == VT_BINARY_OP_LESS_EQUAL;
    }
    return op == VT_BINARY_OP_MORE || op == VT_BINARY_OP_MORE_EQUAL;
}

}  // namespace

bool vt_seq_cmp_bytes(vt_uint_t op, const byte *data1, size_t len1, const byte *data2, size_t len2) {
    if (op == VT_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    size_t n = len1 < len2 ? len1 : len2;
    // memcmp must not be given a null pointer even for zero bytes, so an empty operand skips the
    // call.
    int c = n > 0 ? std::memcmp(data1, data2, n) : 0;
    if (c != 0) {
        switch (op) {
            case VT_BINARY_OP_LESS:
            case VT_BINARY_OP_LESS_EQUAL: return c < 0;
            case VT_BINARY_OP_MORE:
            case VT_BINARY_OP_MORE_EQUAL: return c > 0;
            // Reached for EQUAL: a differing byte means not equal.
            default: return false;
        }
    }
    return cmp_tail(op, len1, len2);
}

// Items and lengths come by pointer and are read again on each pass, so a list that changes during
// vt_obj_equal is not read through a stale pointer or length.
bool vt_seq_cmp_objs(vt_uint_t op, const vt_obj_t *const *items1, const size_t *len1, const vt_obj_t *const *items2,
                     const size_t *len2) {
    vt_cstack_check();  // nested sequences compare recursively
    if (op == VT_BINARY_OP_EQUAL && *len1 != *len2) {
        return false;
    }
    for (size_t i = 0; i < *len1 && i < *len2; i++) {
        vt_obj_t a = (*items1)[i];
        vt_obj_t b = (*items2)[i];
        // The first unequal pair decides the ordering. For [1, 5, 9] < [1, 7, 0] that is 5 < 7,
        // and the last items are never compared.
        if (!vt_obj_equal(a, b)) {
            if (op == VT_BINARY_OP_EQUAL) {
                return false;
            }
            return vt_binary_op(static_cast<vt_binary_op_t>(op), a, b) == vt_const_true;
        }
    }
    return cmp_tail(op, *len1, *len2);
}

// args holds the sequence, the value and optionally start and stop. args[0] supplies just the type
// for vt_get_index; the items are read through the pointers. The first match wins, and no match
// raises ValueError.
vt_obj_t vt_seq_index_obj(const vt_obj_t *const *items, const size_t *len, size_t n_args, const vt_obj_t *args) {
    const vt_obj_type_t *type = vt_obj_get_type(args[0]);
    vt_obj_t value = args[1];
    size_t start = 0, stop = *len;
    if (n_args >= 3) {
        start = vt_get_index(type, *len, args[2], true);
        if (n_args >= 4) {
            stop = vt_get_index(type, *len, args[3], true);
        }
    }
    // stop was fixed before the search, so the separate test against *len keeps i in range if the
    // sequence shrinks during a comparison.
    for (size_t i = start; i < stop && i < *len; i++) {
        if (vt_obj_equal((*items)[i], value)) {
            return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(i));
        }
    }
    vt_raise_ValueError(VT_ERROR_TEXT("object not in sequence"));
}

vt_obj_t vt_seq_count_obj(const vt_obj_t *const *items, const size_t *len, vt_obj_t value) {
    vt_int_t count = 0;
    for (size_t i = 0; i < *len; i++) {
        if (vt_obj_equal((*items)[i], value)) {
            count++;
        }
    }
    return VT_OBJ_NEW_SMALL_INT(count);
}
