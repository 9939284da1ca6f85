// Instances of user classes: creation, attributes, and the generic slot
// handlers that dispatch operators and protocols to special methods.
#include <cstring>

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---- The native-base placeholder ----

extern const vt_obj_type_t native_base_init_type;

// The native object of an instance. A native exception made in a full heap can be the
// shared emergency object or a MemoryError standing in: neither may become part of an
// instance, so the instance is not made.
static vt_obj_t native_base_new(const vt_obj_type_t *native_base, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // The constructor is given native_base, not the user's class, so the result is a plain native
    // object, which the instance keeps in subobj[0].
    vt_obj_t sub = VT_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    if (VT_OBJ_TYPE_GET_SLOT(native_base, make_new) == vt_obj_exception_make_new &&
        (VT_OBJ_TO_PTR<vt_obj_exception_t>(sub) == &VT_STATE_VM(vt_emergency_exception_obj) ||
         vt_obj_get_type(sub) != native_base)) {
        m_malloc_fail(sizeof(vt_obj_exception_t));
    }
    return sub;
}

// Called as super().__init__(...) (self first): creates the native object.
static vt_obj_t native_base_init_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // The order of these tests matters: the count comes before args[0] is read, and the object
    // test before its type is followed. The cast below relies on args[0] being an instance of a
    // user class.
    if (n_args == 0 || !vt_obj_is_obj(args[0]) ||
        !(VT_OBJ_TO_PTR<vt_obj_base_t>(args[0])->type->flags & VT_TYPE_FLAG_USER_CLASS)) {
        vt_raise_msg(&vt_type_TypeError, nullptr);
    }
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(args[0]);
    const vt_obj_type_t *native_base = nullptr;
    if (vt_obj_class_count_native_bases(self->base.type, &native_base) == 0) {
        return vt_const_none;  // nothing native to initialise
    }
    // The first argument is the instance itself and is dropped: super().__init__(5) arrives with
    // n_args == 2, and the constructor sees one argument. A repeated call replaces the earlier
    // native object.
    self->subobj[0] = native_base_new(native_base, n_args - 1, n_kw, args + 1);
    return vt_const_none;
}

VT_DEFINE_CONST_OBJ_TYPE(native_base_init_type, VT_QSTR___init__, VT_TYPE_FLAG_NONE,
    call, native_base_init_call);

// One shared object with two jobs: calling it runs native_base_init_call, and its address in
// subobj[0] marks an instance whose native object has not been made yet.
const vt_obj_base_t vt_native_base_init_obj = {&native_base_init_type};

void vt_obj_assert_native_inited(vt_obj_t native_obj) {
    if (native_obj == VT_OBJ_FROM_PTR(&vt_native_base_init_obj)) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// The class must have a native base, because an instance without one is allocated with no subobj
// element at all. Callers make sure of this through a sentinel from the lookup or through
// instance_has_native.
static vt_obj_t instance_native(vt_obj_instance_t *self) {
    vt_obj_t native = self->subobj[0];
    vt_obj_assert_native_inited(native);
    return native;
}

// Asks the class and not subobj[0], which lies outside the allocation when the count is 0.
static bool instance_has_native(const vt_obj_instance_t *self) {
    const vt_obj_type_t *native_base = nullptr;
    return vt_obj_class_count_native_bases(self->base.type, &native_base) != 0;
}

// Three outcomes: the object itself when its type is exactly native_type, null when it is no
// user-class instance or not a subclass, and otherwise the native object held inside the instance.
vt_obj_t vt_obj_cast_to_native_base(vt_obj_t self_in, vt_obj_t native_type) {
    const vt_obj_type_t *self_type = vt_obj_get_type(self_in);
    if (VT_OBJ_FROM_PTR(self_type) == native_type) {
        return self_in;
    }
    if (!(self_type->flags & VT_TYPE_FLAG_USER_CLASS) ||
        !vt_obj_is_subclass_fast(VT_OBJ_FROM_PTR(self_type), native_type)) {
        return VT_OBJ_NULL;
    }
    // This can still be the placeholder, since nothing is checked here. A caller that needs a real
    // native object has to run vt_obj_assert_native_inited on the result.
    return VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in)->subobj[0];
}

// ---- Lookups on an instance's class ----

