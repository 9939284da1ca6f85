// Module objects: attribute access, printing, creation and the built-in module tables.
#include "py/objmodule.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtprint.h"

namespace {

void module_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_obj_module_t *self = VT_OBJ_TO_PTR<vt_obj_module_t>(self_in);
    vt_map_t *globals = &self->globals->map;
    vt_map_elem_t *name = vt_map_lookup(globals, VT_OBJ_NEW_QSTR(VT_QSTR___name__), VT_MAP_LOOKUP);
    const char *module_name = name != nullptr ? vt_obj_str_get_str(name->value) : "?";
    vt_map_elem_t *file = vt_map_lookup(globals, VT_OBJ_NEW_QSTR(VT_QSTR___file__), VT_MAP_LOOKUP);
    if (file != nullptr && vt_obj_is_str(file->value)) {
        vt_printf(print, "<module '%s' from '%s'>", module_name, vt_obj_str_get_str(file->value));
    } else {
        vt_printf(print, "<module '%s'>", module_name);
    }
}

void module_attr_load(vt_obj_module_t *self, qstr attr, vt_obj_t *dest) {
    vt_map_elem_t *elem = vt_map_lookup(&self->globals->map, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == VT_QSTR___dict__) {
        dest[0] = VT_OBJ_FROM_PTR(self->globals);
        return;
    }
    if (attr != VT_QSTR___getattr__) {
        elem = vt_map_lookup(&self->globals->map, VT_OBJ_NEW_QSTR(VT_QSTR___getattr__), VT_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = vt_call_function_1(elem->value, VT_OBJ_NEW_QSTR(attr));
            return;
        }
    }
    if (self == &vt_module_sys) {
        vt_module_sys_attr(attr, dest);
    }
}

void module_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    vt_obj_module_t *self = VT_OBJ_TO_PTR<vt_obj_module_t>(self_in);
    if (dest[0] == VT_OBJ_NULL) {
        module_attr_load(self, attr, dest);
        return;
    }
    // Store (dest[1] set) or delete (dest[1] null).
    vt_obj_dict_t *globals = self->globals;
    if (globals->map.is_fixed) {
        if (self == &vt_module_builtins) {
            // Into the override dictionary, which name lookups consult first.
            if (VT_STATE_VM(vt_module_builtins_override_dict) == nullptr) {
                VT_STATE_VM(vt_module_builtins_override_dict) = VT_OBJ_TO_PTR<vt_obj_dict_t>(vt_obj_new_dict(1));
            }
            globals = VT_STATE_VM(vt_module_builtins_override_dict);
        } else if (self == &vt_module_sys) {
            vt_module_sys_attr(attr, dest);
            return;
        } else {
            return;  // read-only: the caller raises AttributeError
        }
    }
    if (dest[1] == VT_OBJ_NULL) {
        vt_obj_dict_delete(VT_OBJ_FROM_PTR(globals), VT_OBJ_NEW_QSTR(attr));
    } else {
        vt_obj_dict_store(VT_OBJ_FROM_PTR(globals), VT_OBJ_NEW_QSTR(attr), dest[1]);
    }
    dest[0] = VT_OBJ_NULL;
}

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_module, VT_QSTR_module, VT_TYPE_FLAG_NONE,
    print, module_print,
    attr, module_attr);

vt_obj_t vt_obj_new_module(qstr module_name) {
    vt_map_t *loaded = &VT_STATE_VM(vt_loaded_modules_dict).map;
    vt_map_elem_t *elem = vt_map_lookup(loaded, VT_OBJ_NEW_QSTR(module_name), VT_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    // Registered only once complete: a MemoryError leaves no half-made entry.
    vt_obj_t globals = vt_obj_new_dict(1);
    vt_obj_dict_store(globals, VT_OBJ_NEW_QSTR(VT_QSTR___name__), VT_OBJ_NEW_QSTR(module_name));
    vt_obj_module_t *o = vt_obj_malloc(vt_obj_module_t, &vt_type_module);
    o->globals = VT_OBJ_TO_PTR<vt_obj_dict_t>(globals);
    vt_obj_t module = VT_OBJ_FROM_PTR(o);
    vt_obj_dict_store(VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_loaded_modules_dict)), VT_OBJ_NEW_QSTR(module_name), module);
    return module;
}

