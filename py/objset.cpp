// set and frozenset over the set table of py/map.cpp.
#include <cstring>

#include "py/obj.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// Implements set and frozenset with one object layout and one group of functions, told apart by
// the type pointer in the header. Changes and membership tests go through vt_set_lookup, whose
// mode says whether to find, add, remove or toggle an item. Operators that make a new set copy the
// left operand, or start an empty set of its type, and fill it before handing it out, so a
// frozenset is altered only while it is being built. Operands that are not sets are iterated
// directly or gathered into a temporary set by as_set.
struct vt_obj_set_t {
    vt_obj_base_t base;
    vt_set_t set;
};

struct vt_obj_set_it_t {
    vt_obj_base_t base;
    vt_obj_set_t *set;
    // The table slot to look at next, not a count of items given; empty slots are passed over.
    size_t cur;
};
// set_getiter may place the iterator in a vt_obj_iter_buf_t, so it must fit there.
static_assert(sizeof(vt_obj_set_it_t) <= sizeof(vt_obj_iter_buf_t));

static vt_obj_set_t *set_of(vt_obj_t o) {
    return VT_OBJ_TO_PTR<vt_obj_set_t>(o);
}

// Exact types only: an instance of a subclass counts as an ordinary iterable in as_set and is
// declined by the operators that need two sets.
static bool is_set_or_frozenset(vt_obj_t o) {
    return vt_obj_is_exact_type(o, &vt_type_set) || vt_obj_is_exact_type(o, &vt_type_frozenset);
}

// `n` is the room asked for, not the number of items; the set starts empty.
static vt_obj_set_t *set_new_empty(const vt_obj_type_t *type, size_t n) {
    vt_obj_set_t *s = vt_obj_malloc(vt_obj_set_t, type);
    s->base.type = type;
    vt_set_init(&s->set, n);
    return s;
}

// Items already present are left alone, so duplicates collapse. If the iterable raises partway,
// the items added before that stay in self.
static void set_add_all(vt_obj_set_t *self, vt_obj_t iterable) {
    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(iterable, &buf);
    for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
        vt_set_lookup(&self->set, item, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// Sizing the table for n_args allows for the case in which no two items are equal. With duplicates
// the set ends up smaller: items 1, 2, 1 give {1, 2}.
vt_obj_t vt_obj_new_set(size_t n_args, const vt_obj_t *items) {
    vt_obj_set_t *s = set_new_empty(&vt_type_set, n_args);
    for (size_t i = 0; i < n_args; i++) {
        vt_set_lookup(&s->set, items[i], VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return VT_OBJ_FROM_PTR(s);
}

// Does not check the type of self_in, so the caller must pass a set object.
void vt_obj_set_store(vt_obj_t self_in, vt_obj_t item) {
    vt_set_lookup(&set_of(self_in)->set, item, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

static vt_obj_t set_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 1, false));
    // Starts with no room because the length of an iterable is not known; the table grows as items
    // are added.
    vt_obj_set_t *s = set_new_empty(type, 0);
    if (n_args == 1) {
        set_add_all(s, args[0]);
    }
    return VT_OBJ_FROM_PTR(s);
}

// Copies the table slot by slot instead of inserting the items again, so no item is hashed or
// compared. This needs the new table to have the same alloc, since an item's slot depends on the
// table size.
static vt_obj_t set_copy_as(vt_obj_t self_in, const vt_obj_type_t *type) {
    vt_obj_set_t *self = set_of(self_in);
    vt_obj_set_t *other = set_new_empty(type, self->set.alloc);
    other->set.used = self->set.used;
    // A set with alloc 0 may have a null table, as set_intersect leaves one, and memcpy must not
    // be given a null pointer.
    if (self->set.alloc > 0) {
        // The length comes from vt_set_table_len, not from alloc, so that the whole table is
        // copied as the set code lays it out.
        std::memcpy(other->set.table, self->set.table, vt_set_table_len(&self->set) * sizeof(vt_obj_t));
    }
    return VT_OBJ_FROM_PTR(other);
}

// A temporary set for an operand that is not one.
static vt_obj_set_t *as_set(vt_obj_t o) {
    // Returned as it is, not copied, so callers may only read from the result.
    if (is_set_or_frozenset(o)) {
        return set_of(o);
    }
    vt_obj_set_t *s = set_new_empty(&vt_type_set, 0);
    set_add_all(s, o);
    return s;
}

// ---- Printing, iteration ----

static void set_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_obj_set_t *self = set_of(self_in);
    bool frozen = self->base.type == &vt_type_frozenset;
    // An empty set prints as `set()`, because `{}` is an empty dict. The two pieces together make
    // `frozenset()` for the other type.
    if (self->set.used == 0) {
        if (frozen) {
            vt_print_str(print, "frozen");
        }
        vt_print_str(print, "set()");
        return;
    }
    if (frozen) {
        vt_print_str(print, "frozenset(");
    }
    vt_print_str(print, "{");
    bool first = true;
    // Items appear in slot order, which need not be the order in which they were added.
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (vt_set_slot_is_filled(&self->set, i)) {
            if (!first) {
                vt_print_str(print, ", ");
            }
            first = false;
            vt_obj_print_helper(print, self->set.table[i], PRINT_REPR);
        }
    }
    vt_print_str(print, "}");
    if (frozen) {
        vt_print_str(print, ")");
    }
}

static vt_obj_t set_it_iternext(vt_obj_t self_in) {
    vt_obj_set_it_t *it = VT_OBJ_TO_PTR<vt_obj_set_it_t>(self_in);
    // The table is reached through the set at each call and not remembered, as adding items
    // between calls may replace it.
    vt_set_t *set = &it->set->set;
    for (size_t i = it->cur; i < set->alloc; i++) {
        if (vt_set_slot_is_filled(set, i)) {
            it->cur = i + 1;
            return set->table[i];
        }
    }
    // Keeps an exhausted iterator at the end, so the next call does not scan the empty slots
    // again.
    it->cur = set->alloc;
    return VT_OBJ_NULL;
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_set_it, VT_QSTR_iterator, VT_TYPE_FLAG_ITER_NEXT, iter, set_it_iternext);

static vt_obj_t set_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf) {
    // Uses the caller's buffer when there is one, which spares an allocation; otherwise the
    // iterator goes on the heap.
    vt_obj_set_it_t *it = iter_buf != nullptr ? reinterpret_cast<vt_obj_set_it_t *>(iter_buf)
                                              : vt_obj_malloc(vt_obj_set_it_t, &vt_type_set_it);
    it->base.type = &vt_type_set_it;
    it->set = set_of(self_in);
    it->cur = 0;
    return VT_OBJ_FROM_PTR(it);
}