static void instance_lookup(vt_obj_instance_t *self, qstr attr, size_t slot_offset, vt_obj_t *dest) {
    // Cleared first so that a failed search reads as null. Afterwards dest[0] is null for not
    // found, the sentinel when a native base answers through the slot at slot_offset, or the
    // member, with dest[1] as its self or null. Callers that pass slot_offset 0 do not test for
    // the sentinel.
    dest[0] = VT_OBJ_NULL;
    dest[1] = VT_OBJ_NULL;
    vt_class_lookup_data_t lookup = {self, attr, slot_offset, dest, false};
    vt_obj_class_lookup(&lookup, self->base.type);
}

// Call a looked-up method (dest[1] is self or null) with n_args more arguments.
static vt_obj_t call_member(const vt_obj_t *member, size_t n_args, const vt_obj_t *args) {
    // Room for the function, its self and two arguments, so n_args must not exceed 2. The largest
    // users are __setitem__ (index, value) and __get__ (instance, class).
    vt_obj_t call[4] = {member[0], member[1]};
    for (size_t i = 0; i < n_args; ++i) {
        call[2 + i] = args[i];
    }
    return vt_call_method_n_kw(n_args, 0, call);
}

// ---- Creation ----

vt_obj_instance_t *vt_obj_new_instance(const vt_obj_type_t *cls, const vt_obj_type_t **native_base) {
    *native_base = nullptr;
    size_t n_native = vt_obj_class_count_native_bases(cls, native_base);
    // The native slots follow the fixed part of the record, so a class without a native base pays
    // nothing for them.
    size_t size = sizeof(vt_obj_instance_t) + n_native * sizeof(vt_obj_t);
    // Only classes with __del__ pay for a finaliser.
    vt_obj_t del[2] = {VT_OBJ_NULL, VT_OBJ_NULL};
    // There is no instance yet, so the search runs on the class alone with a null object.
    vt_class_lookup_data_t lookup = {nullptr, VT_QSTR___del__, 0, del, false};
    vt_obj_class_lookup(&lookup, cls);
    void *mem = del[0] != VT_OBJ_NULL ? vt_obj_malloc_with_finaliser_helper(size, cls) : vt_obj_malloc_helper(size, cls);
    vt_obj_instance_t *o = static_cast<vt_obj_instance_t *>(mem);
    vt_map_init(&o->members, 0);
    // With the placeholder in place, use of the native object before super().__init__() raises an
    // error instead of reading an unset slot. Without a native base this write would land past the
    // end of the block.
    if (n_native > 0) {
        o->subobj[0] = VT_OBJ_FROM_PTR(&vt_native_base_init_obj);
    }
    return o;
}

// Runs up to four steps: find __new__, get an instance, run __init__, then make the native object
// if it is still absent. The same arguments go unchanged to __new__, __init__ and the native
// constructor.
vt_obj_t vt_obj_instance_make_new(const vt_obj_type_t *self, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // 1. __new__, unless a native base answers.
    vt_obj_t member[2] = {VT_OBJ_NULL, VT_OBJ_NULL};
    vt_class_lookup_data_t lookup = {nullptr, VT_QSTR___new__, VT_TYPE_SLOT_OFFSET(make_new), member, false};
    vt_obj_class_lookup(&lookup, self);
    const vt_obj_type_t *native_base = nullptr;
    vt_obj_instance_t *o;
    // The sentinel means that a native base has a constructor. It is not run yet, so that a user
    // __init__ can first choose other arguments for it through super().__init__().
    if (member[0] == VT_OBJ_NULL || member[0] == VT_OBJ_SENTINEL) {
        // 2. A fresh instance.
        o = vt_obj_new_instance(self, &native_base);
    } else {
        vt_obj_t made = vt_call_method_self_n_kw(member[0], VT_OBJ_FROM_PTR(self), n_args, n_kw, args);
        // When __new__ returns an object of a different type, that object is the result and
        // __init__ is not run on it. The test is for the exact class, so an instance of a subclass
        // also leaves here.
        if (vt_obj_get_type(made) != self) {
            return made;
        }
        o = VT_OBJ_TO_PTR<vt_obj_instance_t>(made);
        // Called for its output argument: vt_obj_new_instance did not run in this branch, and step
        // 4 needs native_base.
        vt_obj_class_count_native_bases(self, &native_base);
    }

    // 3. __init__.
    instance_lookup(o, VT_QSTR___init__, 0, member);
    // A null member[1] means that there is no self to put in front of the arguments; otherwise
    // self is passed first.
    if (member[0] != VT_OBJ_NULL) {
        vt_obj_t ret = member[1] == VT_OBJ_NULL ? vt_call_function_n_kw(member[0], n_args, n_kw, args)
                                                : vt_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
        if (ret != vt_const_none) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("__init__() should return None, not '%s'"), vt_obj_get_type_str(ret));
        }
    }

    // 4. The native object, if __init__ did not make it through super().__init__().
    if (native_base != nullptr && o->subobj[0] == VT_OBJ_FROM_PTR(&vt_native_base_init_obj)) {
        // For a class L(list) without __init__, L([1, 2]) reaches this point with the placeholder
        // still set, and the list is built from [1, 2].
        o->subobj[0] = native_base_new(native_base, n_args, n_kw, args);
    }
    return VT_OBJ_FROM_PTR(o);
}

