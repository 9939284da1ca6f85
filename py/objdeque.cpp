// collections.deque: a ring of items, unbounded or with a maximum length (the oldest
// items fall off the other end when it is full).
#include "py/runtime.h"

namespace {

// Items live in a circular array: logical position i is slot (head + i) % alloc, and at() does
// that mapping. Growth and eviction happen in push_back and push_front, which append, extend,
// rotate and the constructor go through, so the maxlen rule is kept there. Popping clears the
// vacated slot and lowers len without shrinking the array. Iterators hold the deque and a logical
// position rather than a slot, so they still work after head moves or the array is replaced.
struct deque_t {
    vt_obj_base_t base;
    // At least 1, because at() divides by it, and no larger than maxlen when maxlen is positive.
    size_t alloc;   // capacity of items
    size_t head;    // index of the first item
    size_t len;
    vt_int_t maxlen;  // -1: unbounded
    vt_obj_t *items;
};

deque_t *deque_of(vt_obj_t o) { return VT_OBJ_TO_PTR<deque_t>(o); }

// With alloc 4 and head 3, position 2 wraps to slot 1. Position len is also valid for a write, but
// only while len < alloc.
vt_obj_t &at(deque_t *d, size_t i) { return d->items[(d->head + i) % d->alloc]; }

// Doubles the capacity, capped at maxlen, and unrolls the ring so the first item lands in slot 0.
// With maxlen 10 the capacity goes 4, 8, 10. Callers must be below maxlen, or the new array would
// be no larger than the old one.
void grow(deque_t *d) {
    size_t new_alloc = d->alloc * 2;
    if (d->maxlen >= 0 && new_alloc > static_cast<size_t>(d->maxlen)) {
        new_alloc = static_cast<size_t>(d->maxlen);
    }
    vt_obj_t *items = m_new(vt_obj_t, new_alloc);
    // at() still reads the old array through the old head and alloc, so those fields may change
    // only after this loop.
    for (size_t i = 0; i < d->len; i++) {
        items[i] = at(d, i);
    }
    m_del(vt_obj_t, d->items, d->alloc);
    d->items = items;
    d->alloc = new_alloc;
    d->head = 0;
}

void push_back(deque_t *d, vt_obj_t item) {
    if (d->maxlen == 0) {
        return;
    }
    // In a full ring the slot after the newest item is the oldest one. With maxlen 3, head 0 and
    // items 1, 2, 3, pushing 4 writes slot 0 and moves head to 1, which reads as 2, 3, 4.
    if (d->maxlen >= 0 && d->len == static_cast<size_t>(d->maxlen) && d->len == d->alloc) {
        d->items[d->head] = item;  // overwrite the oldest
        d->head = (d->head + 1) % d->alloc;
        return;
    }
    // Must come before the write: in a full ring at(d, len) wraps round to head and would
    // overwrite the oldest item.
    if (d->len == d->alloc) {
        grow(d);
    }
    at(d, d->len) = item;
    d->len++;
}

void push_front(deque_t *d, vt_obj_t item) {
    if (d->maxlen == 0) {
        return;
    }
    if (d->maxlen >= 0 && d->len == static_cast<size_t>(d->maxlen) && d->len == d->alloc) {
        // Adding alloc before subtracting 1 keeps the unsigned value from wrapping below zero.
        // With alloc 3 and head 0, head becomes 2, the slot of the last item, so pushing 0 onto 1,
        // 2, 3 gives 0, 1, 2.
        d->head = (d->head + d->alloc - 1) % d->alloc;  // the newest falls off the right
        d->items[d->head] = item;
        return;
    }
    if (d->len == d->alloc) {
        grow(d);
    }
    d->head = (d->head + d->alloc - 1) % d->alloc;
    d->items[d->head] = item;
    d->len++;
}

// Items are pushed one at a time, so extending on the left reverses them: adding 1, 2 to the left
// of 3 gives 2, 1, 3.
void extend_from(deque_t *d, vt_obj_t iterable, bool left) {
    vt_obj_iter_buf_t buf;
    // Extending a deque with itself reads a snapshot.
    if (iterable == VT_OBJ_FROM_PTR(d)) {
        // Without the copy each push would lengthen the sequence being read, and an unbounded
        // deque would never reach its end.
        iterable = vt_obj_new_list(0, nullptr);
        for (size_t i = 0; i < d->len; i++) {
            vt_obj_list_append(iterable, at(d, i));
        }
    }
    vt_obj_t it = vt_getiter(iterable, &buf);
    for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
        left ? push_front(d, item) : push_back(d, item);
    }
}

