// The list type: a growable array of words with zeroed spare slots.
#include "py/objlist.h"

#include "py/runtime.h"
#include "py/seqsort.h"
#include "py/sequence.h"

namespace {

// Implements a mutable sequence as a length, a capacity and one heap array of object words. The
// functions callable from C do the main work, and the local functions adapt them to the type slots
// and the method table that the type object at the end ties together. Growth and removal zero the
// slots beyond the length, while integer subscripts, stores and pops share one range check. A
// resize may move the array, so the item pointer has to be read again after a call that can
// resize. Sorting lends the list a temporary array and afterwards puts the real one back.
constexpr size_t LIST_MIN_ALLOC = 4;

inline vt_obj_list_t *list_ptr(vt_obj_t o) { return VT_OBJ_TO_PTR<vt_obj_list_t>(o); }

// Resize the item array to exactly new_alloc slots, zeroing any new spare slots.
void list_realloc(vt_obj_list_t *self, size_t new_alloc) {
    // Both m_renew and the clearing below need the old capacity, so alloc changes last. Growing
    // from 4 to 8 zeroes slots 4 to 7. A caller that shrinks must already have len at or below
    // new_alloc, because len is not adjusted here.
    self->items = m_renew(vt_obj_t, self->items, self->alloc, new_alloc);
    if (new_alloc > self->alloc) {
        vt_seq_clear(self->items + self->alloc, new_alloc - self->alloc);
    }
    self->alloc = new_alloc;
}

// Normalise an integer index against the length ("%q index out of range").
size_t list_index(vt_obj_list_t *self, vt_obj_t index) {
    vt_int_t i;
    if (vt_obj_is_small_int(index)) {
        i = VT_OBJ_SMALL_INT_VALUE(index);
    } else if (!vt_obj_get_int_maybe(index, &i)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q indices must be integers, not %s"), VT_QSTR_list,
                                vt_obj_get_type_str(index));
    }
    vt_int_t len = static_cast<vt_int_t>(self->len);
    // Negative indexes count from the end: with len 5, -1 becomes 4 and -5 becomes 0, while -6
    // becomes -1 and is rejected below. On an empty list every index is rejected.
    if (i < 0) {
        i += len;
    }
    if (i < 0 || i >= len) {
        vt_raise_IndexError_varg(VT_ERROR_TEXT("%q index out of range"), VT_QSTR_list);
    }
    return static_cast<size_t>(i);
}

// Writes the fields without looking at the old ones, so sorting can use it on a live list whose
// fields it has saved. The length is n at once although the slots are only zeroed, so a caller
// passing n above 0 must fill them.
void list_init(vt_obj_list_t *o, size_t n) {
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new(vt_obj_t, o->alloc);
    vt_seq_clear(o->items, o->alloc);
}

// Replace items [start, stop) with the n given items (step 1).
void list_replace_slice(vt_obj_list_t *self, size_t start, size_t stop, size_t n, const vt_obj_t *items) {
    size_t old_n = stop - start;
    // Growing: with len 5, replacing [1, 3) by 4 items gives grow 2 and need 7. The tail moves
    // from slot 3 to slot 5 before the new items fill slots 1 to 4; the other order would
    // overwrite the tail.
    if (n > old_n) {
        size_t grow = n - old_n;
        size_t need = self->len + grow;
        if (need > self->alloc) {
            // The array may move here, so items must not point into this list.
            list_realloc(self, need);
        }
        vt_seq_copy(self->items + stop + grow, self->items + stop, self->len - stop);
        vt_seq_copy(self->items + start, items, n);
        self->len = need;
    } else {
        // Here the new items fit in the replaced range, so they go in first and the tail closes
        // the gap. With len 5, replacing [1, 4) by 1 item gives shrink 2: the tail moves from slot
        // 4 to slot 2, len becomes 3, and slots 3 and 4 are zeroed. A deletion arrives with n = 0
        // and null items.
        size_t shrink = old_n - n;
        vt_seq_copy(self->items + start, items, n);
        vt_seq_copy(self->items + start + n, self->items + stop, self->len - stop);
        self->len -= shrink;
        vt_seq_clear(self->items + self->len, shrink);
    }
}

}  // namespace

