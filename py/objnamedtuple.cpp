// Named tuples: the shared slots, and the types collections.namedtuple makes.
#include "py/objnamedtuple.h"

#include "py/runtime.h"

namespace {

// Implements named tuples as ordinary tuple objects whose type pointer is set to a named type. The
// items sit in the tuple, while the field names sit in the type's locals dictionary under _fields,
// so an attribute read turns a name into an index and then reads that item. Other operations are
// mostly handed to the slots of the built-in tuple. collections_namedtuple checks the names, fills
// the locals dictionary and builds the type on the heap; calling that type then runs
// namedtuple_make_new. Field names must be interned, because they are compared by word and not by
// their characters.
vt_obj_tuple_t *tuple_of(vt_obj_t o) { return VT_OBJ_TO_PTR<vt_obj_tuple_t>(o); }

// The type must have a locals_dict slot, since the result is dereferenced without a test.
vt_map_t *locals_of(const vt_obj_type_t *type) { return &VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map; }

// Looks only in the type's own dictionary, not in its parent's, and gives null for a missing name.
vt_obj_t locals_get(const vt_obj_type_t *type, qstr name) {
    vt_map_elem_t *e = vt_map_lookup(locals_of(type), VT_OBJ_NEW_QSTR(name), VT_MAP_LOOKUP);
    return e != nullptr ? e->value : VT_OBJ_NULL;
}

// The result of the lookup is passed on without a null test, so each type that uses these slots
// must have a tuple stored under _fields.
void fields_of(const vt_obj_type_t *type, size_t *n, vt_obj_t **fields) {
    vt_obj_tuple_get(locals_get(type, VT_QSTR__fields), n, fields);
}

// Index of a field name, or -1.
int field_index(const vt_obj_type_t *type, vt_obj_t name) {
    size_t n;
    vt_obj_t *fields;
    fields_of(type, &n, &fields);
    for (size_t i = 0; i < n; i++) {
        // Works by identity, which is why parse_fields interns the names. With fields x and y, the
        // name y gives 1.
        if (fields[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const vt_obj_type_t *tuple_type() { return &vt_type_tuple; }

}  // namespace

// The object has the layout of a plain tuple, so changing the type pointer is all it takes, and
// the tuple slots can still work on it. With null items the caller must fill the elements itself,
// as namedtuple_make_new does.
vt_obj_t vt_namedtuple_new(const vt_obj_type_t *type, size_t n, const vt_obj_t *items) {
    vt_obj_t t = vt_obj_new_tuple(n, items);
    tuple_of(t)->base.type = type;
    return t;
}

// Prints Name(x=1, y=2), with the module and a dot in front if the type's locals hold __module__.
void vt_namedtuple_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    // The subclass flag may be combined with the kind, so it is masked off before comparing. For
    // JSON the tuple's own printer takes over, since field names and parentheses would not be
    // valid there.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON) {
        VT_OBJ_TYPE_GET_SLOT(tuple_type(), print)(print, self_in, kind);
        return;
    }
    vt_obj_tuple_t *self = tuple_of(self_in);
    const vt_obj_type_t *type = self->base.type;
    vt_obj_t module = locals_get(type, VT_QSTR___module__);
    if (module != VT_OBJ_NULL) {
        vt_printf(print, "%s.", vt_obj_str_get_str(module));
    }
    vt_printf(print, "%q(", (qstr)type->name);
    size_t n;
    vt_obj_t *fields;
    fields_of(type, &n, &fields);
    // Stops at the shorter of the two lengths, so neither array is read past its end if the tuple
    // and the field list differ.
    for (size_t i = 0; i < self->len && i < n; i++) {
        if (i > 0) {
            vt_print_str(print, ", ");
        }
        vt_printf(print, "%q=", VT_OBJ_QSTR_VALUE(fields[i]));
        // Items are printed in repr form whatever kind was asked for, so a string item keeps its
        // quotes under str() too.
        vt_obj_print_helper(print, self->items[i], PRINT_REPR);
    }
    vt_print_str(print, ")");
}

// The object is passed on as it is, still with its named type, so the tuple slot must not insist
// on the exact built-in type.
vt_obj_t vt_namedtuple_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    return VT_OBJ_TYPE_GET_SLOT(tuple_type(), unary_op)(op, self_in);
}

// Comparison, joining and the like follow the tuple's rules; field names play no part in the
// result.
vt_obj_t vt_namedtuple_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    return VT_OBJ_TYPE_GET_SLOT(tuple_type(), binary_op)(op, lhs, rhs);
}

