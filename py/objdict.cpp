// dict and OrderedDict, their views and iterators.
#include <cstring>

#include "py/obj.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// Gives two mapping types their behaviour on top of vt_map_t, which does key lookup and storage.
// Both types share one constructor and one set of slot functions; the type pointer and the map's
// is_ordered flag tell them apart. Printing, comparing, merging and iterating walk the entries
// through dict_iter_next. Views and iterators refer to the dict itself instead of copying entries,
// so they reflect later changes. Operations that change an existing dict first call
// vt_ensure_not_fixed, which raises for a read-only map.
struct vt_obj_dict_view_t {
    vt_obj_base_t base;
    vt_obj_t dict;
    int kind;  // 0 items, 1 keys, 2 values
};

struct vt_obj_dict_view_it_t {
    vt_obj_base_t base;
    int kind;
    vt_obj_t dict;
    // Table index where the next search starts, not the number of entries already returned.
    size_t cur;
};
// dict_new_iter casts the caller's buffer to this struct, so it has to fit.
static_assert(sizeof(vt_obj_dict_view_it_t) <= sizeof(vt_obj_iter_buf_t));

// The values also index the names array in dict_view_print, so the two orders must agree.
enum { DICT_VIEW_ITEMS = 0, DICT_VIEW_KEYS = 1, DICT_VIEW_VALUES = 2 };

// Declared early because the type test below compares against this function's address.
static vt_obj_t dict_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args);

static vt_obj_dict_t *dict_of(vt_obj_t o) {
    return VT_OBJ_TO_PTR<vt_obj_dict_t>(o);
}