vt_obj_t deque_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_map_t kw;
    vt_map_init_fixed_table(&kw, n_kw, args + n_args);
    // These names index vals, so they must stay in the order of the allowed table.
    enum { ARG_iterable, ARG_maxlen, ARG_flags };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_iterable, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_maxlen, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_flags, VT_ARG_INT, {.u_int = 0}},  // accepted for programs written for other boards
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, &kw, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_int_t maxlen = -1;
    // None keeps the internal -1 for unbounded; a negative number passed by the caller is an
    // error, not another way to ask for that.
    if (vals[ARG_maxlen].u_obj != vt_const_none) {
        maxlen = vt_obj_get_int(vals[ARG_maxlen].u_obj);
        if (maxlen < 0) {
            vt_raise_ValueError(VT_ERROR_TEXT("maxlen must be non-negative"));
        }
    }
    deque_t *d = vt_obj_malloc(deque_t, type);
    d->maxlen = maxlen;
    // Limits below 4 get exactly that many slots and everything else starts with 4. A limit of 0
    // still gets one slot so that the modulo by alloc stays defined.
    d->alloc = maxlen >= 0 && maxlen < 4 ? (maxlen == 0 ? 1 : maxlen) : 4;
    d->items = m_new(vt_obj_t, d->alloc);
    if (vals[ARG_iterable].u_obj != vt_const_none) {
        extend_from(d, vals[ARG_iterable].u_obj, false);
    }
    return VT_OBJ_FROM_PTR(d);
}

void deque_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    deque_t *d = deque_of(self_in);
    vt_print_str(print, "deque([");
    for (size_t i = 0; i < d->len; i++) {
        if (i > 0) {
            vt_print_str(print, ", ");
        }
        vt_obj_print_helper(print, at(d, i), PRINT_REPR);
    }
    vt_print_str(print, "]");
    // The limit is shown only when there is one, for example deque([1, 2], maxlen=3).
    if (d->maxlen >= 0) {
        vt_printf(print, ", maxlen=%d", static_cast<int>(d->maxlen));
    }
    vt_print_str(print, ")");
}

vt_obj_t deque_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    deque_t *d = deque_of(self_in);
    switch (op) {
        case VT_UNARY_OP_BOOL: return vt_obj_new_bool(d->len != 0);
        case VT_UNARY_OP_LEN: return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(d->len));
        default: return VT_OBJ_NULL;
    }
}

// Handles membership and equality between two deques; any other pairing, such as a deque and a
// list, returns null. The limits are not compared, so deques with equal items but different maxlen
// are equal.
vt_obj_t deque_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    deque_t *a = deque_of(lhs);
    if (op == VT_BINARY_OP_CONTAINS) {
        for (size_t i = 0; i < a->len; i++) {
            if (vt_obj_equal(at(a, i), rhs)) {
                return vt_const_true;
            }
        }
        return vt_const_false;
    }
    if (op == VT_BINARY_OP_EQUAL && vt_obj_is_type(rhs, &vt_type_deque)) {
        deque_t *b = deque_of(rhs);
        if (a->len != b->len) {
            return vt_const_false;
        }
        for (size_t i = 0; i < a->len; i++) {
            if (!vt_obj_equal(at(a, i), at(b, i))) {
                return vt_const_false;
            }
        }
        return vt_const_true;
    }
    return VT_OBJ_NULL;
}

// One function serves three operations, chosen by value: null means delete, the sentinel means
// read, and anything else is stored at the index.
vt_obj_t deque_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    deque_t *d = deque_of(self_in);
    if (value == VT_OBJ_NULL) {
        return VT_OBJ_NULL;  // del d[i] is not supported
    }
    if (!vt_obj_is_int(index)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("sequence index must be integer, not '%s'"),
                                vt_obj_get_type_str(index));
    }
    vt_int_t i = vt_obj_get_int(index);
    // Negative indexes count from the end: with 3 items, -1 becomes 2, while -4 becomes -1 and is
    // rejected below.
    if (i < 0) {
        i += static_cast<vt_int_t>(d->len);
    }
    if (i < 0 || static_cast<size_t>(i) >= d->len) {
        vt_raise_IndexError(VT_ERROR_TEXT("deque index out of range"));
    }
    if (value == VT_OBJ_SENTINEL) {
        return at(d, i);
    }
    at(d, i) = value;
    return vt_const_none;
}

struct deque_it_t {
    vt_obj_base_t base;
    vt_iternext_fun_t iternext;
    deque_t *deque;
    size_t cur;
};

// A deque changed during iteration is read as it is now (the index stays in range).
vt_obj_t deque_it_iternext(vt_obj_t self_in) {
    deque_it_t *it = VT_OBJ_TO_PTR<deque_it_t>(self_in);
    // The length is read afresh at each step. If the first item is popped during iteration, later
    // items move down one position and the next one is skipped.
    if (it->cur < it->deque->len) {
        return at(it->deque, it->cur++);
    }
    return VT_OBJ_NULL;
}

// The iterator is built inside the caller's buffer without a heap allocation, so it is valid only
// as long as that buffer is.
vt_obj_t deque_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(deque_it_t) <= sizeof(vt_obj_iter_buf_t));
    deque_it_t *it = reinterpret_cast<deque_it_t *>(iter_buf);
    it->base.type = &vt_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->deque = deque_of(self_in);
    it->cur = 0;
    return VT_OBJ_FROM_PTR(it);
}

vt_obj_t deque_append(vt_obj_t self_in, vt_obj_t item) {
    push_back(deque_of(self_in), item);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);