// ---- Attributes ----

// The argument a property's function receives: native functions work on the native object.
static vt_obj_t accessor_self(vt_obj_t self_in, vt_obj_t fun) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    // A native getter or setter expects the record layout of its own type, which the instance does
    // not have. A Python function gets the instance, so it can reach the user's attributes.
    if ((vt_obj_get_type(fun)->flags & VT_TYPE_FLAG_NATIVE_FUN) && instance_has_native(self)) {
        return instance_native(self);
    }
    return self_in;
}

// A read-only copy of the attribute map.
static vt_obj_t members_as_dict(const vt_obj_instance_t *self) {
    vt_obj_dict_t *d = vt_obj_malloc(vt_obj_dict_t, &vt_type_dict);
    // The table is copied as raw memory, and an entry's place in a hashed table depends on the
    // table's size, so the copy needs the same alloc as the source.
    vt_map_init(&d->map, self->members.alloc);
    // An instance without attributes may have no table, so there is nothing to copy from.
    if (self->members.alloc > 0) {
        std::memcpy(d->map.table, self->members.table, vt_map_table_len(&self->members) * sizeof(vt_map_elem_t));
    }
    // The table's bytes do not carry these fields. Without them lookups in the copy would not know
    // how it is filled and ordered. The copy is a snapshot: attributes stored later do not appear
    // in it.
    d->map.used = self->members.used;
    d->map.all_keys_are_qstrs = self->members.all_keys_are_qstrs;
    d->map.is_ordered = self->members.is_ordered;
    d->map.is_fixed = 1;
    return VT_OBJ_FROM_PTR(d);
}

// These names are probed by the attribute code itself. Without this list, the __get__ probe on a
// class attribute that is an instance with its own __getattr__ would run that user method, and a
// missing __getattr__ would be searched for twice.
static bool attr_skips_getattr(qstr attr) {
    return attr == VT_QSTR___getattr__ || attr == VT_QSTR___delete__ || attr == VT_QSTR___get__ ||
           attr == VT_QSTR___set__ || attr == VT_QSTR___set_name__;
}