// Next filled entry at or after *cur, or null.
static vt_map_elem_t *dict_iter_next(vt_obj_dict_t *dict, size_t *cur) {
    vt_map_t *map = &dict->map;
    // An ordered map packs its entries into slots 0 to used - 1, while an unordered one spreads
    // them over alloc slots with gaps. With alloc 4 and slots 1 and 3 filled, successive calls
    // return slot 1, slot 3 and then null, leaving *cur at 2, 4 and 4.
    size_t end = map->is_ordered ? map->used : map->alloc;
    for (size_t i = *cur; i < end; i++) {
        if (vt_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = end;
    return nullptr;
}

// ---- C interface ----

bool vt_obj_is_dict_or_ordereddict(vt_obj_t o) {
    // Values that are not object pointers have no type field to read, so this test must come
    // first.
    if (!vt_obj_is_obj(o)) {
        return false;
    }
    const vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_base_t>(o)->type;
    // Both dict types are defined with the same constructor, so its address identifies either of
    // them with one comparison.
    return VT_OBJ_TYPE_HAS_SLOT(t, make_new) && VT_OBJ_TYPE_GET_SLOT(t, make_new) == dict_make_new;
}

// Raises a TypeError without a message when the map is fixed. Call it before touching the map, so
// that a refused operation leaves it as it was.
void vt_ensure_not_fixed(const vt_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        vt_raise_TypeError(nullptr);
    }
}

// Initialises storage the caller already has, with n_args as the starting capacity. The type is
// set to plain dict; code that wants an ordered one changes the type and the flag afterwards.
void vt_obj_dict_init(vt_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &vt_type_dict;
    vt_map_init(&dict->map, n_args);
}

vt_obj_t vt_obj_new_dict(size_t n_args) {
    vt_obj_dict_t *o = vt_obj_malloc(vt_obj_dict_t, &vt_type_dict);
    vt_obj_dict_init(o, n_args);
    return VT_OBJ_FROM_PTR(o);
}

size_t vt_obj_dict_len(vt_obj_t self_in) {
    return dict_of(self_in)->map.used;
}

vt_obj_t vt_obj_dict_get(vt_obj_t self_in, vt_obj_t index) {
    vt_map_elem_t *elem = vt_map_lookup(&dict_of(self_in)->map, index, VT_MAP_LOOKUP);
    // An entry whose value is null counts as missing, the same as no entry at all.
    if (elem == nullptr || elem->value == VT_OBJ_NULL) {
        vt_raise_type_arg(&vt_type_KeyError, index);
    }
    return elem->value;
}

vt_obj_t vt_obj_dict_store(vt_obj_t self_in, vt_obj_t key, vt_obj_t value) {
    vt_obj_dict_t *self = dict_of(self_in);
    vt_ensure_not_fixed(self);
    // The lookup returns the existing slot or a new one, so a single assignment covers both
    // replacing and inserting.
    vt_map_lookup(&self->map, key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

vt_obj_t vt_obj_dict_delete(vt_obj_t self_in, vt_obj_t key) {
    vt_obj_dict_t *self = dict_of(self_in);
    vt_ensure_not_fixed(self);
    vt_map_elem_t *elem = vt_map_lookup(&self->map, key, VT_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        vt_raise_type_arg(&vt_type_KeyError, key);
    }
    // The lookup hands back the removed entry with its value still in place; clearing it lets go
    // of the old value.
    elem->value = VT_OBJ_NULL;
    return self_in;
}

// Makes a shallow copy of the same type: the table is duplicated but keys and values are shared.
// The bytes are copied as they stand, so the flags that describe the table's layout must be copied
// along with it.
vt_obj_t vt_obj_dict_copy(vt_obj_t self_in) {
    vt_obj_dict_t *self = dict_of(self_in);
    vt_obj_dict_t *other = vt_obj_malloc(vt_obj_dict_t, self->base.type);
    other->base.type = self->base.type;
    vt_map_init(&other->map, self->map.alloc);
    other->map.used = self->map.used;
    other->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    other->map.is_ordered = self->map.is_ordered;
    // The copy owns its table, so it can be changed even when the source is read-only.
    other->map.is_fixed = 0;
    // A map without capacity may have a null table, which must not be passed to memcpy.
    if (self->map.alloc > 0) {
        std::memcpy(other->map.table, self->map.table, vt_map_table_len(&self->map) * sizeof(vt_map_elem_t));
    }
    return VT_OBJ_FROM_PTR(other);
}

// ---- Printing ----

static void dict_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_obj_dict_t *self = dict_of(self_in);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    // Elements print in representation form, except in JSON.
    bool json = (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON;
    if (json) {
        // For JSON the print argument is taken to point at the extended struct that carries the
        // separators, so this cast is valid only for that kind.
        const vt_print_ext_t *ext = reinterpret_cast<const vt_print_ext_t *>(print);
        item_separator = ext->item_separator;
        key_separator = ext->key_separator;
    } else if (self->base.type != &vt_type_dict) {
        vt_printf(print, "%q(", (qstr)self->base.type->name);
    }
    vt_print_str(print, "{");
    size_t cur = 0;
    bool first = true;
    for (vt_map_elem_t *e; (e = dict_iter_next(self, &cur)) != nullptr;) {
        if (!first) {
            vt_print_str(print, item_separator);
        }
        first = false;
        // A key's __repr__ may change the dict: print copies, not the slot.
        vt_obj_t key = e->key;
        vt_obj_t value = e->value;
        if (json) {
            // JSON object keys must be strings, so a key such as 1 is wrapped in quotes here; a
            // string key gets its quotes from its own JSON printing.
            bool quote = !vt_obj_is_str(key);
            if (quote) {
                vt_print_str(print, "\"");
            }
            vt_obj_print_helper(print, key, PRINT_JSON);
            if (quote) {
                vt_print_str(print, "\"");
            }
        } else {
            vt_obj_print_helper(print, key, PRINT_REPR);
        }
        vt_print_str(print, key_separator);
        vt_obj_print_helper(print, value, json ? PRINT_JSON : PRINT_REPR);
    }
    vt_print_str(print, "}");
    // Closes the parenthesis opened with the type name, giving for example OrderedDict({1: 2}).
    if (!json && self->base.type != &vt_type_dict) {
        vt_print_str(print, ")");
    }
}

// ---- update and construction ----

static void dict_update_from(vt_obj_t self_in, size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    vt_obj_dict_t *self = dict_of(self_in);
    // Checked before the arguments are looked at, so even an empty update raises on a fixed dict.
    vt_ensure_not_fixed(self);
    if (n_args == 1) {
        vt_obj_t other = args[0];
        if (vt_obj_is_dict_or_ordereddict(other)) {
            // Merging a dict into itself would change nothing, and skipping it avoids storing into
            // the table being walked.
            if (other != self_in) {
                size_t cur = 0;
                for (vt_map_elem_t *e; (e = dict_iter_next(dict_of(other), &cur)) != nullptr;) {
                    vt_map_lookup(&self->map, e->key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = e->value;
                }
            }
        } else {
            vt_obj_iter_buf_t iter_buf;
            vt_obj_t iter = vt_getiter(other, &iter_buf);
            for (vt_obj_t item; (item = vt_iternext(iter)) != VT_OBJ_NULL;) {
                vt_obj_iter_buf_t item_buf;
                vt_obj_t item_iter = vt_getiter(item, &item_buf);
                vt_obj_t key = vt_iternext(item_iter);
                vt_obj_t value = key == VT_OBJ_NULL ? VT_OBJ_NULL : vt_iternext(item_iter);
                // Each item must yield exactly two values: (1,) has no second and (1, 2, 3) has a
                // third, so both raise. Pairs stored before the bad one stay in the dict.
                if (value == VT_OBJ_NULL || vt_iternext(item_iter) != VT_OBJ_NULL) {
                    vt_raise_ValueError(VT_ERROR_TEXT("dict update sequence has wrong length"));
                }
                vt_map_lookup(&self->map, key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
            }
        }
    }
    // Keywords are applied last and win over the positional source: update({'a': 1}, a=2) leaves a
    // at 2. A null kwargs means there are none.
    if (kwargs != nullptr) {
        for (size_t i = 0; i < kwargs->alloc; i++) {
            if (vt_map_slot_is_filled(kwargs, i)) {
                vt_map_lookup(&self->map, kwargs->table[i].key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                    kwargs->table[i].value;
            }
        }
    }
}

static vt_obj_t dict_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    if (n_args > 1) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("function expected at most %d arguments, got %d"), 1, (int)n_args);
    }
    vt_obj_t dict = vt_obj_new_dict(0);
    // The flag decides how slots are used, so it is set while the map is still empty.
    if (type == &vt_type_ordereddict) {
        dict_of(dict)->base.type = &vt_type_ordereddict;
        dict_of(dict)->map.is_ordered = 1;
    }
    if (n_args > 0 || n_kw > 0) {
        vt_map_t kwargs;
        // The keyword names and values follow the positional arguments in args, and this presents
        // them as a map for dict_update_from.
        vt_map_init_fixed_table(&kwargs, n_kw, args + n_args);
        dict_update_from(dict, n_args, args, &kwargs);
    }
    return dict;
}

static vt_obj_t dict_update(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    // The count includes the dict itself, so 2 allows one source besides the keywords.
    if (n_args > 2) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("function expected at most %d arguments, got %d"), 2, (int)n_args);
    }
    dict_update_from(args[0], n_args - 1, args + 1, kwargs);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// ---- Operators ----

static vt_obj_t dict_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    vt_obj_dict_t *self = dict_of(self_in);
    switch (op) {
        case VT_UNARY_OP_BOOL:
            return vt_obj_new_bool(self->map.used != 0);
        case VT_UNARY_OP_LEN:
            return VT_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return VT_OBJ_NULL;
    }
}

// Order matters only when both sides are OrderedDict; then the entries are compared in step. In
// any other pairing the sizes must match and each entry of a must have an equal value in b.
static bool dict_equal(vt_obj_dict_t *a, vt_obj_dict_t *b) {
    if (a->map.is_ordered && b->map.is_ordered && a->base.type == &vt_type_ordereddict &&
        b->base.type == &vt_type_ordereddict) {
        size_t ca = 0, cb = 0;
        for (;;) {
            vt_map_elem_t *ea = dict_iter_next(a, &ca);
            vt_map_elem_t *eb = dict_iter_next(b, &cb);
            if (ea == nullptr || eb == nullptr) {
                // At least one side has ended. The pointers are equal only if both are null, which
                // means the lengths matched as well.
                return ea == eb;
            }
            if (!vt_obj_equal(ea->key, eb->key) || !vt_obj_equal(ea->value, eb->value)) {
                return false;
            }
        }
    }
    // The equal size is what makes a one-way check enough: without it {1: 1} would equal {1: 1, 2:
    // 2}.
    if (a->map.used != b->map.used) {
        return false;
    }
    size_t cur = 0;
    for (vt_map_elem_t *e; (e = dict_iter_next(a, &cur)) != nullptr;) {
        vt_map_elem_t *o = vt_map_lookup(&b->map, e->key, VT_MAP_LOOKUP);
        if (o == nullptr || o->value == VT_OBJ_NULL || !vt_obj_equal(e->value, o->value)) {
            return false;
        }
    }
    return true;
}

static vt_obj_t dict_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    vt_obj_dict_t *lhs = dict_of(lhs_in);
    switch (op) {
        case VT_BINARY_OP_CONTAINS: {
            vt_map_elem_t *e = vt_map_lookup(&lhs->map, rhs_in, VT_MAP_LOOKUP);
            return vt_obj_new_bool(e != nullptr);
        }
        case VT_BINARY_OP_EQUAL:
            // Comparing with a non-dict gives False, whereas the | operator below returns null for
            // one.
            if (!vt_obj_is_dict_or_ordereddict(rhs_in)) {
                return vt_const_false;
            }
            vt_cstack_check();  // nested dictionaries compare recursively
            return vt_obj_new_bool(dict_equal(lhs, dict_of(rhs_in)));
        case VT_BINARY_OP_OR: {
            if (!vt_obj_is_dict_or_ordereddict(rhs_in)) {
                return VT_OBJ_NULL;
            }
            // The result takes the left operand's type and leaves that operand unchanged, while
            // the right one wins on shared keys: {1: 1} | {1: 2} gives {1: 2}.
            vt_obj_t res = vt_obj_dict_copy(lhs_in);
            dict_update_from(res, 1, &rhs_in, nullptr);
            return res;
        }
        case VT_BINARY_OP_INPLACE_OR:
            // Has no type test, so unlike | it also accepts an iterable of key and value pairs on
            // the right.
            dict_update_from(lhs_in, 1, &rhs_in, nullptr);
            return lhs_in;
        default:
            return VT_OBJ_NULL;
    }
}

