// super(type, obj): attribute lookup that starts at the bases of type.
#include "py/objtype.h"
#include "py/runtime.h"

// Implements super objects, which hold a class and an object and answer attribute reads from the
// parents of that class. The attr slot of a heap-made super object and vt_load_super_method, which
// builds one on the C++ stack, both end in super_lookup, which drives vt_obj_class_lookup in
// py/objtype.cpp. The answer comes back in two words: dest[0] is the member, or VT_OBJ_NULL when
// nothing was found, and dest[1] is the self to pass with it, if there is one. Both words have to
// be VT_OBJ_NULL on entry, because the search stops once dest[0] is set.
static void super_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    const vt_obj_super_t *self = VT_OBJ_TO_PTR<vt_obj_super_t>(self_in);
    vt_print_str(print, "<super: ");
    vt_obj_print_helper(print, self->type, PRINT_STR);
    vt_print_str(print, ", ");
    vt_obj_print_helper(print, self->obj, PRINT_STR);
    vt_print_str(print, ">");
}

static vt_obj_t super_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // The argument-less form gets both from the compiler.
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(2, 2, false));
    if (!vt_obj_is_exact_type(args[0], &vt_type_type)) {
        vt_raise_TypeError(VT_ERROR_TEXT("first argument to super() must be type"));
    }
    // When obj is itself a type, as in a class method, it is tested directly; otherwise its type
    // is tested.
    vt_obj_t obj_type = vt_obj_is_exact_type(args[1], &vt_type_type) ? args[1] : VT_OBJ_FROM_PTR(vt_obj_get_type(args[1]));
    if (!vt_obj_is_subclass_fast(obj_type, args[0])) {
        vt_raise_msg(&vt_type_TypeError, nullptr);
    }
    vt_obj_super_t *o = vt_obj_malloc(vt_obj_super_t, type_in);
    o->type = args[0];
    o->obj = args[1];
    return VT_OBJ_FROM_PTR(o);
}

// Search the bases of self->type (object last) for attr, bound to self->obj.
static void super_lookup(const vt_obj_super_t *self, qstr attr, vt_obj_t *dest) {
    const vt_obj_type_t *type = VT_OBJ_TO_PTR<vt_obj_type_t>(self->type);
    bool obj_is_type = vt_obj_is_exact_type(self->obj, &vt_type_type);
    bool obj_is_instance = !obj_is_type && vt_obj_is_obj(self->obj) &&
                           (vt_obj_get_type(self->obj)->flags & VT_TYPE_FLAG_USER_CLASS);
    // Native types construct through their make_new slot, so a search for __init__ also passes
    // that slot's offset and a native base can answer with VT_OBJ_SENTINEL.
    vt_class_lookup_data_t lookup = {
        obj_is_type || obj_is_instance ? VT_OBJ_TO_PTR<vt_obj_instance_t>(self->obj) : nullptr, attr,
        attr == VT_QSTR___init__ ? VT_TYPE_SLOT_OFFSET(make_new) : 0, dest, obj_is_type};
    if (VT_OBJ_TYPE_HAS_SLOT(type, parent) && VT_OBJ_TYPE_GET_SLOT(type, parent) != nullptr) {
        const void *parent = VT_OBJ_TYPE_GET_SLOT(type, parent);
        if (static_cast<const vt_obj_base_t *>(parent)->type == &vt_type_tuple) {
            const vt_obj_tuple_t *bases = static_cast<const vt_obj_tuple_t *>(parent);
            // For class C(A, B), A and its parents are searched before B; object is left for the
            // fallback below, so its names can't hide those of B.
            for (size_t i = 0; i < bases->len && dest[0] == VT_OBJ_NULL; ++i) {
                if (bases->items[i] != VT_OBJ_FROM_PTR(&vt_type_object)) {
                    vt_obj_class_lookup(&lookup, VT_OBJ_TO_PTR<vt_obj_type_t>(bases->items[i]));
                }
            }
        } else if (parent != &vt_type_object) {
            vt_obj_class_lookup(&lookup, static_cast<const vt_obj_type_t *>(parent));
        }
    }
    if (dest[0] == VT_OBJ_SENTINEL) {
        // The native base's initialiser, bound to obj.
        dest[0] = VT_OBJ_FROM_PTR(&vt_native_base_init_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] == VT_OBJ_NULL) {
        // Clearing the offset makes object answer from its local names, instead of with the native
        // marker.
        lookup.slot_offset = 0;
        vt_obj_class_lookup(&lookup, &vt_type_object);
        if (dest[0] == VT_OBJ_NULL) {
            return;
        }
    }
    if (lookup.obj == nullptr && dest[1] == VT_OBJ_NULL &&
        (vt_obj_get_type(dest[0])->flags & VT_TYPE_FLAG_BINDS_INSTANCE)) {
        dest[1] = self->obj;  // obj is not a class instance: bind to it all the same
    }
    // A filled dest[1] means a bound method, which needs no more work; a lookup on a type returns
    // properties and descriptors uncalled.
    if (dest[1] != VT_OBJ_NULL || obj_is_type) {
        return;
    }
    // Properties and descriptors see the instance, as they would through it.
    vt_obj_t member = dest[0];
    if (vt_obj_is_exact_type(member, &vt_type_property)) {
        vt_obj_t getter = VT_OBJ_TO_PTR<vt_obj_property_t>(member)->proxy[0];
        if (getter == vt_const_none) {
            vt_raise_AttributeError(VT_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = vt_call_function_1(getter, self->obj);
        return;
    }
    vt_obj_t get[4];
    vt_load_method_maybe(member, VT_QSTR___get__, get);
    if (get[0] != VT_OBJ_NULL) {
        // get[0] and get[1] already hold __get__ and its self, so the instance and its type follow
        // as the two positional arguments.
        get[2] = self->obj;
        get[3] = VT_OBJ_FROM_PTR(vt_obj_get_type(self->obj));
        dest[0] = vt_call_method_n_kw(2, 0, get);
    }
}

static void super_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] != VT_OBJ_NULL) {
        return;  // stores fail
    }
    super_lookup(VT_OBJ_TO_PTR<vt_obj_super_t>(self_in), attr, dest);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_super, VT_QSTR_super, VT_TYPE_FLAG_NONE,
    make_new, super_make_new,
    print, super_print,
    attr, super_attr);

// LOAD_SUPER_METHOD: dest = (?, class, self) on entry, (method, self) on exit.
void vt_load_super_method(qstr attr, vt_obj_t *dest) {
    vt_obj_super_t super = {{&vt_type_super}, dest[1], dest[2]};
    // The class and self have just been copied into super, so these words can now be cleared for
    // the search.
    dest[0] = VT_OBJ_NULL;
    dest[1] = VT_OBJ_NULL;
    super_lookup(&super, attr, dest);
    if (dest[0] == VT_OBJ_NULL) {
        vt_raise_msg_varg(&vt_type_AttributeError, VT_ERROR_TEXT("'%s' object has no attribute '%q'"), "super", attr);
    }
}
