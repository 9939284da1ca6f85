// The tuple type: fixed arrays of words, stored inside the record.
#include "py/gc.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Implements tuples: creation, hashing, printing, operators, indexing, iteration and the count and
// index methods, all reached through the vt_type_tuple record at the end. Length and items share
// one allocation of fixed size, so concatenation and repetition build a new record instead of
// growing an operand. Empty results are this one constant object, which is why vt_obj_tuple_del
// has to leave it alone and why code that fills a new tuple must not write when the length is 0.
const vt_obj_tuple_t vt_const_empty_tuple_obj = {{&vt_type_tuple}, 0};

vt_obj_t vt_obj_new_tuple(size_t n, const vt_obj_t *items) {
    if (n == 0) {
        return vt_const_empty_tuple;
    }
    vt_obj_tuple_t *o = vt_obj_malloc_var(vt_obj_tuple_t, items, vt_obj_t, n, &vt_type_tuple);
    o->len = n;
    // With null items the slots are cleared, for a caller that fills them afterwards, as + and *
    // do below.
    if (items != nullptr) {
        vt_seq_copy(o->items, items, n);
    } else {
        vt_seq_clear(o->items, n);
    }
    return VT_OBJ_FROM_PTR(o);
}

// Hands out a pointer into the record, not a copy, so the tuple has to stay alive while the items
// are in use. The type isn't checked here; the caller has to pass a tuple.
void vt_obj_tuple_get(vt_obj_t self_in, size_t *len, vt_obj_t **items) {
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    *len = self->len;
    *items = self->items;
}

void vt_obj_tuple_del(vt_obj_t self_in) {
    if (self_in != vt_const_empty_tuple) {
        m_free(VT_OBJ_TO_PTR(self_in));
    }
}

// Adds the item hashes to a fixed start value, in unsigned arithmetic so that overflow wraps.
// Addition ignores order, so (1, 2) and (2, 1) get the same hash and only the comparison tells
// them apart.
vt_int_t vt_obj_tuple_hash(vt_obj_t self_in) {
    vt_cstack_check();  // nested tuples hash recursively
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    vt_uint_t hash = reinterpret_cast<vt_uint_t>(&vt_const_empty_tuple_obj);
    for (size_t i = 0; i < self->len; i++) {
        hash += static_cast<vt_uint_t>(VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, self->items[i])));
    }
    return static_cast<vt_int_t>(hash);
}

namespace {

// The native tuple of a tuple-compatible object, or null.
vt_obj_tuple_t *tuple_native(vt_obj_t o) {
    if (vt_obj_is_obj(o) && vt_obj_is_tuple_compatible(o)) {
        return VT_OBJ_TO_PTR<vt_obj_tuple_t>(o);
    }
    return nullptr;
}

void tuple_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    vt_obj_tuple_t *o = VT_OBJ_TO_PTR<vt_obj_tuple_t>(o_in);
    bool json = (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON;
    const char *sep = ", ";
    if (json) {
        // In JSON mode the caller has to pass a vt_print_ext_t, because the separator is read from
        // beyond the plain print record.
        sep = reinterpret_cast<const vt_print_ext_t *>(print)->item_separator;
        vt_print_str(print, "[");
    } else {
        vt_print_str(print, "(");
        // Items print in repr form even when the tuple itself was asked for as str, so strings
        // inside it keep their quotes.
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            vt_print_str(print, sep);
        }
        vt_obj_print_helper(print, o->items[i], kind);
    }
    if (json) {
        vt_print_str(print, "]");
    } else {
        // The comma tells a tuple of one item, (1,), from a number in brackets, (1).
        if (o->len == 1) {
            vt_print_str(print, ",");
        }
        vt_print_str(print, ")");
    }
}

vt_obj_t tuple_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return vt_const_empty_tuple;
    }
    vt_obj_t arg = args[0];
    // A tuple can't change, so sharing the argument is as good as copying it. An instance of a
    // subclass fails this exact test and is copied through its iterator.
    if (vt_obj_is_exact_type(arg, &vt_type_tuple)) {
        return arg;
    }
    if (vt_obj_is_exact_type(arg, &vt_type_list)) {
        vt_obj_list_t *l = VT_OBJ_TO_PTR<vt_obj_list_t>(arg);
        return vt_obj_new_tuple(l->len, l->items);
    }
    // Collect into a temporary array: 4 slots, doubling.
    size_t alloc = 4, len = 0;
    vt_obj_t *items = m_new(vt_obj_t, alloc);
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iterable = vt_getiter(arg, &iter_buf);
    vt_obj_t item;
    while ((item = vt_iternext(iterable)) != VT_OBJ_NULL) {
        // With 5 items the array grows from 4 to 8 slots at the fifth; the tuple then gets exactly
        // 5, and the array is released with its allocated size of 8.
        if (len >= alloc) {
            items = m_renew(vt_obj_t, items, alloc, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    vt_obj_t tuple = vt_obj_new_tuple(len, items);
    m_del(vt_obj_t, items, alloc);
    return tuple;
}

vt_obj_t tuple_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    switch (op) {
        case VT_UNARY_OP_BOOL: return vt_obj_new_bool(self->len != 0);
        case VT_UNARY_OP_LEN: return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(self->len));
        case VT_UNARY_OP_HASH: return VT_OBJ_NEW_SMALL_INT(vt_obj_tuple_hash(self_in));
        default: return VT_OBJ_NULL;
    }
}