// A null value asks for deletion, the sentinel asks for a read, and any other value is stored. The
// __getitem__, __setitem__ and __delitem__ methods rely on this same convention.
static vt_obj_t dict_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    if (value == VT_OBJ_NULL) {
        vt_obj_dict_delete(self_in, index);
        return vt_const_none;
    }
    if (value == VT_OBJ_SENTINEL) {
        return vt_obj_dict_get(self_in, index);
    }
    vt_obj_dict_store(self_in, index, value);
    return vt_const_none;
}

// ---- Iterators and views ----

static vt_obj_t dict_view_it_iternext(vt_obj_t self_in) {
    vt_obj_dict_view_it_t *self = VT_OBJ_TO_PTR<vt_obj_dict_view_it_t>(self_in);
    // The stored cursor is advanced by the call, so the next step resumes after this entry.
    vt_map_elem_t *e = dict_iter_next(dict_of(self->dict), &self->cur);
    if (e == nullptr) {
        return VT_OBJ_NULL;
    }
    switch (self->kind) {
        case DICT_VIEW_ITEMS: {
            vt_obj_t pair[2] = {e->key, e->value};
            return vt_obj_new_tuple(2, pair);
        }
        case DICT_VIEW_KEYS:
            return e->key;
        default:
            return e->value;
    }
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_dict_view_it, VT_QSTR_iterator, VT_TYPE_FLAG_ITER_NEXT, iter,
                         dict_view_it_iternext);