// ---- C interface ----

vt_obj_t vt_obj_new_list(size_t n, const vt_obj_t *items) {
    vt_obj_list_t *o = vt_obj_malloc(vt_obj_list_t, &vt_type_list);
    list_init(o, n);
    // Null items leave n zeroed slots that already count in the length; the + and * operators
    // build their results this way and fill them right after.
    if (items != nullptr) {
        vt_seq_copy(o->items, items, n);
    }
    return VT_OBJ_FROM_PTR(o);
}

// Hands out the live array rather than a copy, so the pointer is good only until the list is next
// resized.
void vt_obj_list_get(vt_obj_t self_in, size_t *len, vt_obj_t **items) {
    vt_obj_list_t *self = list_ptr(self_in);
    *len = self->len;
    *items = self->items;
}

void vt_obj_list_set_len(vt_obj_t self_in, size_t len) {
    // Only for C code that filled the slots itself: the length never exceeds the capacity.
    vt_obj_list_t *self = list_ptr(self_in);
    // A larger length is ignored without an error, so the slots must be reserved beforehand, for
    // example with vt_obj_new_list(n, nullptr).
    if (len <= self->alloc) {
        self->len = len;
    }
}

void vt_obj_list_store(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    vt_obj_list_t *self = list_ptr(self_in);
    self->items[list_index(self, index)] = value;
}

vt_obj_t vt_obj_list_append(vt_obj_t self_in, vt_obj_t arg) {
    vt_obj_list_t *self = list_ptr(self_in);
    // Doubling keeps repeated appends cheap and relies on alloc not being 0. That holds because
    // list_init starts at 4 or more and pop halves only capacities above 4, so the smallest result
    // is 5 / 2 = 2.
    if (self->len >= self->alloc) {
        list_realloc(self, self->alloc * 2);
    }
    self->items[self->len++] = arg;
    return vt_const_none;
}

vt_obj_t vt_obj_list_extend(vt_obj_t self_in, vt_obj_t arg) {
    if (vt_obj_is_exact_type(arg, &vt_type_list)) {
        vt_obj_list_t *self = list_ptr(self_in);
        vt_obj_list_t *other = list_ptr(arg);
        size_t n = other->len;  // read first: arg may be self
        if (self->len + n > self->alloc) {
            // The 4 extra slots spare the next few appends a resize. other->items is read only
            // after this, so extending a list by itself copies from the moved array.
            list_realloc(self, self->len + n + 4);
        }
        vt_seq_copy(self->items + self->len, other->items, n);
        self->len += n;
    } else {
        // Items are appended as they arrive, so those added before the iterator raises stay in the
        // list.
        vt_obj_iter_buf_t iter_buf;
        vt_obj_t iterable = vt_getiter(arg, &iter_buf);
        vt_obj_t item;
        while ((item = vt_iternext(iterable)) != VT_OBJ_NULL) {
            vt_obj_list_append(self_in, item);
        }
    }
    // Returning the list lets += use this result directly; the extend method wraps the call to
    // return None.
    return self_in;
}

vt_obj_t vt_obj_list_pop(vt_obj_t self_in, vt_int_t index) {
    vt_obj_list_t *self = list_ptr(self_in);
    if (self->len == 0) {
        vt_raise_IndexError_varg(VT_ERROR_TEXT("pop from empty %q"), VT_QSTR_list);
    }
    size_t i = list_index(self, VT_OBJ_NEW_SMALL_INT(index));
    vt_obj_t ret = self->items[i];
    // With len lowered first, len - i is the number of items behind the removed one: popping index
    // 1 of 4 moves 2 items, then zeroes slot 3.
    self->len -= 1;
    vt_seq_copy(self->items + i, self->items + i + 1, self->len - i);
    self->items[self->len] = VT_OBJ_NULL;
    // With alloc 16 the array is halved once len drops to 7, which leaves 8 slots and one of them
    // free. The strict comparison ensures that the remaining items fit.
    if (self->alloc > LIST_MIN_ALLOC && self->len < self->alloc / 2) {
        list_realloc(self, self->alloc / 2);
    }
    return ret;
}