// Indexing is by position. The value argument is passed through as well, so the tuple slot also
// decides how a store or delete by index is answered.
vt_obj_t vt_namedtuple_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    return VT_OBJ_TYPE_GET_SLOT(tuple_type(), subscr)(self_in, index, value);
}

// Serves loads only. Returning with dest[0] still set tells the caller that a store or delete was
// refused. Fields are searched before methods, so a field named count hides the count method taken
// from tuple.
void vt_namedtuple_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] != VT_OBJ_NULL) {
        return;  // fields are read-only
    }
    vt_obj_tuple_t *self = tuple_of(self_in);
    int i = field_index(self->base.type, VT_OBJ_NEW_QSTR(attr));
    if (i >= 0 && static_cast<size_t>(i) < self->len) {
        dest[0] = self->items[i];
        return;
    }
    dest[1] = VT_OBJ_SENTINEL;  // the methods in the locals dictionary
}

namespace {

// Builds a new dictionary, so adding or replacing entries in it does not change the tuple. The
// ordered flag has to be set while the map is still empty: entries stored earlier would have been
// placed by hash and not in sequence.
vt_obj_t namedtuple_asdict(vt_obj_t self_in) {
    vt_obj_tuple_t *self = tuple_of(self_in);
    size_t n;
    vt_obj_t *fields;
    fields_of(self->base.type, &n, &fields);
    vt_obj_t dict = vt_obj_new_dict(0);
    VT_OBJ_TO_PTR<vt_obj_dict_t>(dict)->map.is_ordered = 1;  // in field order, as CPython's
    for (size_t i = 0; i < n && i < self->len; i++) {
        vt_obj_dict_store(dict, fields[i], self->items[i]);
    }
    return dict;
}

// Works on a copy and leaves the original as it was, also when an unknown name raises halfway
// through the keywords.
vt_obj_t namedtuple_replace(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    // The count includes self, so anything other than 1 means that extra positional values were
    // given. The function object sets only the minimum.
    if (n_args != 1) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("function takes %d positional arguments but %d were given"), 1,
                                static_cast<int>(n_args));
    }
    vt_obj_tuple_t *self = tuple_of(args[0]);
    vt_obj_t copy = vt_namedtuple_new(self->base.type, self->len, self->items);
    vt_obj_tuple_t *c = tuple_of(copy);
    // The keyword map may have empty slots between entries, so the walk covers the allocated size
    // and skips the unfilled ones.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (!vt_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        int idx = field_index(self->base.type, kw_args->table[i].key);
        if (idx < 0) {
            vt_raise_ValueError_varg(VT_ERROR_TEXT("Got unexpected field names: ['%q']"),
                                     VT_OBJ_QSTR_VALUE(kw_args->table[i].key));
        }
        c->items[idx] = kw_args->table[i].value;
    }
    return copy;
}

}  // namespace

VT_DEFINE_CONST_FUN_OBJ_1(vt_namedtuple_asdict_obj, namedtuple_asdict);
VT_DEFINE_CONST_FUN_OBJ_KW(vt_namedtuple_replace_obj, 1, namedtuple_replace);

// ---- Types made by collections.namedtuple ----