// Builds the iterator in the caller's buffer, or on the heap when iter_buf is null. The type is
// set for both cases because a supplied buffer arrives without one.
static vt_obj_t dict_new_iter(vt_obj_t dict, int kind, vt_obj_iter_buf_t *iter_buf) {
    vt_obj_dict_view_it_t *it = iter_buf != nullptr ? reinterpret_cast<vt_obj_dict_view_it_t *>(iter_buf)
                                                    : vt_obj_malloc(vt_obj_dict_view_it_t, &vt_type_dict_view_it);
    it->base.type = &vt_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return VT_OBJ_FROM_PTR(it);
}

// Iterating over a dict directly yields its keys, like iterating over its keys view.
static vt_obj_t dict_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf) {
    return dict_new_iter(self_in, DICT_VIEW_KEYS, iter_buf);
}

static void dict_view_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_obj_dict_view_t *self = VT_OBJ_TO_PTR<vt_obj_dict_view_t>(self_in);
    static const uint16_t names[] = {VT_QSTR_dict_items, VT_QSTR_dict_keys, VT_QSTR_dict_values};
    vt_printf(print, "%q([", (qstr)names[self->kind]);
    vt_obj_iter_buf_t buf;
    // Uses a stack buffer and calls the step function directly, so items print as tuples and the
    // other kinds as single values.
    vt_obj_t it = dict_new_iter(self->dict, self->kind, &buf);
    bool first = true;
    for (vt_obj_t v; (v = dict_view_it_iternext(it)) != VT_OBJ_NULL;) {
        if (!first) {
            vt_print_str(print, ", ");
        }
        first = false;
        vt_obj_print_helper(print, v, PRINT_REPR);
    }
    vt_print_str(print, "])");
}

