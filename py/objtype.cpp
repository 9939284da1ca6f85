// The type `type`: its constructor, printing and attribute lookup on native types.
// User classes extend these handlers (py/objtype.cpp is shared with class creation).
#include "py/obj.h"
#include "py/runtime.h"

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
    return VT_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// Search a native type and its bases (depth first) for a local name.
static bool type_lookup_native(const vt_obj_type_t *type, qstr attr, vt_obj_t *dest) {
    for (int depth = 0; type != nullptr && depth < 32; ++depth) {
        if (VT_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            vt_map_t *locals = &VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            vt_map_elem_t *elem = vt_map_lookup(locals, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP);
            if (elem != nullptr) {
                vt_convert_member_lookup(VT_OBJ_NULL, type, elem->value, dest);
                return true;
            }
        }
        if (!VT_OBJ_TYPE_HAS_SLOT(type, parent)) {
            break;
        }
        const void *parent = VT_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == nullptr) {
            break;
        }
        const vt_obj_base_t *parent_base = static_cast<const vt_obj_base_t *>(parent);
        if (parent_base->type == &vt_type_tuple) {
            const vt_obj_tuple_t *bases = static_cast<const vt_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; ++i) {
                if (type_lookup_native(VT_OBJ_TO_PTR<vt_obj_type_t>(bases->items[i]), attr, dest)) {
                    return true;
                }
            }
            return false;
        }
        type = static_cast<const vt_obj_type_t *>(parent);
    }
    return false;
}

static void type_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    const vt_obj_type_t *self = VT_OBJ_TO_PTR<vt_obj_type_t>(self_in);
    if (dest[0] != VT_OBJ_NULL) {
        return;  // native types are read-only
    }
    if (attr == VT_QSTR___name__) {
        dest[0] = VT_OBJ_NEW_QSTR(self->name);
        return;
    }
    type_lookup_native(self, attr, dest);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_type, VT_QSTR_type, VT_TYPE_FLAG_NONE,
    make_new, type_make_new,
    print, type_print,
    call, type_call,
    attr, type_attr);