namespace {

// Positional items, then keywords by field name, then the defaults of the last fields.
vt_obj_t namedtuple_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    size_t n;
    vt_obj_t *fields;
    fields_of(type, &n, &fields);
    // Checked before the copy below, which would otherwise write past the n elements of the new
    // tuple.
    if (n_args > n) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q() takes %d positional arguments but %d were given"),
                                (qstr)type->name, static_cast<int>(n), static_cast<int>(n_args));
    }
    // The elements start out null, and null means "not given yet" in the rest of this function. By
    // the time the tuple is returned each one has been filled, or an exception has been raised.
    vt_obj_t t = vt_namedtuple_new(type, n, nullptr);
    vt_obj_t *items = tuple_of(t)->items;
    for (size_t i = 0; i < n_args; i++) {
        items[i] = args[i];
    }
    for (size_t k = 0; k < n_kw; k++) {
        // Keywords follow the positional values as name and value pairs. With one positional value
        // and two keywords, the names are at args[1] and args[3] and the values at args[2] and
        // args[4].
        vt_obj_t key = args[n_args + 2 * k];
        int idx = field_index(type, key);
        if (idx < 0) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("%q() got an unexpected keyword argument '%q'"),
                                    (qstr)type->name, vt_obj_str_get_qstr(key));
        }
        // An element already filled came from a positional value or from an earlier keyword with
        // the same name.
        if (items[idx] != VT_OBJ_NULL) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("%q() got multiple values for argument '%q'"), (qstr)type->name,
                                    vt_obj_str_get_qstr(key));
        }
        items[idx] = args[n_args + 2 * k + 1];
    }
    vt_obj_t defaults = locals_get(type, VT_QSTR__field_defaults);
    for (size_t i = 0; i < n; i++) {
        if (items[i] != VT_OBJ_NULL) {
            continue;
        }
        // Defaults are looked up only for elements still null, so a given value always wins. The
        // default object itself is stored, so a mutable default is shared by the instances that
        // use it.
        vt_map_elem_t *d = defaults != VT_OBJ_NULL
                               ? vt_map_lookup(vt_obj_dict_get_map(defaults), fields[i], VT_MAP_LOOKUP)
                               : nullptr;
        if (d == nullptr) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("%q() missing required argument '%q'"), (qstr)type->name,
                                    VT_OBJ_QSTR_VALUE(fields[i]));
        }
        items[i] = d->value;
    }
    return t;
}

// Takes exactly one item per field and does not apply defaults: with three fields and two items it
// raises "Expected 3 arguments, got 2" even if the last field has a default.
vt_obj_t namedtuple_make(vt_obj_t cls, vt_obj_t iterable) {
    const vt_obj_type_t *type = VT_OBJ_TO_PTR<vt_obj_type_t>(cls);
    vt_obj_t t = vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_tuple), iterable);
    size_t n, len;
    vt_obj_t *fields, *items;
    fields_of(type, &n, &fields);
    vt_obj_tuple_get(t, &len, &items);
    if (len != n) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("Expected %d arguments, got %d"), static_cast<int>(n),
                                static_cast<int>(len));
    }
    // A new tuple is made because tuple() may hand back the caller's own tuple when given one, and
    // changing the type of that object would be seen by the caller.
    return vt_namedtuple_new(type, len, items);
}
VT_DEFINE_CONST_FUN_OBJ_2(namedtuple_make_fun_obj, namedtuple_make);
// Wrapped as a class method so that _make, called on a type, receives that type as cls and can
// build instances of it.
VT_DEFINE_CONST_CLASSMETHOD_OBJ(namedtuple_make_obj, &namedtuple_make_fun_obj);

// Works on bytes. Each byte of a multi-byte UTF-8 character is accepted without being decoded.
// "x1" passes, while "1x" and the empty string do not.
bool is_identifier(const char *s, size_t len) {
    if (len == 0 || unichar_isdigit(static_cast<byte>(s[0]))) {
        return false;
    }
    for (size_t i = 0; i < len; i++) {
        if (!unichar_isident(static_cast<byte>(s[i])) && !utf8_is_nonascii(static_cast<byte>(s[i]))) {
            return false;
        }
    }
    return true;
}