// On return dest[0] holds the value, or a method with its self in dest[1]; a dest[0] still null
// means not found. The instance's own map is searched before the class, so a stored attribute
// hides a class member of the same name.
static void instance_load_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    // 1., 2. The attribute map and __dict__.
    vt_map_elem_t *elem = vt_map_lookup(&self->members, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == VT_QSTR___dict__) {
        dest[0] = members_as_dict(self);
        return;
    }
    // 3. The class.
    instance_lookup(self, attr, 0, dest);
    vt_obj_t member = dest[0];
    if (member == VT_OBJ_NULL) {
        // __getattr__ is a last resort, reached after both the map and the class have failed.
        if (!attr_skips_getattr(attr)) {
            vt_obj_t getattr[2];
            instance_lookup(self, VT_QSTR___getattr__, 0, getattr);
            if (getattr[0] != VT_OBJ_NULL) {
                vt_obj_t name = VT_OBJ_NEW_QSTR(attr);
                dest[0] = call_member(getattr, 1, &name);
            }
        }
        return;
    }
    // 4. Properties and descriptors.
    const vt_obj_type_t *type = self->base.type;
    // A non-null dest[1] means a method already paired with its self, which needs no further step.
    // Without the flag the class member is returned as it stands.
    if (!(type->flags & VT_TYPE_FLAG_HAS_ACCESSORS) || dest[1] != VT_OBJ_NULL) {
        return;
    }
    if (vt_obj_is_exact_type(member, &vt_type_property)) {
        // The proxy array holds getter, setter and deleter, in that order.
        vt_obj_t getter = VT_OBJ_TO_PTR<vt_obj_property_t>(member)->proxy[0];
        if (getter == vt_const_none) {
            vt_raise_AttributeError(VT_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = vt_call_function_1(getter, accessor_self(self_in, getter));
        return;
    }
    // A class attribute that is neither a method nor a property may still be a descriptor. Its
    // __get__ receives the instance and the class, and a member without __get__ stays in dest[0]
    // as a plain value.
    vt_obj_t get[2];
    vt_load_method_maybe(member, VT_QSTR___get__, get);
    if (get[0] != VT_OBJ_NULL) {
        vt_obj_t args[2] = {self_in, VT_OBJ_FROM_PTR(type)};
        dest[0] = call_member(get, 2, args);
    }
}

// On entry dest[1] is the new value, or null to delete. Success is reported by setting dest[0] to
// null; leaving it untouched tells the caller that the operation failed.
static void instance_store_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    vt_obj_t value = dest[1];
    // Accessors come before the map. Otherwise a plain store would add an entry that hides the
    // property from every later load.
    if (self->base.type->flags & VT_TYPE_FLAG_HAS_ACCESSORS) {
        vt_obj_t member[2];
        instance_lookup(self, attr, 0, member);
        if (member[0] != VT_OBJ_NULL && member[1] == VT_OBJ_NULL) {
            if (vt_obj_is_exact_type(member[0], &vt_type_property)) {
                const vt_obj_t *proxy = VT_OBJ_TO_PTR<vt_obj_property_t>(member[0])->proxy;
                vt_obj_t fun = proxy[value != VT_OBJ_NULL ? 1 : 2];
                if (fun == vt_const_none) {
                    return;  // the caller reports "can't set attribute"
                }
                if (value != VT_OBJ_NULL) {
                    vt_call_function_2(fun, accessor_self(self_in, fun), value);
                } else {
                    vt_call_function_1(fun, accessor_self(self_in, fun));
                }
                dest[0] = VT_OBJ_NULL;
                return;
            }
            vt_obj_t meth[2];
            // A descriptor without the matching method falls through to the instance's own map.
            vt_load_method_maybe(member[0], value != VT_OBJ_NULL ? VT_QSTR___set__ : VT_QSTR___delete__, meth);
            if (meth[0] != VT_OBJ_NULL) {
                vt_obj_t args[2] = {self_in, value};
                // A delete passes the instance alone, because args[1] is null then and must not
                // reach the method.
                call_member(meth, value != VT_OBJ_NULL ? 2 : 1, args);
                dest[0] = VT_OBJ_NULL;
                return;
            }
        }
    }
    if (value == VT_OBJ_NULL) {
        // A missing name leaves dest[0] set, so the caller sees the delete fail.
        if (vt_map_lookup(&self->members, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = VT_OBJ_NULL;
        }
        return;
    }
    // The lookup returns the existing entry or a new one, so one assignment serves both replacing
    // and adding.
    vt_map_lookup(&self->members, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = VT_OBJ_NULL;
}

// The direction is carried by dest[0]: null asks for a load, anything else for a store or delete.
void vt_obj_instance_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] == VT_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// ---- Operators and protocols ----

vt_obj_t vt_obj_instance_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    // Operators without a special method have no name here, and null tells the caller that the
    // operator is unsupported.
    qstr name = vt_unary_op_method_name[op];
    if (name == VT_QSTR_NULL) {
        return VT_OBJ_NULL;
    }
    vt_obj_t member[2];
    instance_lookup(self, name, VT_TYPE_SLOT_OFFSET(unary_op), member);
    if (member[0] == VT_OBJ_SENTINEL) {
        vt_obj_t native = instance_native(self);
        if (op == VT_UNARY_OP_HASH) {
            return vt_unary_op(op, native);  // str and bytes hash outside their slot
        }
        const vt_obj_type_t *t = vt_obj_get_type(native);
        return VT_OBJ_TYPE_GET_SLOT(t, unary_op)(op, native);
    }
    if (member[0] != VT_OBJ_NULL) {
        vt_obj_t res = call_member(member, 0, nullptr);
        switch (op) {
            case VT_UNARY_OP_HASH:
                // The user's result may be an int of any size, while a hash has to be a small
                // integer, so the value is cut down and not rejected.
                return VT_OBJ_NEW_SMALL_INT(vt_obj_get_int_truncated(res));
            case VT_UNARY_OP_INT_MAYBE:
                if (!vt_obj_is_int(res)) {
                    vt_raise_msg(&vt_type_TypeError, nullptr);
                }
                return res;
            case VT_UNARY_OP_BOOL:
                return vt_obj_is_bool(res) ? res : vt_obj_new_bool(vt_obj_is_true(res));
            case VT_UNARY_OP_LEN:
                return vt_obj_is_small_int(res) ? res : VT_OBJ_NEW_SMALL_INT(vt_obj_get_int(res));
            default:
                return res;
        }
    }
    if (op == VT_UNARY_OP_HASH) {
        // Identity hash, unless __eq__ is defined without __hash__.
        instance_lookup(self, VT_QSTR___eq__, 0, member);
        // Equal instances with different identity hashes would be lost in dicts and sets, so such
        // an instance counts as unhashable.
        if (member[0] != VT_OBJ_NULL) {
            return VT_OBJ_NULL;
        }
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(self_in));
    }
    return VT_OBJ_NULL;
}