vt_obj_t tuple_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    vt_obj_tuple_t *o = VT_OBJ_TO_PTR<vt_obj_tuple_t>(lhs);
    switch (op) {
        case VT_BINARY_OP_ADD:
        case VT_BINARY_OP_INPLACE_ADD: {
            vt_obj_tuple_t *p = tuple_native(rhs);
            if (p == nullptr) {
                return VT_OBJ_NULL;
            }
            size_t n = o->len + p->len;
            if (n == 0) {
                return vt_const_empty_tuple;
            }
            vt_obj_t res = vt_obj_new_tuple(n, nullptr);
            vt_obj_tuple_t *s = VT_OBJ_TO_PTR<vt_obj_tuple_t>(res);
            // For (1, 2) + (3,) the new tuple has 3 slots: the first copy fills 0 and 1, the
            // second starts at slot 2. The in-place form gives a new tuple too.
            vt_seq_copy(s->items, o->items, o->len);
            vt_seq_copy(s->items + o->len, p->items, p->len);
            return res;
        }
        case VT_BINARY_OP_MULTIPLY:
        case VT_BINARY_OP_INPLACE_MULTIPLY: {
            vt_int_t n;
            if (!(vt_obj_is_int(rhs) || vt_obj_is_bool(rhs)) || !vt_obj_get_int_maybe(rhs, &n)) {
                return VT_OBJ_NULL;
            }
            // This has to come before the casts to size_t, which would turn a count of -1 into a
            // huge one.
            if (n <= 0 || o->len == 0) {
                return vt_const_empty_tuple;
            }
            size_t total = vt_seq_multiply_len(o->len, static_cast<size_t>(n));
            // The result is dropped: the call is made for its check on the size in bytes, after
            // the line above worked out the number of items.
            vt_seq_multiply_len(sizeof(vt_obj_t), total);
            vt_obj_t res = vt_obj_new_tuple(total, nullptr);
            vt_seq_multiply(o->items, sizeof(vt_obj_t), o->len, static_cast<size_t>(n),
                            VT_OBJ_TO_PTR<vt_obj_tuple_t>(res)->items);
            return res;
        }
        case VT_BINARY_OP_EQUAL:
        case VT_BINARY_OP_LESS:
        case VT_BINARY_OP_LESS_EQUAL:
        case VT_BINARY_OP_MORE:
        case VT_BINARY_OP_MORE_EQUAL: {
            vt_obj_tuple_t *p = tuple_native(rhs);
            if (p == nullptr) {
                return VT_OBJ_NULL;
            }
            return vt_obj_new_bool(vt_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
        }
        default:
            return VT_OBJ_NULL;
    }
}

vt_obj_t tuple_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    if (value != VT_OBJ_SENTINEL) {
        return VT_OBJ_NULL;  // loads only
    }
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    if (vt_obj_is_type(index, &vt_type_slice)) {
        vt_bound_slice_t b;
        if (!vt_seq_get_fast_slice_indexes(self->len, index, &b)) {
            vt_raise_NotImplementedError(VT_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For t[1:3] the bounds are 1 and 3, so 2 items are copied from slot 1 on. Equal bounds
        // give the shared empty tuple.
        return vt_obj_new_tuple(static_cast<size_t>(b.stop - b.start), self->items + b.start);
    }
    // The array read below has no check of its own and relies on vt_get_index returning a position
    // under len.
    size_t i = vt_get_index(vt_obj_get_type(self_in), self->len, index, false);
    return self->items[i];
}

// Polymorphic iterator: {type, iternext, the tuple, index}.
struct tuple_it_t {
    vt_obj_base_t base;
    vt_iternext_fun_t iternext;
    vt_obj_tuple_t *tuple;
    size_t cur;
};
// The iterator is built inside the caller's buffer, so a larger record would write past its end.
static_assert(sizeof(tuple_it_t) <= sizeof(vt_obj_iter_buf_t));

vt_obj_t tuple_it_iternext(vt_obj_t self_in) {
    tuple_it_t *self = VT_OBJ_TO_PTR<tuple_it_t>(self_in);
    // At the end cur stays equal to len, so further calls keep returning VT_OBJ_NULL.
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return VT_OBJ_NULL;
}

vt_obj_t tuple_count(vt_obj_t self_in, vt_obj_t value) {
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    return vt_seq_count_obj(self->items, self->len, value);
}
VT_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

vt_obj_t tuple_index(size_t n_args, const vt_obj_t *args) {
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(args[0]);
    return vt_seq_index_obj(self->items, self->len, n_args, args);
}
// The limits count the tuple itself: index takes a value and up to two more arguments.
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

const vt_rom_map_elem_t tuple_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_count), VT_ROM_PTR(&tuple_count_obj)},
    {VT_ROM_QSTR(VT_QSTR_index), VT_ROM_PTR(&tuple_index_obj)},
};
VT_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_table);

}  // namespace

// Needs no heap memory, but the iterator is valid only as long as iter_buf is, so the caller has
// to keep the buffer in place until iteration ends.
vt_obj_t vt_obj_tuple_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf) {
    tuple_it_t *o = reinterpret_cast<tuple_it_t *>(iter_buf);
    o->base.type = &vt_type_polymorph_iter;
    o->iternext = tuple_it_iternext;
    o->tuple = VT_OBJ_TO_PTR<vt_obj_tuple_t>(o_in);
    o->cur = 0;
    return VT_OBJ_FROM_PTR(o);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_tuple, VT_QSTR_tuple, VT_TYPE_FLAG_JSON,
    make_new, tuple_make_new,
    print, tuple_print,
    unary_op, tuple_unary_op,
    binary_op, tuple_binary_op,
    subscr, tuple_subscr,
    iter, vt_obj_tuple_getiter,
    locals_dict, VT_DICT_PTR(&tuple_locals_dict));