// Field names from "x y", "x, y" or a sequence of strings, checked as CPython checks them.
vt_obj_t parse_fields(vt_obj_t field_names) {
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    if (vt_obj_is_str(field_names)) {
        size_t len;
        const char *s = vt_obj_str_get_data(field_names, &len);
        size_t i = 0;
        while (i < len) {
            // Skips a whole run of separators at once, so "x,, y" gives x and y with no empty name
            // between them.
            while (i < len && (s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n')) {
                i++;
            }
            size_t start = i;
            while (i < len && !(s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n')) {
                i++;
            }
            // After trailing separators the text ends with start equal to i; this test keeps an
            // empty name out of the list.
            if (i > start) {
                vt_obj_list_append(list, vt_obj_new_str(s + start, i - start));
            }
        }
    } else {
        vt_obj_iter_buf_t buf;
        vt_obj_t it = vt_getiter(field_names, &buf);
        for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
            if (!vt_obj_is_str(item)) {
                vt_raise_TypeError(VT_ERROR_TEXT("Type names and field names must be strings"));
            }
            vt_obj_list_append(list, item);
        }
    }
    size_t n;
    vt_obj_t *names;
    vt_obj_list_get(list, &n, &names);
    for (size_t i = 0; i < n; i++) {
        size_t len;
        const char *s = vt_obj_str_get_data(names[i], &len);
        // Has to come before the test of s[0], since it is what rejects an empty name.
        if (!is_identifier(s, len)) {
            vt_raise_ValueError_varg(VT_ERROR_TEXT("Type names and field names must be valid identifiers: '%s'"), s);
        }
        // Names in the type's locals such as _fields, _make and _replace begin with an underscore,
        // so this rule keeps fields from hiding them.
        if (s[0] == '_') {
            vt_raise_ValueError_varg(VT_ERROR_TEXT("Field names cannot start with an underscore: '%s'"), s);
        }
        // Interning comes before the duplicate search, because that search and field_index compare
        // words. The names before i were interned in earlier rounds, so two spellings made from
        // different string objects are still caught.
        names[i] = vt_obj_str_intern_checked(names[i]);
        for (size_t j = 0; j < i; j++) {
            if (names[j] == names[i]) {
                vt_raise_ValueError_varg(VT_ERROR_TEXT("Encountered duplicate field name: '%s'"), s);
            }
        }
    }
    return vt_obj_new_tuple(n, names);
}

// Slot positions of a made type (1-based).
enum : uint8_t {
    // A position p refers to slots[p - 1]. A new slot goes before NT_SLOT_COUNT, and the last name
    // must be the one assigned to it, because that count sizes the allocation of the type.
    NT_SLOT_make_new = 1,
    NT_SLOT_print,
    NT_SLOT_unary_op,
    NT_SLOT_binary_op,
    NT_SLOT_attr,
    NT_SLOT_subscr,
    NT_SLOT_iter,
    NT_SLOT_parent,
    NT_SLOT_locals_dict,
    NT_SLOT_COUNT = NT_SLOT_locals_dict,
};

vt_obj_t collections_namedtuple(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    // These indexes must stay in the same order as the allowed table, since the parsed values are
    // read back through them.
    enum { ARG_typename, ARG_field_names, ARG_defaults, ARG_rename, ARG_module };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_typename, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_field_names, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_defaults, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_rename, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
        {VT_QSTR_module, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_obj_t name_in = vals[ARG_typename].u_obj;
    size_t name_len;
    const char *name = vt_obj_str_get_data(name_in, &name_len);
    // Same test as for fields, but a type name may begin with an underscore.
    if (!is_identifier(name, name_len)) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("Type names and field names must be valid identifiers: '%s'"), name);
    }
    vt_obj_t fields = parse_fields(vals[ARG_field_names].u_obj);

    // Room for the five entries stored by name below; those copied from tuple make it grow.
    vt_obj_t locals = vt_obj_new_dict(5);
    vt_obj_dict_store(locals, VT_OBJ_NEW_QSTR(VT_QSTR__fields), fields);
    vt_obj_dict_store(locals, VT_OBJ_NEW_QSTR(VT_QSTR__asdict), VT_OBJ_FROM_PTR(&vt_namedtuple_asdict_obj));
    vt_obj_dict_store(locals, VT_OBJ_NEW_QSTR(VT_QSTR__replace), VT_OBJ_FROM_PTR(&vt_namedtuple_replace_obj));
    vt_obj_dict_store(locals, VT_OBJ_NEW_QSTR(VT_QSTR__make), VT_OBJ_FROM_PTR(&namedtuple_make_obj));
    vt_obj_t field_defaults = vt_obj_new_dict(0);
    vt_obj_t defaults = vals[ARG_defaults].u_obj;
    if (defaults != vt_const_none) {
        size_t n_fields, n_def;
        vt_obj_t *names, *defs;
        vt_obj_tuple_get(fields, &n_fields, &names);
        // Turns any iterable into a tuple, so that its length is known before the defaults are
        // matched to fields.
        vt_obj_t def_tuple = vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_tuple), defaults);
        vt_obj_tuple_get(def_tuple, &n_def, &defs);
        // Must come before the loop, where n_fields - n_def is unsigned and would wrap around.
        if (n_def > n_fields) {
            vt_raise_TypeError(VT_ERROR_TEXT("Got more default values than field names"));
        }
        for (size_t i = 0; i < n_def; i++) {
            // Defaults belong to the last fields. With fields x, y, z and defaults (1, 2), i = 0
            // gives names[1], so y is 1 and z is 2.
            vt_obj_dict_store(field_defaults, names[n_fields - n_def + i], defs[i]);
        }
    }
    vt_obj_dict_store(locals, VT_OBJ_NEW_QSTR(VT_QSTR__field_defaults), field_defaults);
    // count and index come from tuple's own table.
    vt_map_t *tuple_locals = locals_of(&vt_type_tuple);
    // Entries are taken from 0 up to used without testing for gaps, which holds only while the
    // tuple's table is packed from the start.
    for (size_t i = 0; i < tuple_locals->used; i++) {
        vt_obj_dict_store(locals, tuple_locals->table[i].key, tuple_locals->table[i].value);
    }

    // The slots follow the type structure in the same block, so the size covers both. The object's
    // own type is vt_type_type, which makes the result a class that can be called.
    vt_obj_type_t *o = static_cast<vt_obj_type_t *>(
        vt_obj_malloc_helper(sizeof(vt_obj_type_t) + NT_SLOT_COUNT * sizeof(vt_type_slot_t), &vt_type_type));
    // Lets equality be tried against objects of other types, so that a named tuple can be compared
    // with a plain one.
    o->flags = VT_TYPE_FLAG_EQ_ANY_TYPE;
    // Kept as an interned number, the form the %q in the printing and error messages expects.
    o->name = vt_obj_str_get_qstr(name_in);
    o->slot_index_make_new = NT_SLOT_make_new;
    o->slot_index_print = NT_SLOT_print;
    o->slot_index_unary_op = NT_SLOT_unary_op;
    o->slot_index_binary_op = NT_SLOT_binary_op;
    o->slot_index_attr = NT_SLOT_attr;
    o->slot_index_subscr = NT_SLOT_subscr;
    o->slot_index_iter = NT_SLOT_iter;
    o->slot_index_parent = NT_SLOT_parent;
    o->slot_index_locals_dict = NT_SLOT_locals_dict;
    o->slots[NT_SLOT_make_new - 1] = vt_type_slot_t(namedtuple_make_new);
    o->slots[NT_SLOT_print - 1] = vt_type_slot_t(vt_namedtuple_print);
    o->slots[NT_SLOT_unary_op - 1] = vt_type_slot_t(vt_namedtuple_unary_op);
    o->slots[NT_SLOT_binary_op - 1] = vt_type_slot_t(vt_namedtuple_binary_op);
    o->slots[NT_SLOT_attr - 1] = vt_type_slot_t(vt_namedtuple_attr);
    o->slots[NT_SLOT_subscr - 1] = vt_type_slot_t(vt_namedtuple_subscr);
    o->slots[NT_SLOT_iter - 1] = vt_type_slot_t(vt_obj_tuple_getiter);
    // With tuple as the parent, an instance counts as a tuple in isinstance checks.
    o->slots[NT_SLOT_parent - 1] = vt_type_slot_t(static_cast<const void *>(&vt_type_tuple));
    o->slots[NT_SLOT_locals_dict - 1] = vt_type_slot_t(VT_OBJ_TO_PTR<vt_obj_dict_t>(locals));
    return VT_OBJ_FROM_PTR(o);
}

}  // namespace

// The 2 asks for at least two positional arguments, the type name and the field names.
VT_DEFINE_CONST_FUN_OBJ_KW(vt_collections_namedtuple_obj, 2, collections_namedtuple);