void vt_obj_list_insert(vt_obj_t self_in, vt_int_t index, vt_obj_t value) {
    vt_obj_list_t *self = list_ptr(self_in);
    vt_int_t len = static_cast<vt_int_t>(self->len);
    // Out-of-range positions are clamped, not rejected: with len 3, -5 becomes 0 and 10 becomes 3,
    // which appends.
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    }
    if (index > len) {
        index = len;
    }
    // The placeholder makes room and raises len by one, and may move the array, so items is read
    // only afterwards. Inserting at 1 into 3 items then shifts 4 - 1 - 1 = 2 of them.
    vt_obj_list_append(self_in, VT_OBJ_NULL);
    size_t i = static_cast<size_t>(index);
    vt_seq_copy(self->items + i + 1, self->items + i, self->len - 1 - i);
    self->items[i] = value;
}

vt_obj_t vt_obj_list_remove(vt_obj_t self_in, vt_obj_t value) {
    vt_obj_t args[2] = {self_in, value};
    vt_obj_list_t *self = list_ptr(self_in);
    // The arguments are laid out as for the index method: the list, then the value. The pop below
    // checks the found position against the current length again.
    vt_obj_t index = vt_seq_index_obj(&self->items, &self->len, 2, args);
    vt_obj_list_pop(self_in, VT_OBJ_SMALL_INT_VALUE(index));
    return vt_const_none;
}

namespace {

// The list's own fields, kept on the C stack while the list holds its temporary array.
struct sort_restore_t {
    vt_obj_list_t *self;
    vt_obj_t *items;
    size_t len;
    size_t alloc;
};

// Overwrites whatever the list holds by then, so items that Python code added during the sort are
// dropped.
void sort_restore(sort_restore_t *r) {
    r->self->items = r->items;
    r->self->len = r->len;
    r->self->alloc = r->alloc;
}

}  // namespace

vt_obj_t vt_obj_list_sort(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    static const vt_arg_t allowed_args[] = {
        {VT_QSTR_key, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_reverse, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
    };
    // The order must match allowed_args, since these values index the parsed results.
    enum { ARG_key, ARG_reverse };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed_args)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed_args), allowed_args, args);
    vt_obj_list_t *self = list_ptr(pos_args[0]);
    // Arguments are already checked at this point, but a key function is not called for 0 or 1
    // items.
    if (self->len < 2) {
        return vt_const_none;
    }
    vt_obj_t key = args[ARG_key].u_obj == vt_const_none ? VT_OBJ_NULL : args[ARG_key].u_obj;
    // Comparisons and keys run Python code that may change the list: during the sort
    // it holds a fresh empty array, so such changes cannot touch the array being sorted.
    sort_restore_t saved = {self, self->items, self->len, self->alloc};
    list_init(self, 0);
    vt_obj_t *placeholder = self->items;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_seq_sort(saved.items, saved.len, key, args[ARG_reverse].u_bool);
        nlr_pop();
    } else {
        // The items go back before the exception travels on, so the caller does not find the
        // temporary array in the list.
        sort_restore(&saved);
        nlr_jump(nlr.ret_val);
    }
    // Must be worked out before the restore overwrites both fields. A nonzero length shows items
    // left behind; a different pointer shows that the temporary array was replaced. The real array
    // is put back even when ValueError follows.
    bool modified = self->len != 0 || self->items != placeholder;
    sort_restore(&saved);
    if (modified) {
        vt_raise_ValueError(VT_ERROR_TEXT("list modified during sort"));
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, vt_obj_list_sort);

