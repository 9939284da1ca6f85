// The binding conventions shared by the hardware modules (see util.h).
#include "shared-bindings/util.h"

#include "py/runtime.h"

// Gives binding classes a common error for use after deinit, a common exit from a with block, and
// printing and lookup of enumeration members. The two kinds of enumeration differ in where the
// name comes from: singletons are searched for in their type's locals dictionary, while value
// members carry their own.
void raise_deinited_error() {
    vt_raise_ValueError(VT_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

namespace {
vt_obj_t default___exit__(size_t n_args, const vt_obj_t *args) {
    vt_obj_t dest[2];
    // dest receives the method and its self, so the call adds no arguments. Returning None lets an
    // exception from the with block carry on.
    vt_load_method(args[0], VT_QSTR_deinit, dest);
    vt_call_method_n_kw(0, 0, dest);
    return vt_const_none;
}
}  // namespace
VT_DEFINE_CONST_FUN_OBJ_VAR(default___exit___obj, 1, default___exit__);

namespace {
// The key under which value sits in the type's locals dictionary (0 if none).
qstr member_name(const vt_obj_type_t *type, vt_obj_t value) {
    if (!VT_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return 0;
    }
    const vt_map_t &map = VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map.alloc; i++) {
        // Matches by identity; alloc counts empty slots too, so each must be tested first.
        if (vt_map_slot_is_filled(&map, i) && map.table[i].value == value) {
            return VT_OBJ_QSTR_VALUE(map.table[i].key);
        }
    }
    return 0;
}
}  // namespace

void enum_singleton_print(const vt_print_t *print, vt_obj_t self, qstr module) {
    const vt_obj_type_t *type = vt_obj_get_type(self);
    vt_printf(print, "%q.%q.%q", module, static_cast<qstr>(type->name), member_name(type, self));
}

void vt_enum_print(const vt_print_t *print, vt_obj_t self, qstr module) {
    const auto *e = VT_OBJ_TO_PTR<vt_enum_obj_t>(self);
    vt_printf(print, "%q.%q.%q", module, static_cast<qstr>(e->base.type->name), static_cast<qstr>(e->name));
}

vt_obj_t vt_enum_find(const vt_obj_type_t *type, int value) {
    const vt_map_t &map = VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map.alloc; i++) {
        if (!vt_map_slot_is_filled(&map, i)) {
            continue;
        }
        vt_obj_t v = map.table[i].value;
        // The dictionary may hold things other than members, so the type is checked before value
        // is read.
        if (vt_obj_is_type(v, type) && VT_OBJ_TO_PTR<vt_enum_obj_t>(v)->value == value) {
            return v;
        }
    }
    return vt_const_none;
}