vt_obj_t deque_appendleft(vt_obj_t self_in, vt_obj_t item) {
    push_front(deque_of(self_in), item);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

vt_obj_t deque_extend(vt_obj_t self_in, vt_obj_t iterable) {
    extend_from(deque_of(self_in), iterable, false);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

vt_obj_t deque_extendleft(vt_obj_t self_in, vt_obj_t iterable) {
    extend_from(deque_of(self_in), iterable, true);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(deque_extendleft_obj, deque_extendleft);

vt_obj_t deque_pop(vt_obj_t self_in) {
    deque_t *d = deque_of(self_in);
    if (d->len == 0) {
        vt_raise_IndexError(VT_ERROR_TEXT("pop from an empty deque"));
    }
    d->len--;
    vt_obj_t &slot = at(d, d->len);
    vt_obj_t item = slot;
    // Dropping the reference keeps the unused slot from holding the popped item alive for the
    // garbage collector.
    slot = VT_OBJ_NULL;
    return item;
}
VT_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

vt_obj_t deque_popleft(vt_obj_t self_in) {
    deque_t *d = deque_of(self_in);
    if (d->len == 0) {
        vt_raise_IndexError(VT_ERROR_TEXT("pop from an empty deque"));
    }
    vt_obj_t item = d->items[d->head];
    d->items[d->head] = VT_OBJ_NULL;
    d->head = (d->head + 1) % d->alloc;
    d->len--;
    return item;
}
VT_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

vt_obj_t deque_clear(vt_obj_t self_in) {
    deque_t *d = deque_of(self_in);
    // Covers the whole array, not just len items, and keeps its capacity for reuse.
    for (size_t i = 0; i < d->alloc; i++) {
        d->items[i] = VT_OBJ_NULL;
    }
    d->head = 0;
    d->len = 0;
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(deque_clear_obj, deque_clear);

vt_obj_t deque_rotate(size_t n_args, const vt_obj_t *args) {
    deque_t *d = deque_of(args[0]);
    vt_int_t n = n_args > 1 ? vt_obj_get_int(args[1]) : 1;
    if (d->len <= 1) {
        return vt_const_none;
    }
    vt_int_t len = static_cast<vt_int_t>(d->len);
    // The remainder keeps the sign of n, so a negative one is shifted into 0..len-1: for 3 items,
    // -1 becomes 2, and two steps turn 1, 2, 3 into 2, 3, 1.
    n %= len;
    if (n < 0) {
        n += len;
    }
    // Each step moves the last item to the front. Popping first frees a slot, so push_front
    // neither evicts an item nor grows the array.
    for (vt_int_t i = 0; i < n; i++) {
        push_front(d, deque_pop(args[0]));
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(deque_rotate_obj, 1, 2, deque_rotate);

vt_obj_t deque_count(vt_obj_t self_in, vt_obj_t value) {
    deque_t *d = deque_of(self_in);
    vt_int_t n = 0;
    for (size_t i = 0; i < d->len; i++) {
        n += vt_obj_equal(at(d, i), value);
    }
    return VT_OBJ_NEW_SMALL_INT(n);
}
VT_DEFINE_CONST_FUN_OBJ_2(deque_count_obj, deque_count);

void deque_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    // A null dest[0] marks a load, so only reading maxlen is answered here; an unbounded deque
    // reports None rather than -1.
    if (dest[0] == VT_OBJ_NULL && attr == VT_QSTR_maxlen) {
        deque_t *d = deque_of(self_in);
        dest[0] = d->maxlen < 0 ? vt_const_none : VT_OBJ_NEW_SMALL_INT(d->maxlen);
        return;
    }
    dest[1] = VT_OBJ_SENTINEL;
}

const vt_rom_map_elem_t deque_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_append), VT_ROM_PTR(&deque_append_obj)},
    {VT_ROM_QSTR(VT_QSTR_appendleft), VT_ROM_PTR(&deque_appendleft_obj)},
    {VT_ROM_QSTR(VT_QSTR_clear), VT_ROM_PTR(&deque_clear_obj)},
    {VT_ROM_QSTR(VT_QSTR_count), VT_ROM_PTR(&deque_count_obj)},
    {VT_ROM_QSTR(VT_QSTR_extend), VT_ROM_PTR(&deque_extend_obj)},
    {VT_ROM_QSTR(VT_QSTR_extendleft), VT_ROM_PTR(&deque_extendleft_obj)},
    {VT_ROM_QSTR(VT_QSTR_pop), VT_ROM_PTR(&deque_pop_obj)},
    {VT_ROM_QSTR(VT_QSTR_popleft), VT_ROM_PTR(&deque_popleft_obj)},
    {VT_ROM_QSTR(VT_QSTR_rotate), VT_ROM_PTR(&deque_rotate_obj)},
};
VT_DEFINE_CONST_DICT(deque_locals, deque_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_deque, VT_QSTR_deque, VT_TYPE_FLAG_NONE,
    make_new, deque_make_new,
    print, deque_print,
    unary_op, deque_unary_op,
    binary_op, deque_binary_op,
    attr, deque_attr,
    subscr, deque_subscr,
    iter, deque_getiter,
    locals_dict, VT_DICT_PTR(&deque_locals));