namespace {

// ---- Type slots ----

void list_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    vt_obj_list_t *o = list_ptr(o_in);
    const char *sep = ", ";
    // For JSON the separator comes from the extended printer, so print must then point to a
    // vt_print_ext_t. Other kinds, plain str included, show the items in repr form, which keeps
    // strings quoted.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON) {
        sep = reinterpret_cast<const vt_print_ext_t *>(print)->item_separator;
        kind = PRINT_JSON;
    } else {
        kind = PRINT_REPR;
    }
    vt_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            vt_print_str(print, sep);
        }
        vt_obj_print_helper(print, o->items[i], kind);
    }
    vt_print_str(print, "]");
}

vt_obj_t list_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return vt_obj_new_list(0, nullptr);
    }
    // Exact tuples and lists are copied in one block; other arguments, subclasses included, go
    // through extend below.
    if (vt_obj_is_exact_type(args[0], &vt_type_tuple) || vt_obj_is_exact_type(args[0], &vt_type_list)) {
        size_t len;
        vt_obj_t *items;
        vt_obj_get_array(args[0], &len, &items);
        return vt_obj_new_list(len, items);
    }
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    return vt_obj_list_extend(list, args[0]);
}

vt_obj_t list_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    vt_obj_list_t *self = list_ptr(self_in);
    switch (op) {
        case VT_UNARY_OP_BOOL: return vt_obj_new_bool(self->len != 0);
        case VT_UNARY_OP_LEN: return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(self->len));
        default: return VT_OBJ_NULL;
    }
}

vt_obj_t list_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    vt_obj_list_t *o = list_ptr(lhs);
    switch (op) {
        case VT_BINARY_OP_ADD: {
            // Unlike +=, which takes an iterable, + accepts only another exact list.
            if (!vt_obj_is_exact_type(rhs, &vt_type_list)) {
                return VT_OBJ_NULL;
            }
            vt_obj_list_t *p = list_ptr(rhs);
            vt_obj_t res = vt_obj_new_list(o->len + p->len, nullptr);
            vt_obj_list_t *s = list_ptr(res);
            vt_seq_copy(s->items, o->items, o->len);
            vt_seq_copy(s->items + o->len, p->items, p->len);
            return res;
        }
        case VT_BINARY_OP_INPLACE_ADD:
            return vt_obj_list_extend(lhs, rhs);
        case VT_BINARY_OP_MULTIPLY:
        case VT_BINARY_OP_INPLACE_MULTIPLY: {
            vt_int_t n;
            if (!(vt_obj_is_int(rhs) || vt_obj_is_bool(rhs)) || !vt_obj_get_int_maybe(rhs, &n)) {
                return VT_OBJ_NULL;
            }
            if (n < 0) {
                n = 0;
            }
            size_t total = vt_seq_multiply_len(o->len, static_cast<size_t>(n));
            // The result is dropped: the call is made for its check on the size in bytes, after
            // the one on the item count.
            vt_seq_multiply_len(sizeof(vt_obj_t), total);
            if (op == VT_BINARY_OP_INPLACE_MULTIPLY) {
                // `l *= n` repeats the list in place, as `+=` extends it.
                size_t len = o->len;
                if (total > o->alloc) {
                    list_realloc(o, total);
                }
                // The first copy is already in place, so k starts at 1: len 2 and n = 3 write at
                // slots 2 and 4 for a total of 6.
                for (size_t k = 1; k < static_cast<size_t>(n); k++) {
                    vt_seq_copy(o->items + k * len, o->items, len);
                }
                // Only n = 0 gives a total below the old length, and then the old items are
                // zeroed.
                vt_seq_clear(o->items + total, o->len > total ? o->len - total : 0);
                o->len = total;
                return lhs;
            }
            vt_obj_t res = vt_obj_new_list(total, nullptr);
            vt_seq_multiply(o->items, sizeof(vt_obj_t), o->len, static_cast<size_t>(n), list_ptr(res)->items);
            return res;
        }
        case VT_BINARY_OP_EQUAL:
            if (!vt_obj_is_exact_type(rhs, &vt_type_list)) {
                return vt_const_false;
            }
            // The addresses of items and len are passed, so the helper can read them afresh if
            // comparing elements changes a list.
            return vt_obj_new_bool(vt_seq_cmp_objs(op, &o->items, &o->len, &list_ptr(rhs)->items, &list_ptr(rhs)->len));
        case VT_BINARY_OP_LESS:
        case VT_BINARY_OP_LESS_EQUAL:
        case VT_BINARY_OP_MORE:
        case VT_BINARY_OP_MORE_EQUAL:
            if (!vt_obj_is_exact_type(rhs, &vt_type_list)) {
                return VT_OBJ_NULL;
            }
            return vt_obj_new_bool(vt_seq_cmp_objs(op, &o->items, &o->len, &list_ptr(rhs)->items, &list_ptr(rhs)->len));
        default:
            return VT_OBJ_NULL;
    }
}