// ---- Small core modules ----

const vt_obj_module_t vt_module_builtins = {{&vt_type_module}, VT_DICT_PTR(&vt_module_builtins_globals)};

// __main__'s globals are the interpreter's main dictionary.
const vt_obj_module_t vt_module___main__ = {{&vt_type_module}, &vt_state_ctx.vm.dict_main};

namespace {
const vt_rom_map_elem_t future_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR___future__)},
    {VT_ROM_QSTR(VT_QSTR_annotations), VT_ROM_TRUE},
};
VT_DEFINE_CONST_DICT(future_globals, future_globals_table);
}  // namespace

const vt_obj_module_t vt_module___future__ = {{&vt_type_module}, VT_DICT_PTR(&future_globals)};

// ---- The built-in module tables, expanded from the module list ----

namespace {

#define VT_MODULE_ENTRY_FIXED(name, object) {VT_ROM_QSTR(name), VT_ROM_PTR(&object)},
#define VT_MODULE_ENTRY_EXTENSIBLE(name, object)
#define VT_MODULE(name, object, table) VT_MODULE_ENTRY_##table(name, object)
const vt_rom_map_elem_t builtin_module_table[] = {
#include "py/builtin_modules.def"
};
#undef VT_MODULE_ENTRY_FIXED
#undef VT_MODULE_ENTRY_EXTENSIBLE

#define VT_MODULE_ENTRY_FIXED(name, object)
#define VT_MODULE_ENTRY_EXTENSIBLE(name, object) {VT_ROM_QSTR(name), VT_ROM_PTR(&object)},
const vt_rom_map_elem_t builtin_extensible_module_table[] = {
#include "py/builtin_modules.def"
};
#undef VT_MODULE_ENTRY_FIXED
#undef VT_MODULE_ENTRY_EXTENSIBLE
#undef VT_MODULE

vt_obj_t table_lookup(const vt_rom_map_elem_t *table, size_t n, qstr name) {
    vt_obj_t key = VT_OBJ_NEW_QSTR(name);
    for (size_t i = 0; i < n; i++) {
        if (table[i].key.word == key) {
            return table[i].value.word;
        }
    }
    return VT_OBJ_NULL;
}

}  // namespace

void vt_module_print_builtin_names(const vt_print_t *print) {
    const struct {
        const vt_rom_map_elem_t *table;
        size_t n;
    } tables[2] = {{builtin_module_table, VT_ARRAY_SIZE(builtin_module_table)},
                   {builtin_extensible_module_table, VT_ARRAY_SIZE(builtin_extensible_module_table)}};
    for (const auto &t : tables) {
        for (size_t i = 0; i < t.n; i++) {
            if (t.table[i].value.word != VT_OBJ_NULL) {
                vt_printf(print, "  %q\n", VT_OBJ_QSTR_VALUE(t.table[i].key.word));
            }
        }
    }
}

vt_obj_t vt_module_get_builtin(qstr module_name, bool extensible) {
    if (extensible) {
        return table_lookup(builtin_extensible_module_table, VT_ARRAY_SIZE(builtin_extensible_module_table),
                            module_name);
    }
    return table_lookup(builtin_module_table, VT_ARRAY_SIZE(builtin_module_table), module_name);
}

void vt_module_call_init(vt_obj_t module_obj) {
    vt_obj_t dest[2];
    vt_load_method_maybe(module_obj, VT_QSTR___init__, dest);
    if (dest[0] != VT_OBJ_NULL) {
        vt_call_method_n_kw(0, 0, dest);
    }
}
