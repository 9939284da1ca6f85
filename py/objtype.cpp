// The type `type`: construction, printing and attributes of native types and
// user classes; class creation, method resolution, the subclass tests and
// __build_class__. Instances live in py/objinstance.cpp, super in py/objsuper.cpp.
#include "py/objtype.h"

#include "py/bc_frame.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"

// Implements type objects: attribute access on classes, calling a type to make an instance,
// subclass tests and class creation. A class statement reaches builtin___build_class__, which runs
// the body in a new namespace and calls the metaclass; for `type` itself the call goes through
// type_call and type_make_new to vt_obj_new_type, which checks the bases and builds the record.
// Lookups walk the hierarchy in vt_obj_class_lookup and bind what they find in
// class_lookup_convert. A parent slot may be absent, null, a single type or a tuple of bases, and
// the walks tell the last two apart by the type word at the start of the record.
static bool type_is_native(const vt_obj_type_t *t) { return !(t->flags & VT_TYPE_FLAG_USER_CLASS); }

// A null obj is allowed and counts as no instance; super_lookup passes one for an object that is
// neither a type nor an instance of a user class.
static bool obj_is_user_instance(const vt_obj_instance_t *obj) {
    return obj != nullptr && (obj->base.type->flags & VT_TYPE_FLAG_USER_CLASS) != 0;
}

// Load a method, swallowing every exception but a full heap's (class creation probes values).
static void load_method_maybe_quiet(vt_obj_t obj, qstr attr, vt_obj_t *dest) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the buffer is set up and non-zero when a raise lands here. Only the
    // normal path pops the buffer, since a raise has already removed it.
    if (nlr_push(&nlr) == 0) {
        vt_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        vt_obj_exception_reraise_memory_error(VT_OBJ_FROM_PTR(nlr.ret_val));
        // The lookup may have raised after writing part of its answer, so both words are reset to
        // mean not found.
        dest[0] = VT_OBJ_NULL;
        dest[1] = VT_OBJ_NULL;
    }
}