// One slot serves three operations, told apart by value: VT_OBJ_SENTINEL reads, VT_OBJ_NULL
// deletes, and other values are stored.
vt_obj_t list_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    vt_obj_list_t *self = list_ptr(self_in);
    if (vt_obj_is_type(index, &vt_type_slice)) {
        vt_bound_slice_t b;
        bool step1 = vt_seq_get_fast_slice_indexes(self->len, index, &b);
        if (value == VT_OBJ_SENTINEL) {
            if (!step1) {
                return vt_seq_extract_slice(self->items, &b);
            }
            return vt_obj_new_list(static_cast<size_t>(b.stop - b.start), self->items + b.start);
        }
        // Slices with a step other than 1 can be read but not assigned or deleted.
        if (!step1) {
            nlr_raise(vt_obj_new_exception(&vt_type_NotImplementedError));
        }
        size_t n;
        vt_obj_t *items;
        if (value == VT_OBJ_NULL) {
            n = 0;
            items = nullptr;
        } else {
            // Without the copy, items would point into the array being shifted. With l = [1, 2],
            // l[1:1] = l gives [1, 1, 2, 2].
            if (value == self_in) {
                value = vt_obj_new_list(self->len, self->items);  // l[a:b] = l
            }
            vt_obj_get_array(value, &n, &items);
        }
        list_replace_slice(self, static_cast<size_t>(b.start), static_cast<size_t>(b.stop), n, items);
        return vt_const_none;
    }
    if (value == VT_OBJ_SENTINEL) {
        return self->items[list_index(self, index)];
    }
    if (value == VT_OBJ_NULL) {
        size_t i = list_index(self, index);
        vt_obj_list_pop(self_in, static_cast<vt_int_t>(i));
        return vt_const_none;
    }
    self->items[list_index(self, index)] = value;
    return vt_const_none;
}

// Polymorphic iterator: {type, iternext, the list, index}; the length is read at every step.
struct list_it_t {
    vt_obj_base_t base;
    vt_iternext_fun_t iternext;
    vt_obj_list_t *list;
    size_t cur;
};
// The iterator is built inside the caller's buffer instead of on the heap, so it has to fit there.
static_assert(sizeof(list_it_t) <= sizeof(vt_obj_iter_buf_t));

// Items appended during a loop are visited too. Removing the current item skips the next: after 1
// is removed from [1, 2, 3] while being visited, 2 sits in slot 0 and 3 comes next.
vt_obj_t list_it_iternext(vt_obj_t self_in) {
    list_it_t *self = VT_OBJ_TO_PTR<list_it_t>(self_in);
    if (self->cur < self->list->len) {
        return self->list->items[self->cur++];
    }
    return VT_OBJ_NULL;
}

vt_obj_t list_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf) {
    list_it_t *o = reinterpret_cast<list_it_t *>(iter_buf);
    o->base.type = &vt_type_polymorph_iter;
    o->iternext = list_it_iternext;
    o->list = list_ptr(o_in);
    o->cur = 0;
    return VT_OBJ_FROM_PTR(o);
}

// ---- Methods ----

VT_DEFINE_CONST_FUN_OBJ_2(list_append_obj, vt_obj_list_append);

vt_obj_t list_extend(vt_obj_t self_in, vt_obj_t arg) {
    vt_obj_list_extend(self_in, arg);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);