// Both range tests depend on the operator enum keeping each group contiguous, from OR to POWER.
static bool binary_op_is_inplace(vt_binary_op_t op) {
    return op >= VT_BINARY_OP_INPLACE_OR && op <= VT_BINARY_OP_INPLACE_POWER;
}
static bool binary_op_is_reflected(vt_binary_op_t op) {
    return op >= VT_BINARY_OP_REVERSE_OR && op <= VT_BINARY_OP_REVERSE_POWER;
}

vt_obj_t vt_obj_instance_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    vt_obj_instance_t *lhs = VT_OBJ_TO_PTR<vt_obj_instance_t>(lhs_in);
    qstr name = vt_binary_op_method_name[op];
    if (name == VT_QSTR_NULL) {
        return VT_OBJ_NULL;
    }
    vt_obj_t member[2];
    instance_lookup(lhs, name, VT_TYPE_SLOT_OFFSET(binary_op), member);
    if (member[0] == VT_OBJ_SENTINEL) {
        vt_obj_t native = instance_native(lhs);
        // For a - x with x an instance, lhs_in is x and rhs_in is a. Subtracting the distance
        // between the two groups turns the reflected operator into the plain one, which needs both
        // groups to list their operators in the same order.
        if (binary_op_is_reflected(op)) {
            // The plain operation with the operands in their written order.
            return vt_binary_op(static_cast<vt_binary_op_t>(op - (VT_BINARY_OP_REVERSE_OR - VT_BINARY_OP_OR)), rhs_in,
                                native);
        }
        vt_obj_t res = vt_binary_op(op, native, rhs_in);
        // If the native type answers with a new object instead of changing itself, that object is
        // returned without being wrapped in the user's class.
        if (binary_op_is_inplace(op) && res == native) {
            return lhs_in;  // x += y keeps x the instance
        }
        return res;
    }
    if (member[0] == VT_OBJ_NULL) {
        return VT_OBJ_NULL;
    }
    vt_obj_t res = call_member(member, 1, &rhs_in);
    // Membership is always a bool: a __contains__ that returns 7 gives True. This comes before the
    // NotImplemented test, so that test does not apply to it.
    if (op == VT_BINARY_OP_CONTAINS) {
        return vt_obj_new_bool(vt_obj_is_true(res));
    }
    if (res == vt_const_notimplemented) {
        return VT_OBJ_NULL;
    }
    return res;
}

void vt_obj_instance_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    vt_obj_t member[2];
    instance_lookup(self, kind == PRINT_STR ? VT_QSTR___str__ : VT_QSTR___repr__, VT_TYPE_SLOT_OFFSET(print), member);
    // The second search passes no slot, because the first has already shown that no native base
    // answers for printing.
    if (member[0] == VT_OBJ_NULL && kind == PRINT_STR) {
        instance_lookup(self, VT_QSTR___repr__, 0, member);
    }
    if (member[0] == VT_OBJ_SENTINEL) {
        vt_obj_t native = instance_native(self);
        if (vt_obj_is_native_exception_instance(native)) {
            // The native object knows its own type and not the user's class, so the class name is
            // written here. str() of an exception shows its text without a name.
            if (kind != PRINT_STR) {
                vt_printf(print, "%q", (qstr)self->base.type->name);
            }
            vt_obj_print_helper(print, native, static_cast<vt_print_kind_t>(kind | PRINT_EXC_SUBCLASS));
        } else {
            vt_obj_print_helper(print, native, kind);
        }
        return;
    }
    if (member[0] != VT_OBJ_NULL) {
        // Printed as plain text even for repr, so a __repr__ that returns P(1) shows P(1) without
        // quotes around it.
        vt_obj_print_helper(print, call_member(member, 0, nullptr), PRINT_STR);
        return;
    }
    vt_cprintf(print, VT_ERROR_TEXT("<%q object at %p>"), (qstr)self->base.type->name, VT_OBJ_TO_PTR(self_in));
}