// A property, or an object with __get__, __set__ or __delete__.
static bool value_is_accessor(vt_obj_t value) {
    if (vt_obj_is_exact_type(value, &vt_type_property)) {
        return true;
    }
    static const uint16_t names[] = {VT_QSTR___get__, VT_QSTR___set__, VT_QSTR___delete__};
    for (uint16_t q : names) {
        vt_obj_t dest[2];
        load_method_maybe_quiet(value, q, dest);
        if (dest[0] != VT_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

// ---- Method resolution ----

static void class_lookup_convert(vt_class_lookup_data_t *lookup, const vt_obj_type_t *type, vt_obj_t member) {
    // Here type is the class whose names held member, which may be a base of the one the search
    // began with. The object being read is in lookup->obj.
    vt_obj_t *dest = lookup->dest;
    if (lookup->is_type) {
        // A classmethod read through a class binds to that class, not to the base holding it.
        if (vt_obj_is_exact_type(member, &vt_type_classmethod)) {
            dest[0] = VT_OBJ_TO_PTR<vt_obj_static_class_method_t>(member)->fun;
            dest[1] = VT_OBJ_FROM_PTR(lookup->obj);
            return;
        }
        vt_convert_member_lookup(VT_OBJ_NULL, type, member, dest);
        return;
    }
    // super_lookup depends on this too: it gets the bare property with dest[1] still VT_OBJ_NULL
    // and calls the getter itself.
    if (vt_obj_is_exact_type(member, &vt_type_property)) {
        dest[0] = member;  // the instance attribute handler calls it
        return;
    }
    vt_obj_t self = VT_OBJ_FROM_PTR(lookup->obj);
    // For class L(list), append is found among the names of list, and self becomes the wrapped
    // list in subobj[0] instead of the L instance. Members of object keep the instance itself, as
    // object has no wrapped native value.
    if (type_is_native(type) && type != &vt_type_object && obj_is_user_instance(lookup->obj)) {
        // A native type's methods work on the native object.
        self = lookup->obj->subobj[0];
        if (lookup->attr == VT_QSTR___del__ && self == VT_OBJ_FROM_PTR(&vt_native_base_init_obj)) {
            return;  // nothing native to finalise; the collector must not see a raise
        }
        // Until the native part is initialised, subobj[0] holds the vt_native_base_init_obj
        // marker, which a native method couldn't work on. Members that don't bind an instance skip
        // the check because they don't receive self.
        if (vt_obj_get_type(member)->flags & VT_TYPE_FLAG_BINDS_INSTANCE) {
            vt_obj_assert_native_inited(self);
        }
    }
    vt_convert_member_lookup(self, type, member, dest);
}

// Searches depth first and from left to right, and leaves dest untouched when nothing is found, so
// callers have to clear it first. For D(B, C), with A as the base of both B and C, the order is D,
// B, A, C, so a name in A wins over the same name in C. The type object is searched only when it
// is the starting type; parent links to it are not followed.
void vt_obj_class_lookup(vt_class_lookup_data_t *lookup, const vt_obj_type_t *type) {
    vt_obj_t *dest = lookup->dest;
    for (;;) {
        // 1. A native type that has the slot answers with the native marker.
        if (lookup->slot_offset != 0 && type_is_native(type)) {
            // A type record keeps one byte per slot: 0 means the slot is absent, and other values
            // are its 1-based position in slots. Iteration can also be declared through flag bits,
            // so for iter a zero byte alone doesn't prove that it is missing.
            uint8_t index = reinterpret_cast<const uint8_t *>(type)[lookup->slot_offset];
            bool own_iter = lookup->slot_offset == VT_TYPE_SLOT_OFFSET(iter) &&
                            (type->flags & VT_TYPE_FLAG_ITER_MASK) != 0;
            if (index != 0 || own_iter) {
                dest[0] = VT_OBJ_SENTINEL;
                return;
            }
        }
        // 2. The type's own local names.
        if (VT_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            vt_map_t *locals = &VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            vt_map_elem_t *elem = vt_map_lookup(locals, VT_OBJ_NEW_QSTR(lookup->attr), VT_MAP_LOOKUP);
            if (elem != nullptr) {
                class_lookup_convert(lookup, type, elem->value);
                return;
            }
        }
        // 3. Attributes a native type answers through its attr slot.
        if (!lookup->is_type && type_is_native(type) && type != &vt_type_object &&
            obj_is_user_instance(lookup->obj)) {
            vt_obj_t native = lookup->obj->subobj[0];
            // The marker means that there is no native object to ask yet. Otherwise the answer of
            // the native object is already bound to it, so it doesn't go through
            // class_lookup_convert.
            if (native != VT_OBJ_FROM_PTR(&vt_native_base_init_obj)) {
                vt_load_method_maybe(native, lookup->attr, dest);
                if (dest[0] != VT_OBJ_NULL) {
                    return;
                }
            }
        }
        // 4. The parents.
        if (!VT_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = VT_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == nullptr) {
            return;
        }
        if (static_cast<const vt_obj_base_t *>(parent)->type == &vt_type_tuple) {
            // Only multiple bases recurse and use up C stack; a chain of single parents is
            // followed by the loop.
            vt_cstack_check();
            const vt_obj_tuple_t *bases = static_cast<const vt_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; ++i) {
                const vt_obj_type_t *base = VT_OBJ_TO_PTR<vt_obj_type_t>(bases->items[i]);
                // Names of object would otherwise hide those of the bases that come after it.
                if (base == &vt_type_object) {
                    continue;
                }
                vt_obj_class_lookup(lookup, base);
                if (dest[0] != VT_OBJ_NULL) {
                    return;
                }
            }
            return;
        }
        type = static_cast<const vt_obj_type_t *>(parent);
        if (type == &vt_type_object) {
            return;
        }
    }
}

// ---- Subclass tests ----

size_t vt_obj_class_count_native_bases(const vt_obj_type_t *type, const vt_obj_type_t **native_base) {
    // Adds up the native types reached through the bases; object brings no native data and counts
    // as 0. The walk stops at the first native type on a path, so that type's own parents don't
    // count. With a result of 1, *native_base is that type; with more, it is the last one found.
    if (type == &vt_type_object) {
        return 0;
    }
    if (type_is_native(type)) {
        *native_base = type;
        return 1;
    }
    if (!VT_OBJ_TYPE_HAS_SLOT(type, parent) || VT_OBJ_TYPE_GET_SLOT(type, parent) == nullptr) {
        return 0;
    }
    const void *parent = VT_OBJ_TYPE_GET_SLOT(type, parent);
    if (static_cast<const vt_obj_base_t *>(parent)->type == &vt_type_tuple) {
        const vt_obj_tuple_t *bases = static_cast<const vt_obj_tuple_t *>(parent);
        size_t count = 0;
        for (size_t i = 0; i < bases->len; ++i) {
            // Paths are not merged: if A and B both derive from list, a class with the bases A and
            // B counts 2.
            count += vt_obj_class_count_native_bases(VT_OBJ_TO_PTR<vt_obj_type_t>(bases->items[i]), native_base);
        }
        return count;
    }
    return vt_obj_class_count_native_bases(static_cast<const vt_obj_type_t *>(parent), native_base);
}

// Both arguments have to be types, as nothing is checked here. A type counts as a subclass of
// itself. Reaching object depends on a recorded parent link, which a class made without bases
// lacks, so vt_obj_is_subclass tests for object separately.
bool vt_obj_is_subclass_fast(vt_obj_t object, vt_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        const vt_obj_type_t *self = VT_OBJ_TO_PTR<vt_obj_type_t>(object);
        if (!VT_OBJ_TYPE_HAS_SLOT(self, parent) || VT_OBJ_TYPE_GET_SLOT(self, parent) == nullptr) {
            return false;
        }
        const void *parent = VT_OBJ_TYPE_GET_SLOT(self, parent);
        if (static_cast<const vt_obj_base_t *>(parent)->type == &vt_type_tuple) {
            const vt_obj_tuple_t *bases = static_cast<const vt_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; ++i) {
                if (vt_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            return false;
        }
        object = VT_OBJ_FROM_PTR(parent);
    }
}

vt_obj_t vt_obj_is_subclass(vt_obj_t object, vt_obj_t classinfo) {
    if (!vt_obj_is_exact_type(object, &vt_type_type)) {
        vt_raise_TypeError(VT_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    size_t len;
    vt_obj_t *items;
    if (vt_obj_is_exact_type(classinfo, &vt_type_type)) {
        len = 1;
        // A single class is treated as an array of one, pointing at the parameter itself, so the
        // loop below serves both forms.
        items = &classinfo;
    } else if (vt_obj_is_exact_type(classinfo, &vt_type_tuple)) {
        vt_obj_tuple_get(classinfo, &len, &items);
    } else {
        vt_raise_TypeError(VT_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; ++i) {
        // Entries are checked as the loop reaches them, so a match ends the search before a later
        // wrong entry can raise. An empty tuple gives False.
        if (!vt_obj_is_exact_type(items[i], &vt_type_type)) {
            vt_raise_TypeError(VT_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        if (items[i] == VT_OBJ_FROM_PTR(&vt_type_object) || vt_obj_is_subclass_fast(object, items[i])) {
            return vt_const_true;
        }
    }
    return vt_const_false;
}

static vt_obj_t builtin_issubclass(vt_obj_t cls, vt_obj_t classinfo) { return vt_obj_is_subclass(cls, classinfo); }
VT_DEFINE_CONST_FUN_OBJ_2(vt_builtin_issubclass_obj, builtin_issubclass);

static vt_obj_t builtin_isinstance(vt_obj_t obj, vt_obj_t classinfo) {
    return vt_obj_is_subclass(VT_OBJ_FROM_PTR(vt_obj_get_type(obj)), classinfo);
}
VT_DEFINE_CONST_FUN_OBJ_2(vt_builtin_isinstance_obj, builtin_isinstance);

// ---- The type `type` ----

static void type_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "<class '%q'>", (qstr)VT_OBJ_TO_PTR<vt_obj_type_t>(self_in)->name);
}

static vt_obj_t type_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    switch (n_args) {
        case 1:
            return VT_OBJ_FROM_PTR(vt_obj_get_type(args[0]));
        case 3:
            if (!vt_obj_is_str(args[0])) {
                vt_raise_msg(&vt_type_TypeError, nullptr);
            }
            return vt_obj_new_type(vt_obj_str_get_qstr(args[0]), args[1], args[2]);
        default:
            vt_raise_TypeError(VT_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
}

static vt_obj_t type_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_type_t *self = VT_OBJ_TO_PTR<vt_obj_type_t>(self_in);
    if (!VT_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("cannot create '%q' instances"), (qstr)self->name);
    }
    // The type is passed along because one constructor can serve many types: user classes share
    // vt_obj_instance_make_new, which learns from this argument what to create.
    return VT_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A read-only copy of a dictionary.
static vt_obj_t dict_read_only_copy(vt_obj_t dict) {
    vt_obj_t copy = vt_obj_dict_copy(dict);
    // The mark goes on the copy, so the class's own dictionary still accepts stores through
    // type_attr_store.
    VT_OBJ_TO_PTR<vt_obj_dict_t>(copy)->map.is_fixed = 1;
    return copy;
}

static vt_obj_t type_bases(const vt_obj_type_t *self) {
    if (self == &vt_type_object) {
        return vt_const_empty_tuple;
    }
    // Such a type has no link to object in its record, so object is supplied here and __bases__
    // still shows it.
    if (!VT_OBJ_TYPE_HAS_SLOT(self, parent) || VT_OBJ_TYPE_GET_SLOT(self, parent) == nullptr) {
        vt_obj_t object = VT_OBJ_FROM_PTR(&vt_type_object);
        return vt_obj_new_tuple(1, &object);
    }
    const void *parent = VT_OBJ_TYPE_GET_SLOT(self, parent);
    if (static_cast<const vt_obj_base_t *>(parent)->type == &vt_type_tuple) {
        return VT_OBJ_FROM_PTR(parent);
    }
    vt_obj_t base = VT_OBJ_FROM_PTR(parent);
    return vt_obj_new_tuple(1, &base);
}

static void type_attr_load(const vt_obj_type_t *self, qstr attr, vt_obj_t *dest) {
    if (attr == VT_QSTR___name__) {
        dest[0] = VT_OBJ_NEW_QSTR(self->name);
        return;
    }
    if (attr == VT_QSTR___dict__ && VT_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        vt_obj_t dict = VT_OBJ_FROM_PTR(VT_OBJ_TYPE_GET_SLOT(self, locals_dict));
        dest[0] = type_is_native(self) ? dict : dict_read_only_copy(dict);
        return;
    }
    if (attr == VT_QSTR___bases__) {
        dest[0] = type_bases(self);
        return;
    }
    // Although the field is typed as an instance, it carries the class itself here. is_type keeps
    // the search from reading a subobj out of it and makes it the class that classmethods bind to.
    // A slot offset of 0 turns off the native marker.
    vt_class_lookup_data_t lookup = {
        reinterpret_cast<vt_obj_instance_t *>(const_cast<vt_obj_type_t *>(self)), attr, 0, dest, true};
    vt_obj_class_lookup(&lookup, self);
}

static void type_attr_store(vt_obj_type_t *self, qstr attr, vt_obj_t *dest) {
    if (type_is_native(self) || !VT_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;  // native types are read-only
    }
    vt_obj_dict_t *locals = VT_OBJ_TYPE_GET_SLOT(self, locals_dict);
    // On entry dest[0] is non-null, and a null dest[1] asks for deletion. Setting dest[0] to
    // VT_OBJ_NULL reports success; leaving it as it was tells the caller that nothing was changed,
    // as when the name to delete isn't there.
    if (dest[1] == VT_OBJ_NULL) {
        vt_map_elem_t *elem = vt_map_lookup(&locals->map, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP_REMOVE_IF_FOUND);
        if (elem != nullptr) {
            dest[0] = VT_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & VT_TYPE_FLAG_HAS_ACCESSORS) && value_is_accessor(dest[1])) {
        // A subclass copies the accessor flag from its bases once, at creation, so it wouldn't
        // notice a flag set on a base afterwards. When the flag is already set, further accessors
        // can be stored even after subclassing.
        if (self->flags & VT_TYPE_FLAG_HAS_SUBCLASS) {
            vt_raise_msg(&vt_type_AttributeError, VT_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= VT_TYPE_FLAG_HAS_ACCESSORS;
    }
    vt_obj_dict_store(VT_OBJ_FROM_PTR(locals), VT_OBJ_NEW_QSTR(attr), dest[1]);
    dest[0] = VT_OBJ_NULL;
}

static void type_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    vt_obj_type_t *self = VT_OBJ_TO_PTR<vt_obj_type_t>(self_in);
    if (dest[0] == VT_OBJ_NULL) {
        type_attr_load(self, attr, dest);
    } else {
        type_attr_store(self, attr, dest);
    }
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_type, VT_QSTR_type, VT_TYPE_FLAG_NONE,
    make_new, type_make_new,
    print, type_print,
    call, type_call,
    attr, type_attr);

// ---- Class creation ----

// Slot positions of a class record (1-based, in this order).
enum : uint8_t {
    CLASS_SLOT_make_new = 1,
    CLASS_SLOT_print,
    CLASS_SLOT_call,
    CLASS_SLOT_unary_op,
    CLASS_SLOT_binary_op,
    CLASS_SLOT_attr,
    CLASS_SLOT_subscr,
    CLASS_SLOT_iter,
    CLASS_SLOT_buffer,
    CLASS_SLOT_locals_dict,
    // The two optional slots come last so that a record can end before them. A protocol slot is
    // taken from the first base, so it implies a parent slot and position 12 leaves no gap.
    CLASS_SLOT_parent,
    CLASS_SLOT_protocol,
};

constexpr uint16_t CLASS_FLAGS = VT_TYPE_FLAG_USER_CLASS | VT_TYPE_FLAG_EQ_IRREFLEXIVE | VT_TYPE_FLAG_EQ_ANY_TYPE |
                                 VT_TYPE_FLAG_EQ_OWN_NE;
static_assert(CLASS_FLAGS == 0x021C);

// The class keeps locals_dict as its own namespace without copying it, so later changes to that
// dictionary show in the class. Bases are checked in full before any of them is marked, so a
// refused class leaves them as they were.
vt_obj_t vt_obj_new_type(qstr name, vt_obj_t bases_tuple, vt_obj_t locals_dict) {
    // 2., 3. Check the arguments and the bases.
    if (!vt_obj_is_exact_type(bases_tuple, &vt_type_tuple) || !vt_obj_is_dict_or_ordereddict(locals_dict)) {
        vt_raise_msg(&vt_type_TypeError, nullptr);
    }
    size_t n_bases;
    vt_obj_t *bases;
    vt_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t base_flags = 0;
    for (size_t i = 0; i < n_bases; ++i) {
        if (!vt_obj_is_exact_type(bases[i], &vt_type_type)) {
            vt_raise_msg(&vt_type_TypeError, nullptr);
        }
        const vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_type_t>(bases[i]);
        // Making an instance of the new class may need the base's constructor, so a type without
        // one can't be a base.
        if (!VT_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)t->name);
        }
        if (t == &vt_type_slice) {
            // slice has a constructor but no instance of a subclass could be made
            // from it, so the class itself is refused.
            vt_raise_NotImplementedError(VT_ERROR_TEXT("Cannot subclass slice"));
        }
        // Accessors in a base also apply to the new class, so the flag is passed down.
        base_flags |= t->flags & VT_TYPE_FLAG_HAS_ACCESSORS;
    }
    // 6. At most one native base through the whole hierarchy.
    size_t n_native = 0;
    const vt_obj_type_t *native_base = nullptr;
    for (size_t i = 0; i < n_bases; ++i) {
        n_native += vt_obj_class_count_native_bases(VT_OBJ_TO_PTR<vt_obj_type_t>(bases[i]), &native_base);
    }
    // An instance keeps its native value in subobj[0], so two native bases, as in class C(list,
    // dict), can't both be held.
    if (n_native > 1) {
        vt_raise_TypeError(VT_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    for (size_t i = 0; i < n_bases; ++i) {
        vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_type_t>(bases[i]);
        if (t->flags & VT_TYPE_FLAG_USER_CLASS) {
            // From now on type_attr_store refuses a first accessor on this base. Native types are
            // left out, since their attributes can't be stored to anyway.
            t->flags |= VT_TYPE_FLAG_HAS_SUBCLASS;
        }
    }

    // 4. The record, with exactly the slots needed.
    const vt_obj_type_t *first = n_bases > 0 ? VT_OBJ_TO_PTR<vt_obj_type_t>(bases[0]) : nullptr;
    bool has_protocol = first != nullptr && VT_OBJ_TYPE_HAS_SLOT(first, protocol);
    // The ten slots up to locals_dict are in every class made here. A class without bases gets 10,
    // one with bases 11, and one whose first base has a protocol 12.
    size_t n_slots = CLASS_SLOT_locals_dict + (n_bases > 0 ? 1 : 0) + (has_protocol ? 1 : 0);
    vt_obj_type_t *o = static_cast<vt_obj_type_t *>(
        vt_obj_malloc_helper(sizeof(vt_obj_type_t) + n_slots * sizeof(vt_type_slot_t), &vt_type_type));
    o->flags = CLASS_FLAGS | base_flags;
    o->name = name;
    o->slot_index_make_new = CLASS_SLOT_make_new;
    o->slot_index_print = CLASS_SLOT_print;
    o->slot_index_call = CLASS_SLOT_call;
    o->slot_index_unary_op = CLASS_SLOT_unary_op;
    o->slot_index_binary_op = CLASS_SLOT_binary_op;
    o->slot_index_attr = CLASS_SLOT_attr;
    o->slot_index_subscr = CLASS_SLOT_subscr;
    o->slot_index_iter = CLASS_SLOT_iter;
    o->slot_index_buffer = CLASS_SLOT_buffer;
    o->slot_index_locals_dict = CLASS_SLOT_locals_dict;
    // Positions are 1-based because an index of 0 means that a slot is absent, hence the
    // subtraction. The handlers are the same for all classes made here and find class-specific
    // behaviour at run time.
    o->slots[CLASS_SLOT_make_new - 1] = vt_type_slot_t(vt_obj_instance_make_new);
    o->slots[CLASS_SLOT_print - 1] = vt_type_slot_t(vt_obj_instance_print);
    o->slots[CLASS_SLOT_call - 1] = vt_type_slot_t(vt_obj_instance_call);
    o->slots[CLASS_SLOT_unary_op - 1] = vt_type_slot_t(vt_obj_instance_unary_op);
    o->slots[CLASS_SLOT_binary_op - 1] = vt_type_slot_t(vt_obj_instance_binary_op);
    o->slots[CLASS_SLOT_attr - 1] = vt_type_slot_t(vt_obj_instance_attr);
    o->slots[CLASS_SLOT_subscr - 1] = vt_type_slot_t(vt_obj_instance_subscr);
    o->slots[CLASS_SLOT_iter - 1] = vt_type_slot_t(vt_obj_instance_getiter);
    o->slots[CLASS_SLOT_buffer - 1] = vt_type_slot_t(vt_obj_instance_get_buffer);
    o->slots[CLASS_SLOT_locals_dict - 1] = vt_type_slot_t(VT_OBJ_TO_PTR<vt_obj_dict_t>(locals_dict));
    if (n_bases > 0) {
        o->slot_index_parent = CLASS_SLOT_parent;
        // One base is stored directly, which lets the hierarchy walks loop instead of recursing;
        // several are stored as the tuple.
        const void *parent = n_bases == 1 ? VT_OBJ_TO_PTR(bases[0]) : VT_OBJ_TO_PTR(bases_tuple);
        o->slots[CLASS_SLOT_parent - 1] = vt_type_slot_t(parent);
    }
    if (has_protocol) {
        o->slot_index_protocol = CLASS_SLOT_protocol;
        o->slots[CLASS_SLOT_protocol - 1] = vt_type_slot_t(VT_OBJ_TYPE_GET_SLOT(first, protocol));
    }

    // 5., 7. Discover accessors, wrap __new__, and remember the __set_name__ holders.
    vt_map_t *locals = vt_obj_dict_get_map(locals_dict);
    vt_obj_t set_name = vt_obj_new_list(0, nullptr);  // value, key, value, key...
    // An ordered map fills its table from the front, so used bounds the walk; a hashed map spreads
    // entries over the whole table, so all alloc slots are visited and the empty ones skipped.
    size_t end = locals->is_ordered ? locals->used : locals->alloc;
    for (size_t i = 0; i < end; ++i) {
        if (!vt_map_slot_is_filled(locals, i)) {
            continue;
        }
        vt_map_elem_t *elem = &locals->table[i];
        if (!(o->flags & VT_TYPE_FLAG_HAS_ACCESSORS) && value_is_accessor(elem->value)) {
            o->flags |= VT_TYPE_FLAG_HAS_ACCESSORS;
        }
        // As a staticmethod, __new__ isn't bound to an object when it is looked up, so the caller
        // passes the class itself. A value already wrapped has another type name and stays as it
        // is.
        if (elem->key == VT_OBJ_NEW_QSTR(VT_QSTR___new__) && vt_obj_get_type(elem->value)->name == VT_QSTR_function) {
            vt_obj_static_class_method_t *sm = vt_obj_malloc(vt_obj_static_class_method_t, &vt_type_staticmethod);
            sm->fun = elem->value;
            elem->value = VT_OBJ_FROM_PTR(sm);
        }
        vt_obj_t dest[2];
        // Holders are only noted here and called after the loop, because a __set_name__ may store
        // into the class and so move the table being walked.
        load_method_maybe_quiet(elem->value, VT_QSTR___set_name__, dest);
        if (dest[0] != VT_OBJ_NULL) {
            vt_obj_list_append(set_name, elem->value);
            vt_obj_list_append(set_name, elem->key);
        }
    }

    // 8. __set_name__(class, key), in dictionary order.
    size_t n_set;
    vt_obj_t *pairs;
    vt_obj_list_get(set_name, &n_set, &pairs);
    for (size_t i = 0; i + 1 < n_set; i += 2) {
        vt_obj_t meth[4];
        // Unlike the probe above, this load and the call let exceptions through, so a failing
        // __set_name__ makes the class creation fail.
        vt_load_method(pairs[i], VT_QSTR___set_name__, meth);
        meth[2] = VT_OBJ_FROM_PTR(o);
        meth[3] = pairs[i + 1];
        vt_call_method_n_kw(2, 0, meth);
        vt_obj_list_get(set_name, &n_set, &pairs);
    }
    return VT_OBJ_FROM_PTR(o);
}

// ---- __build_class__(body, name, *bases) ----

static void restore_locals(void *ctx_in) {
    // The cast works only because callback sits at the start of the node: its address is what was
    // registered.
    nlr_jump_callback_node_globals_locals_t *ctx = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx_in);
    vt_locals_set(ctx->locals);
}

// args[0] is the body as a function, args[1] the class name, and the rest are the bases. The body
// is called without arguments and fills the current local namespace, which then becomes the
// class's dictionary.
static vt_obj_t builtin___build_class__(size_t n_args, const vt_obj_t *args) {
    vt_obj_t body = args[0];
    vt_obj_t name = args[1];
    vt_obj_t bases = vt_obj_new_tuple(n_args - 2, args + 2);
    // The metaclass is the type of the first base alone, or `type` when there are no bases.
    vt_obj_t meta = n_args == 2 ? VT_OBJ_FROM_PTR(&vt_type_type) : VT_OBJ_FROM_PTR(vt_obj_get_type(args[2]));

    // The body runs with a fresh local namespace; the old one comes back also on an exception.
    vt_obj_t class_locals = vt_obj_new_dict(0);
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = vt_globals_get();
    ctx.locals = vt_locals_get();
    nlr_push_jump_callback(&ctx.callback, restore_locals);
    vt_locals_set(VT_OBJ_TO_PTR<vt_obj_dict_t>(class_locals));
    vt_obj_t cell = vt_call_function_0(body);
    // The node lives in this stack frame, so it has to be unregistered before the function
    // returns. Passing true also runs restore_locals, so the normal path and an exception restore
    // the namespace in the same way.
    nlr_pop_jump_callback(true);

    vt_obj_t meta_args[3] = {name, bases, class_locals};
    vt_obj_t cls = vt_call_function_n_kw(meta, 3, 0, meta_args);
    // The class doesn't exist while the body runs, so a cell the body returns can be filled only
    // now. Code that shares the cell sees the class from here on; __set_name__ calls made during
    // creation come before that.
    if (vt_obj_is_exact_type(cell, &vt_type_cell)) {
        vt_obj_cell_set(cell, cls);
    }
    return cls;
}
// The minimum of 2 arguments keeps n_args - 2 above from wrapping around.
VT_DEFINE_CONST_FUN_OBJ_VAR(vt_builtin___build_class___obj, 2, builtin___build_class__);