vt_obj_t list_clear(vt_obj_t self_in) {
    vt_obj_list_t *self = list_ptr(self_in);
    self->len = 0;
    // The first old items survive the resize, so all 4 slots are zeroed afterwards. The capacity
    // may also grow here, as pop can leave it below 4.
    self->items = m_renew(vt_obj_t, self->items, self->alloc, LIST_MIN_ALLOC);
    self->alloc = LIST_MIN_ALLOC;
    vt_seq_clear(self->items, LIST_MIN_ALLOC);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

vt_obj_t list_copy(vt_obj_t self_in) {
    vt_obj_list_t *self = list_ptr(self_in);
    return vt_obj_new_list(self->len, self->items);
}
VT_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

vt_obj_t list_count(vt_obj_t self_in, vt_obj_t value) {
    vt_obj_list_t *self = list_ptr(self_in);
    return vt_seq_count_obj(&self->items, &self->len, value);
}
VT_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

vt_obj_t list_index_method(size_t n_args, const vt_obj_t *args) {
    vt_obj_list_t *self = list_ptr(args[0]);
    return vt_seq_index_obj(&self->items, &self->len, n_args, args);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index_method);

vt_obj_t list_insert(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    vt_obj_list_insert(self_in, vt_obj_get_int(index), value);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

vt_obj_t list_pop(size_t n_args, const vt_obj_t *args) {
    vt_obj_list_t *self = list_ptr(args[0]);
    if (self->len == 0) {
        vt_raise_IndexError_varg(VT_ERROR_TEXT("pop from empty %q"), VT_QSTR_list);
    }
    vt_int_t index = -1;
    if (n_args == 2) {
        // The position is resolved to a nonnegative one here, because vt_obj_list_pop takes a
        // machine integer; the default -1 is resolved there to the last item.
        index = static_cast<vt_int_t>(list_index(self, args[1]));
    }
    return vt_obj_list_pop(args[0], index);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

// Bound without a wrapper, like append, because the C function already takes objects and returns
// None.
VT_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, vt_obj_list_remove);

vt_obj_t list_reverse(vt_obj_t self_in) {
    vt_obj_list_t *self = list_ptr(self_in);
    // j is one past the right-hand item. With len 3, slots 0 and 2 are swapped, then i = 1 and j =
    // 2 end the loop with the middle item untouched; an empty list never enters it.
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        vt_obj_t t = self->items[i];
        self->items[i] = self->items[j - 1];
        self->items[j - 1] = t;
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

const vt_rom_map_elem_t list_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_append), VT_ROM_PTR(&list_append_obj)},
    {VT_ROM_QSTR(VT_QSTR_clear), VT_ROM_PTR(&list_clear_obj)},
    {VT_ROM_QSTR(VT_QSTR_copy), VT_ROM_PTR(&list_copy_obj)},
    {VT_ROM_QSTR(VT_QSTR_count), VT_ROM_PTR(&list_count_obj)},
    {VT_ROM_QSTR(VT_QSTR_extend), VT_ROM_PTR(&list_extend_obj)},
    {VT_ROM_QSTR(VT_QSTR_index), VT_ROM_PTR(&list_index_obj)},
    {VT_ROM_QSTR(VT_QSTR_insert), VT_ROM_PTR(&list_insert_obj)},
    {VT_ROM_QSTR(VT_QSTR_pop), VT_ROM_PTR(&list_pop_obj)},
    {VT_ROM_QSTR(VT_QSTR_remove), VT_ROM_PTR(&list_remove_obj)},
    {VT_ROM_QSTR(VT_QSTR_reverse), VT_ROM_PTR(&list_reverse_obj)},
    {VT_ROM_QSTR(VT_QSTR_sort), VT_ROM_PTR(&list_sort_obj)},
};
VT_DEFINE_CONST_DICT(list_locals_dict, list_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_list, VT_QSTR_list, VT_TYPE_FLAG_JSON,
    make_new, list_make_new,
    print, list_print,
    unary_op, list_unary_op,
    binary_op, list_binary_op,
    subscr, list_subscr,
    iter, list_getiter,
    locals_dict, VT_DICT_PTR(&list_locals_dict));