static vt_obj_t dict_view_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf) {
    vt_obj_dict_view_t *self = VT_OBJ_TO_PTR<vt_obj_dict_view_t>(self_in);
    return dict_new_iter(self->dict, self->kind, iter_buf);
}

static vt_obj_t dict_view_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    vt_obj_dict_view_t *self = VT_OBJ_TO_PTR<vt_obj_dict_view_t>(self_in);
    // A values view hashes by its own address. Other operations go to the dict, so the length and
    // truth value of a view follow its current contents.
    if (op == VT_UNARY_OP_HASH && self->kind == DICT_VIEW_VALUES) {
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(self_in));
    }
    return dict_unary_op(op, self->dict);
}

static vt_obj_t dict_view_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    vt_obj_dict_view_t *lhs = VT_OBJ_TO_PTR<vt_obj_dict_view_t>(lhs_in);
    // Only membership in a keys view is handled here, as a lookup in the dict; other operations
    // and other kinds of view return null.
    if (op != VT_BINARY_OP_CONTAINS || lhs->kind != DICT_VIEW_KEYS) {
        return VT_OBJ_NULL;
    }
    return dict_binary_op(op, lhs->dict, rhs_in);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_dict_view, VT_QSTR_dict_view, VT_TYPE_FLAG_NONE, print, dict_view_print,
                         unary_op, dict_view_unary_op, binary_op, dict_view_binary_op, iter, dict_view_getiter);

// Stores a reference to the dict and copies no entries, so creating a view costs the same whatever
// the dict's size.
static vt_obj_t dict_view_new(vt_obj_t dict, int kind) {
    vt_obj_dict_view_t *o = vt_obj_malloc(vt_obj_dict_view_t, &vt_type_dict_view);
    o->base.type = &vt_type_dict_view;
    o->dict = dict;
    o->kind = kind;
    return VT_OBJ_FROM_PTR(o);
}

// ---- Methods ----

static vt_obj_t dict_items(vt_obj_t self_in) {
    return dict_view_new(self_in, DICT_VIEW_ITEMS);
}
static VT_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

static vt_obj_t dict_keys(vt_obj_t self_in) {
    return dict_view_new(self_in, DICT_VIEW_KEYS);
}
static VT_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static vt_obj_t dict_values(vt_obj_t self_in) {
    return dict_view_new(self_in, DICT_VIEW_VALUES);
}
static VT_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static vt_obj_t dict_clear(vt_obj_t self_in) {
    vt_obj_dict_t *self = dict_of(self_in);
    vt_ensure_not_fixed(self);
    vt_map_clear(&self->map);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static VT_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, vt_obj_dict_copy);

// get, setdefault and pop: LOOKUP, ADD_IF_NOT_FOUND, REMOVE_IF_FOUND.
static vt_obj_t dict_get_helper(size_t n_args, const vt_obj_t *args, vt_map_lookup_kind_t kind) {
    vt_obj_dict_t *self = dict_of(args[0]);
    // get is allowed on a fixed dict. pop and setdefault are refused there, even when the key's
    // presence or absence would leave nothing to change.
    if (kind != VT_MAP_LOOKUP) {
        vt_ensure_not_fixed(self);
    }
    vt_map_elem_t *elem = vt_map_lookup(&self->map, args[1], kind);
    vt_obj_t value;
    // A null entry is a miss for get or pop. For setdefault the lookup has already added the key,
    // and the null value marks that new entry as still unfilled.
    if (elem == nullptr || elem->value == VT_OBJ_NULL) {
        // n_args counts the dict and the key, so 2 means no default was given: pop raises, while
        // get and setdefault fall back to None.
        if (n_args == 2) {
            if (kind == VT_MAP_LOOKUP_REMOVE_IF_FOUND) {
                vt_raise_type_arg(&vt_type_KeyError, args[1]);
            }
            value = vt_const_none;
        } else {
            value = args[2];
        }
        if (kind == VT_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            // Completes the entry the lookup has just added. The stored default is also returned,
            // so the caller gets the same object that is now in the dict.
            elem->value = value;
        }
    } else {
        value = elem->value;
        if (kind == VT_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // The value is already held in the local, so the removed slot can let go of it.
            elem->value = VT_OBJ_NULL;
        }
    }
    return value;
}