vt_obj_t vt_obj_instance_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    // The value argument selects the operation: the sentinel loads, null deletes and anything else
    // is stored. This sentinel is unrelated to the one tested in member[0] below.
    qstr name = value == VT_OBJ_SENTINEL ? VT_QSTR___getitem__
              : value == VT_OBJ_NULL     ? VT_QSTR___delitem__
                                         : VT_QSTR___setitem__;
    vt_obj_t member[2];
    instance_lookup(self, name, VT_TYPE_SLOT_OFFSET(subscr), member);
    if (member[0] == VT_OBJ_SENTINEL) {
        // The native object does the work (handing it the instance would misread its record).
        vt_obj_t native = instance_native(self);
        return VT_OBJ_TYPE_GET_SLOT(vt_obj_get_type(native), subscr)(native, index, value);
    }
    if (member[0] == VT_OBJ_NULL) {
        return VT_OBJ_NULL;
    }
    if (value == VT_OBJ_SENTINEL) {
        return call_member(member, 1, &index);
    }
    vt_obj_t args[2] = {index, value};
    call_member(member, value == VT_OBJ_NULL ? 1 : 2, args);
    // None reports that a store or delete was carried out; null would mean that the operation is
    // unsupported.
    return vt_const_none;
}

vt_obj_t vt_obj_instance_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    vt_obj_t member[2];
    instance_lookup(self, VT_QSTR___iter__, VT_TYPE_SLOT_OFFSET(iter), member);
    if (member[0] == VT_OBJ_NULL) {
        return VT_OBJ_NULL;
    }
    if (member[0] == VT_OBJ_SENTINEL) {
        vt_obj_t native = instance_native(self);
        const vt_obj_type_t *t = vt_obj_get_type(native);
        // The native object is already an iterator, so it is returned without asking for another
        // one.
        if (t->flags & VT_TYPE_FLAG_ITER_NEXT) {
            return native;
        }
        // The caller supplied no storage for the iterator, so it is placed on the heap.
        if (iter_buf == nullptr) {
            iter_buf = m_new(vt_obj_iter_buf_t, 1);
        }
        // With the pair flag the slot refers to a record of functions and not to one function, so
        // getiter has to be taken out of it.
        vt_getiter_fun_t getiter = (t->flags & VT_TYPE_FLAG_ITER_PAIR) ? VT_OBJ_TYPE_SLOT_REF(t, iter).iter_pair->getiter
                                                                       : VT_OBJ_TYPE_GET_SLOT(t, iter);
        return getiter(native, iter_buf);
    }
    return call_member(member, 0, nullptr);
}

vt_obj_t vt_obj_instance_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    vt_obj_t member[2];
    instance_lookup(self, VT_QSTR___call__, VT_TYPE_SLOT_OFFSET(call), member);
    if (member[0] == VT_OBJ_NULL) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%q' object isn't callable"), (qstr)self->base.type->name);
    }
    if (member[0] == VT_OBJ_SENTINEL) {
        return vt_call_function_n_kw(instance_native(self), n_args, n_kw, args);
    }
    if (member[1] == VT_OBJ_NULL) {
        return vt_call_function_n_kw(member[0], n_args, n_kw, args);
    }
    return vt_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
}

bool vt_obj_instance_is_callable(vt_obj_t self_in) {
    vt_obj_t member[2];
    // Uses the same search as vt_obj_instance_call, so both agree on what is callable. The
    // sentinel counts too, since a native base can take the call.
    instance_lookup(VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in), VT_QSTR___call__, VT_TYPE_SLOT_OFFSET(call), member);
    return member[0] != VT_OBJ_NULL;
}

// Only a native base can give a buffer.
vt_int_t vt_obj_instance_get_buffer(vt_obj_t self_in, vt_buffer_info_t *bufinfo, vt_uint_t flags) {
    vt_obj_instance_t *self = VT_OBJ_TO_PTR<vt_obj_instance_t>(self_in);
    // A return of 1 means that no buffer is available. A class with a native base whose object is
    // not made yet raises in instance_native instead.
    if (!instance_has_native(self)) {
        return 1;
    }
    vt_obj_t native = instance_native(self);
    const vt_obj_type_t *t = vt_obj_get_type(native);
    if (!VT_OBJ_TYPE_HAS_SLOT(t, buffer)) {
        return 1;
    }
    return VT_OBJ_TYPE_GET_SLOT(t, buffer)(native, bufinfo, flags);
}