// ---- Set algebra ----

static vt_obj_t set_add(vt_obj_t self_in, vt_obj_t item) {
    vt_obj_set_store(self_in, item);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static vt_obj_t set_clear(vt_obj_t self_in) {
    vt_set_clear(&set_of(self_in)->set);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static vt_obj_t set_copy(vt_obj_t self_in) {
    // Keeps the type, so a copy of a frozenset is again a frozenset, and so are the results of the
    // operations that begin with this copy.
    return set_copy_as(self_in, set_of(self_in)->base.type);
}
static VT_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static vt_obj_t set_discard(vt_obj_t self_in, vt_obj_t item) {
    // An item that is not there is no error; set_remove is the variant that raises.
    vt_set_lookup(&set_of(self_in)->set, item, VT_MAP_LOOKUP_REMOVE_IF_FOUND);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static vt_obj_t set_remove(vt_obj_t self_in, vt_obj_t item) {
    // The lookup gives the removed item, or VT_OBJ_NULL if there was none, which becomes a
    // KeyError carrying the item.
    if (vt_set_lookup(&set_of(self_in)->set, item, VT_MAP_LOOKUP_REMOVE_IF_FOUND) == VT_OBJ_NULL) {
        vt_raise_type_arg(&vt_type_KeyError, item);
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static vt_obj_t set_pop(vt_obj_t self_in) {
    // Which item goes depends on the table, not on the order of insertion.
    vt_obj_t item = vt_set_remove_first(&set_of(self_in)->set);
    if (item == VT_OBJ_NULL) {
        vt_raise_msg_varg(&vt_type_KeyError, VT_ERROR_TEXT("pop from empty %q"), (qstr)VT_QSTR_set);
    }
    return item;
}
static VT_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static void set_diff_update_with(vt_obj_set_t *self, vt_obj_t other) {
    // A set minus itself is empty. Handled apart, as the loop below would remove items from the
    // table it is iterating over.
    if (VT_OBJ_FROM_PTR(self) == other) {
        vt_set_clear(&self->set);
        return;
    }
    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(other, &buf);
    for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
        vt_set_lookup(&self->set, item, VT_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
}

static vt_obj_t set_difference(size_t n_args, const vt_obj_t *args) {
    // With no further arguments the result is just a copy. {1, 2, 3}.difference([1], [3]) removes
    // 1, then 3, and gives {2}.
    vt_obj_t res = set_copy(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        set_diff_update_with(set_of(res), args[i]);
    }
    return res;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static vt_obj_t set_difference_update(size_t n_args, const vt_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        // The operands are applied one after another, so if a later one raises, the removals made
        // so far remain.
        set_diff_update_with(set_of(args[0]), args[i]);
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static vt_obj_t set_update(size_t n_args, const vt_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        set_add_all(set_of(args[0]), args[i]);
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static vt_obj_t set_union(size_t n_args, const vt_obj_t *args) {
    // The copy comes first, so where items are equal the one from args[0] is kept.
    vt_obj_t res = set_copy(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        set_add_all(set_of(res), args[i]);
    }
    return res;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR(set_union_obj, 1, set_union);

// The result is built in a new table; in place, that table replaces self's.
static vt_obj_t set_intersect(vt_obj_t self_in, vt_obj_t other, bool update) {
    // A set intersected with itself is unchanged: nothing to do in place, otherwise a copy.
    if (self_in == other) {
        return update ? vt_const_none : set_copy(self_in);
    }
    vt_obj_set_t *self = set_of(self_in);
    // Takes self's type, so frozenset & set gives a frozenset.
    vt_obj_set_t *out = set_new_empty(self->base.type, 0);
    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(other, &buf);
    // Walks other and looks each item up in self, so other can be any iterable and its duplicates
    // collapse in out. {1, 2} with [2, 3, 2] gives {2}. The objects kept are those from other.
    for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
        if (vt_set_lookup(&self->set, item, VT_MAP_LOOKUP) != VT_OBJ_NULL) {
            vt_set_lookup(&out->set, item, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    if (!update) {
        return VT_OBJ_FROM_PTR(out);
    }
    // Self is touched only after the loop has finished, so an exception raised while iterating or
    // comparing leaves it as it was.
    vt_set_clear(&self->set);
    self->set = out->set;
    // The table now belongs to self. Emptying out ensures that two set objects never hold the same
    // table.
    out->set = vt_set_t{0, 0, nullptr};
    return vt_const_none;
}

static vt_obj_t set_intersection(vt_obj_t self_in, vt_obj_t other) {
    return set_intersect(self_in, other, false);
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

static vt_obj_t set_intersection_update(vt_obj_t self_in, vt_obj_t other) {
    return set_intersect(self_in, other, true);
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

static vt_obj_t set_isdisjoint(vt_obj_t self_in, vt_obj_t other) {
    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(other, &buf);
    // Stops at the first common item, so other may be only partly consumed. An empty other is
    // disjoint from any set.
    for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
        if (vt_set_lookup(&set_of(self_in)->set, item, VT_MAP_LOOKUP) != VT_OBJ_NULL) {
            return vt_const_false;
        }
    }
    return vt_const_true;
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

static bool set_is_subset(vt_obj_set_t *a, vt_obj_set_t *b, bool proper) {
    // Sets hold no duplicates, so the counts alone can rule a subset out. With `proper`, equal
    // counts do too: {1, 2} is not a proper subset of {1, 2}.
    if (a->set.used > b->set.used || (proper && a->set.used == b->set.used)) {
        return false;
    }
    for (size_t i = 0; i < a->set.alloc; i++) {
        // The filled test must come first, as an unfilled slot holds no item to look up. An empty
        // `a` passes straight through and is a subset of any set.
        if (vt_set_slot_is_filled(&a->set, i) && vt_set_lookup(&b->set, a->set.table[i], VT_MAP_LOOKUP) == VT_OBJ_NULL) {
            return false;
        }
    }
    return true;
}

static vt_obj_t set_issubset(vt_obj_t self_in, vt_obj_t other) {
    // Other may be any iterable; as_set makes it searchable.
    return vt_obj_new_bool(set_is_subset(set_of(self_in), as_set(other), false));
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static vt_obj_t set_issuperset(vt_obj_t self_in, vt_obj_t other) {
    // The same test with the operands exchanged: self is a superset if other is a subset of it.
    return vt_obj_new_bool(set_is_subset(as_set(other), set_of(self_in), false));
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static void set_symdiff_update_with(vt_obj_set_t *self, vt_obj_t other_in) {
    // Equal operands cancel out. Without this case the loop would remove items from the table it
    // is walking.
    if (VT_OBJ_FROM_PTR(self) == other_in) {
        vt_set_clear(&self->set);
        return;
    }
    // Duplicates must be gone before the toggling below. With [2, 2] taken item by item, 2 would
    // be added and then removed again; as a set it is toggled once.
    vt_obj_set_t *other = as_set(other_in);
    for (size_t i = 0; i < other->set.alloc; i++) {
        if (vt_set_slot_is_filled(&other->set, i)) {
            // Adds an item that self lacks and removes one it has, so {1, 2} with {2, 3} ends as
            // {1, 3}.
            vt_set_lookup(&self->set, other->set.table[i], VT_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
        }
    }
}

static vt_obj_t set_symmetric_difference(vt_obj_t self_in, vt_obj_t other) {
    vt_obj_t res = set_copy(self_in);
    set_symdiff_update_with(set_of(res), other);
    return res;
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static vt_obj_t set_symmetric_difference_update(vt_obj_t self_in, vt_obj_t other) {
    set_symdiff_update_with(set_of(self_in), other);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

static vt_obj_t set_contains(vt_obj_t self_in, vt_obj_t item) {
    return vt_obj_new_bool(vt_set_lookup(&set_of(self_in)->set, item, VT_MAP_LOOKUP) != VT_OBJ_NULL);
}
static VT_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

// ---- Operators ----

static vt_obj_t set_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    vt_obj_set_t *self = set_of(self_in);
    switch (op) {
        case VT_UNARY_OP_BOOL:
            return vt_obj_new_bool(self->set.used != 0);
        case VT_UNARY_OP_LEN:
            return VT_OBJ_NEW_SMALL_INT(self->set.used);
        case VT_UNARY_OP_HASH:
            // Only a frozenset has a hash. A set can change after being used as a key, so it gets
            // VT_OBJ_NULL.
            if (self->base.type == &vt_type_frozenset) {
                vt_cstack_check();  // nested frozensets hash recursively
                vt_uint_t hash = reinterpret_cast<vt_uint_t>(&vt_type_frozenset);
                for (size_t i = 0; i < self->set.alloc; i++) {
                    if (vt_set_slot_is_filled(&self->set, i)) {
                        // Adding is independent of order, so equal frozensets hash alike even if
                        // their items sit in different slots. The sum is unsigned, so it wraps
                        // without undefined behaviour.
                        hash += VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, self->set.table[i]));
                    }
                }
                return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(hash));
            }
            return VT_OBJ_NULL;
        default:
            return VT_OBJ_NULL;
    }
}

static vt_obj_t set_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    // Only an exact set may be changed by the in-place operators. For a frozenset on the left they
    // make a new object.
    bool in_place = vt_obj_is_exact_type(lhs, &vt_type_set);
    switch (op) {
        case VT_BINARY_OP_CONTAINS:
            // The container is lhs and the item rhs, so rhs need not be a set.
            return set_contains(lhs, rhs);
        case VT_BINARY_OP_EQUAL:
            // Something that is not a set is simply unequal, whereas the comparisons below gather
            // it into a set first.
            if (!is_set_or_frozenset(rhs)) {
                return vt_const_false;
            }
            // Equal counts plus the subset test mean equality. The types are not compared, so a
            // set can equal a frozenset.
            return vt_obj_new_bool(set_of(lhs)->set.used == set_of(rhs)->set.used &&
                                   set_is_subset(set_of(lhs), set_of(rhs), false));
        case VT_BINARY_OP_LESS:
            return vt_obj_new_bool(set_is_subset(set_of(lhs), as_set(rhs), true));
        case VT_BINARY_OP_LESS_EQUAL:
            return vt_obj_new_bool(set_is_subset(set_of(lhs), as_set(rhs), false));
        case VT_BINARY_OP_MORE:
            return vt_obj_new_bool(set_is_subset(as_set(rhs), set_of(lhs), true));
        case VT_BINARY_OP_MORE_EQUAL:
            return vt_obj_new_bool(set_is_subset(as_set(rhs), set_of(lhs), false));
        default:
            break;
    }
    // From here on both operands must be sets; others are declined. The named methods are more
    // lenient, so union accepts a list where `|` does not.
    if (!is_set_or_frozenset(rhs)) {
        return VT_OBJ_NULL;
    }
    vt_obj_t args[2] = {lhs, rhs};
    switch (op) {
        case VT_BINARY_OP_OR:
            return set_union(2, args);
        case VT_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case VT_BINARY_OP_AND:
            return set_intersection(lhs, rhs);
        case VT_BINARY_OP_SUBTRACT:
            return set_difference(2, args);
        case VT_BINARY_OP_INPLACE_OR:
            if (!in_place) {
                return set_union(2, args);
            }
            set_update(2, args);
            // The update functions return None, so lhs itself has to be returned as the operator's
            // result.
            return lhs;
        case VT_BINARY_OP_INPLACE_XOR:
            if (!in_place) {
                return set_symmetric_difference(lhs, rhs);
            }
            set_symmetric_difference_update(lhs, rhs);
            return lhs;
        case VT_BINARY_OP_INPLACE_AND:
            if (!in_place) {
                return set_intersection(lhs, rhs);
            }
            set_intersection_update(lhs, rhs);
            return lhs;
        case VT_BINARY_OP_INPLACE_SUBTRACT:
            if (!in_place) {
                return set_difference(2, args);
            }
            set_difference_update(2, args);
            return lhs;
        default:
            return VT_OBJ_NULL;
    }
}

// ---- Types ----

static const vt_rom_map_elem_t set_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_add), VT_ROM_PTR(&set_add_obj)},
    {VT_ROM_QSTR(VT_QSTR_clear), VT_ROM_PTR(&set_clear_obj)},
    {VT_ROM_QSTR(VT_QSTR_copy), VT_ROM_PTR(&set_copy_obj)},
    {VT_ROM_QSTR(VT_QSTR_discard), VT_ROM_PTR(&set_discard_obj)},
    {VT_ROM_QSTR(VT_QSTR_difference), VT_ROM_PTR(&set_difference_obj)},
    {VT_ROM_QSTR(VT_QSTR_difference_update), VT_ROM_PTR(&set_difference_update_obj)},
    {VT_ROM_QSTR(VT_QSTR_intersection), VT_ROM_PTR(&set_intersection_obj)},
    {VT_ROM_QSTR(VT_QSTR_intersection_update), VT_ROM_PTR(&set_intersection_update_obj)},
    {VT_ROM_QSTR(VT_QSTR_isdisjoint), VT_ROM_PTR(&set_isdisjoint_obj)},
    {VT_ROM_QSTR(VT_QSTR_issubset), VT_ROM_PTR(&set_issubset_obj)},
    {VT_ROM_QSTR(VT_QSTR_issuperset), VT_ROM_PTR(&set_issuperset_obj)},
    {VT_ROM_QSTR(VT_QSTR_pop), VT_ROM_PTR(&set_pop_obj)},
    {VT_ROM_QSTR(VT_QSTR_remove), VT_ROM_PTR(&set_remove_obj)},
    {VT_ROM_QSTR(VT_QSTR_symmetric_difference), VT_ROM_PTR(&set_symmetric_difference_obj)},
    {VT_ROM_QSTR(VT_QSTR_symmetric_difference_update), VT_ROM_PTR(&set_symmetric_difference_update_obj)},
    {VT_ROM_QSTR(VT_QSTR_union), VT_ROM_PTR(&set_union_obj)},
    {VT_ROM_QSTR(VT_QSTR_update), VT_ROM_PTR(&set_update_obj)},
    {VT_ROM_QSTR(VT_QSTR___contains__), VT_ROM_PTR(&set_contains_obj)},
};
// Sorting aside, each name here maps to a function object defined above; the mutating methods
// appear in this table only.
static VT_DEFINE_CONST_DICT(set_locals_dict, set_locals_table);

// Leaves out the methods that change the set, such as add, pop and update. The ones listed either
// only read or return a new object, so both types can share them.
static const vt_rom_map_elem_t frozenset_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_copy), VT_ROM_PTR(&set_copy_obj)},
    {VT_ROM_QSTR(VT_QSTR_difference), VT_ROM_PTR(&set_difference_obj)},
    {VT_ROM_QSTR(VT_QSTR_intersection), VT_ROM_PTR(&set_intersection_obj)},
    {VT_ROM_QSTR(VT_QSTR_isdisjoint), VT_ROM_PTR(&set_isdisjoint_obj)},
    {VT_ROM_QSTR(VT_QSTR_issubset), VT_ROM_PTR(&set_issubset_obj)},
    {VT_ROM_QSTR(VT_QSTR_issuperset), VT_ROM_PTR(&set_issuperset_obj)},
    {VT_ROM_QSTR(VT_QSTR_symmetric_difference), VT_ROM_PTR(&set_symmetric_difference_obj)},
    {VT_ROM_QSTR(VT_QSTR_union), VT_ROM_PTR(&set_union_obj)},
    {VT_ROM_QSTR(VT_QSTR___contains__), VT_ROM_PTR(&set_contains_obj)},
};
static VT_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_table);

VT_DEFINE_CONST_OBJ_TYPE(vt_type_set, VT_QSTR_set, VT_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
                         unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict,
                         VT_DICT_PTR(&set_locals_dict));

// Uses the same functions as set. Where behaviour differs, they check the type at run time:
// set_print, the hash and the in-place operators.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_frozenset, VT_QSTR_frozenset, VT_TYPE_FLAG_EQ_ANY_TYPE, make_new, set_make_new,
                         print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter,
                         locals_dict, VT_DICT_PTR(&frozenset_locals_dict));