static vt_obj_t dict_get(size_t n_args, const vt_obj_t *args) {
    return dict_get_helper(n_args, args, VT_MAP_LOOKUP);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static vt_obj_t dict_pop(size_t n_args, const vt_obj_t *args) {
    return dict_get_helper(n_args, args, VT_MAP_LOOKUP_REMOVE_IF_FOUND);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static vt_obj_t dict_setdefault(size_t n_args, const vt_obj_t *args) {
    return dict_get_helper(n_args, args, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

// Removes one entry and returns it as a (key, value) tuple. An ordered map gives up its last
// entry; an unordered one gives the first filled slot in table order, which need not be the most
// recently added.
static vt_obj_t dict_popitem(vt_obj_t self_in) {
    vt_obj_dict_t *self = dict_of(self_in);
    vt_ensure_not_fixed(self);
    vt_map_t *map = &self->map;
    if (map->used == 0) {
        vt_raise_msg_varg(&vt_type_KeyError, VT_ERROR_TEXT("pop from empty %q"), (qstr)VT_QSTR_dict);
    }
    vt_map_elem_t *elem = nullptr;
    if (map->is_ordered) {
        // Entries are packed, so the last one sits at used - 1; the check for an empty map above
        // keeps this index from wrapping.
        elem = &map->table[map->used - 1];
    } else {
        size_t cur = 0;
        elem = dict_iter_next(self, &cur);
    }
    // Read the key and value before the slot is marked as deleted.
    vt_obj_t pair[2] = {elem->key, elem->value};
    vt_map_mark_deleted(map, elem);
    return vt_obj_new_tuple(2, pair);
}
static VT_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static vt_obj_t dict_move_to_end(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    static const vt_arg_t allowed[] = {
        {VT_QSTR_key, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_obj = VT_OBJ_NULL}},
        {VT_QSTR_last, VT_ARG_BOOL, {.u_bool = true}},
    };
    // The method table is shared with plain dict, whose slots do not record an order, so other
    // types are turned away here.
    vt_arg_validate_type(args[0], &vt_type_ordereddict, VT_QSTR_self);
    vt_arg_val_t vals[2];
    vt_arg_parse_all(n_args - 1, args + 1, kwargs, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_obj_dict_t *self = dict_of(args[0]);
    vt_ensure_not_fixed(self);
    vt_map_t *map = &self->map;
    size_t i = 0;
    // Searches by position, because the moves below need the entry's index. Reaching used means
    // the key is absent.
    for (; i < map->used; i++) {
        if (vt_obj_equal(map->table[i].key, vals[0].u_obj)) {
            break;
        }
    }
    if (i == map->used) {
        vt_raise_type_arg(&vt_type_KeyError, vals[0].u_obj);
    }
    // Saved first because the memmove overwrites this slot or shifts it away; the ranges overlap,
    // which rules out memcpy.
    vt_map_elem_t moved = map->table[i];
    if (vals[1].u_bool) {
        // For keys a, b, c, d and i = 1, two entries shift down and b goes into slot 3, giving a,
        // c, d, b. When the entry is already last, nothing is shifted.
        std::memmove(&map->table[i], &map->table[i + 1], (map->used - i - 1) * sizeof(vt_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        // For last=False with keys a, b, c, d and i = 2, a and b shift up and c goes into slot 0,
        // giving c, a, b, d.
        std::memmove(&map->table[1], &map->table[0], i * sizeof(vt_map_elem_t));
        map->table[0] = moved;
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 2, dict_move_to_end);

static vt_obj_t dict_fromkeys(size_t n_args, const vt_obj_t *args) {
    vt_obj_t cls = args[0];
    vt_obj_t iterable = args[1];
    vt_obj_t value = n_args > 2 ? args[2] : vt_const_none;
    vt_obj_t len = vt_obj_len_maybe(iterable);
    vt_obj_t dict;
    bool native = cls == VT_OBJ_FROM_PTR(&vt_type_dict) || cls == VT_OBJ_FROM_PTR(&vt_type_ordereddict);
    if (native) {
        // A known length sizes the table in advance; an iterable without one starts at capacity 0
        // and the map grows as keys are stored.
        dict = vt_obj_new_dict(len == VT_OBJ_NULL ? 0 : VT_OBJ_SMALL_INT_VALUE(len));
        if (cls == VT_OBJ_FROM_PTR(&vt_type_ordereddict)) {
            dict_of(dict)->base.type = &vt_type_ordereddict;
            dict_of(dict)->map.is_ordered = 1;
        }
    } else {
        // Any other class is created by calling it without arguments. The result may not be laid
        // out as a vt_obj_dict_t, so it is filled through the general subscript operation instead
        // of direct map access.
        dict = vt_call_function_0(cls);
    }
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iter = vt_getiter(iterable, &iter_buf);
    // Repeated keys collapse into one entry, and all keys share the same value object, so changing
    // a list passed as the value shows under each of them.
    for (vt_obj_t key; (key = vt_iternext(iter)) != VT_OBJ_NULL;) {
        if (native) {
            vt_obj_dict_store(dict, key, value);
        } else {
            vt_obj_subscr(dict, key, value);
        }
    }
    return dict;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// The class method wrapper is what makes args[0] in dict_fromkeys the class rather than a dict
// instance.
static VT_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, &dict_fromkeys_fun_obj);

// __getitem__, __setitem__, __delitem__ go through the subscr slot conventions.
static vt_obj_t dict_getitem(vt_obj_t self_in, vt_obj_t key) {
    return dict_subscr(self_in, key, VT_OBJ_SENTINEL);
}
static VT_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

static vt_obj_t dict_setitem(vt_obj_t self_in, vt_obj_t key, vt_obj_t value) {
    return dict_subscr(self_in, key, value);
}
static VT_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

static vt_obj_t dict_delitem(vt_obj_t self_in, vt_obj_t key) {
    return dict_subscr(self_in, key, VT_OBJ_NULL);
}
static VT_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

static const vt_rom_map_elem_t dict_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_clear), VT_ROM_PTR(&dict_clear_obj)},
    {VT_ROM_QSTR(VT_QSTR_copy), VT_ROM_PTR(&dict_copy_obj)},
    {VT_ROM_QSTR(VT_QSTR_fromkeys), VT_ROM_PTR(&dict_fromkeys_obj)},
    {VT_ROM_QSTR(VT_QSTR_get), VT_ROM_PTR(&dict_get_obj)},
    {VT_ROM_QSTR(VT_QSTR_items), VT_ROM_PTR(&dict_items_obj)},
    {VT_ROM_QSTR(VT_QSTR_keys), VT_ROM_PTR(&dict_keys_obj)},
    {VT_ROM_QSTR(VT_QSTR_move_to_end), VT_ROM_PTR(&dict_move_to_end_obj)},
    {VT_ROM_QSTR(VT_QSTR_pop), VT_ROM_PTR(&dict_pop_obj)},
    {VT_ROM_QSTR(VT_QSTR_popitem), VT_ROM_PTR(&dict_popitem_obj)},
    {VT_ROM_QSTR(VT_QSTR_setdefault), VT_ROM_PTR(&dict_setdefault_obj)},
    {VT_ROM_QSTR(VT_QSTR_update), VT_ROM_PTR(&dict_update_obj)},
    {VT_ROM_QSTR(VT_QSTR_values), VT_ROM_PTR(&dict_values_obj)},
    {VT_ROM_QSTR(VT_QSTR___getitem__), VT_ROM_PTR(&dict_getitem_obj)},
    {VT_ROM_QSTR(VT_QSTR___setitem__), VT_ROM_PTR(&dict_setitem_obj)},
    {VT_ROM_QSTR(VT_QSTR___delitem__), VT_ROM_PTR(&dict_delitem_obj)},
};
static VT_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_table);

VT_DEFINE_CONST_OBJ_TYPE(vt_type_dict, VT_QSTR_dict, VT_TYPE_FLAG_JSON, make_new, dict_make_new, print, dict_print,
                         unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter, dict_getiter,
                         locals_dict, VT_DICT_PTR(&dict_locals_dict));

// Reuses the dict slot functions; dict_make_new recognises this type by its address and switches
// on ordering.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_ordereddict, VT_QSTR_OrderedDict, VT_TYPE_FLAG_JSON, make_new, dict_make_new, print,
                         dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter,
                         dict_getiter, parent, &vt_type_dict, locals_dict, VT_DICT_PTR(&dict_locals_dict));

// An empty dict constant with a null table. The initialisers are positional, so they must follow
// the field order of vt_map_t if that struct changes.
const vt_obj_dict_t vt_const_empty_dict_obj = {{&vt_type_dict}, {1, 1, 1, 0, 0, nullptr}};
