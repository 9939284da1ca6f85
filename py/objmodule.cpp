// Module objects: attribute access, printing, creation and the built-in module tables.
#include "py/objmodule.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// Gives module objects their behaviour and holds the modules linked into the firmware. A module is
// little more than a pointer to a globals dictionary: attribute reads search that dictionary first
// and then a few fallbacks, while writes depend on whether the dictionary is fixed. Modules made
// at run time are entered by name in the loaded-modules dictionary of the VM state, so one name
// gives one object. Built-in modules are constants, found by a linear search of one of two tables
// keyed by interned name.
extern const vt_obj_dict_t vt_module_builtins_globals;

namespace {

// Both names are read from the globals at the time of printing, so rebinding them in the module
// changes the output. A missing __name__ prints as "?". __file__ is used only if it is a string;
// otherwise the short form without a path is printed.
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

// Tries the sources in order and stops at the first that answers: the globals, __dict__, the
// module's own __getattr__, then the sys attributes. If none answers, dest stays as it came in,
// with dest[0] null, and that is how a missing attribute is reported.
void module_attr_load(vt_obj_module_t *self, qstr attr, vt_obj_t *dest) {
    vt_map_elem_t *elem = vt_map_lookup(&self->globals->map, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    // Tested after the globals, so an entry stored under this name wins. The result is the live
    // dictionary, not a copy: changes made through it are changes to the module.
    if (attr == VT_QSTR___dict__) {
        dest[0] = VT_OBJ_FROM_PTR(self->globals);
        return;
    }
    // When __getattr__ itself is asked for, the first lookup has already missed, and searching for
    // it a second time would miss again.
    if (attr != VT_QSTR___getattr__) {
        elem = vt_map_lookup(&self->globals->map, VT_OBJ_NEW_QSTR(VT_QSTR___getattr__), VT_MAP_LOOKUP);
        if (elem != nullptr) {
            // The hook is called with the attribute name alone, without the module. Whatever it
            // returns becomes the value, and an exception it raises goes to whoever asked for the
            // attribute.
            dest[0] = vt_call_function_1(elem->value, VT_OBJ_NEW_QSTR(attr));
            return;
        }
    }
    // The sys module is recognised by its address. Its constant entries were found above, so only
    // names missing from its globals get here, with dest[0] still null to mark a load.
    if (self == &vt_module_sys) {
        vt_module_sys_attr(attr, dest);
    }
}

// One entry point for load, store and delete, told apart by dest. A null dest[0] on entry asks for
// a load. Otherwise dest[1] holds the value to store, or null for a delete, and success is
// reported by setting dest[0] to null. A return that leaves dest[0] set means the operation was
// refused.
void module_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    vt_obj_module_t *self = VT_OBJ_TO_PTR<vt_obj_module_t>(self_in);
    if (dest[0] == VT_OBJ_NULL) {
        module_attr_load(self, attr, dest);
        return;
    }
    // Store (dest[1] set) or delete (dest[1] null).
    vt_obj_dict_t *globals = self->globals;
    // A fixed map is a constant table that cannot take new entries, so the write must go elsewhere
    // or be refused. Modules with an ordinary dictionary skip this block and are written directly.
    if (globals->map.is_fixed) {
        if (self == &vt_module_builtins) {
            // Into the override dictionary, which name lookups consult first.
            if (VT_STATE_VM(vt_module_builtins_override_dict) == nullptr) {
                // The dictionary is made on the first write, so programs that never change a
                // builtin do not pay for it. Later writes reuse the same one.
                VT_STATE_VM(vt_module_builtins_override_dict) = VT_OBJ_TO_PTR<vt_obj_dict_t>(vt_obj_new_dict(1));
            }
            globals = VT_STATE_VM(vt_module_builtins_override_dict);
        } else if (self == &vt_module_sys) {
            // The early return skips the line that clears dest[0], so vt_module_sys_attr has to
            // report success or failure through dest itself.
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
    // Reached only when the store or delete returned normally; an exception from either one leaves
    // before success is reported.
    dest[0] = VT_OBJ_NULL;
}

}  // namespace

// Only printing and attribute access are filled in. There is no make_new slot, so modules come
// from vt_obj_new_module or from constants such as those below.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_module, VT_QSTR_module, VT_TYPE_FLAG_NONE,
    print, module_print,
    attr, module_attr);

// Returns the module already loaded under this name, if there is one, with its globals untouched.
// A caller that expects an empty module must allow for this: a second call with the same name
// gives back the first object and all that was stored in it.
vt_obj_t vt_obj_new_module(qstr module_name) {
    vt_map_t *loaded = &VT_STATE_VM(vt_loaded_modules_dict).map;
    vt_map_elem_t *elem = vt_map_lookup(loaded, VT_OBJ_NEW_QSTR(module_name), VT_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    // Registered only once complete: a MemoryError leaves no half-made entry.
    vt_obj_t globals = vt_obj_new_dict(1);
    // This entry fills the one place asked for above, and it is what module_print shows.
    vt_obj_dict_store(globals, VT_OBJ_NEW_QSTR(VT_QSTR___name__), VT_OBJ_NEW_QSTR(module_name));
    vt_obj_module_t *o = vt_obj_malloc(vt_obj_module_t, &vt_type_module);
    o->globals = VT_OBJ_TO_PTR<vt_obj_dict_t>(globals);
    vt_obj_t module = VT_OBJ_FROM_PTR(o);
    // From here on the name resolves to this object, and the loaded-modules dictionary keeps it
    // reachable for the collector.
    vt_obj_dict_store(VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_loaded_modules_dict)), VT_OBJ_NEW_QSTR(module_name), module);
    return module;
}

// ---- Small core modules ----

const vt_obj_module_t vt_module_builtins = {{&vt_type_module}, VT_DICT_PTR(&vt_module_builtins_globals)};

// __main__'s globals are the interpreter's main dictionary.
const vt_obj_module_t vt_module___main__ = {{&vt_type_module}, &vt_state_ctx.vm.dict_main};

namespace {
// The value of annotations only has to exist, so that importing the name from __future__ finds
// something to bind.
const vt_rom_map_elem_t future_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR___future__)},
    {VT_ROM_QSTR(VT_QSTR_annotations), VT_ROM_TRUE},
};
VT_DEFINE_CONST_DICT(future_globals, future_globals_table);
}  // namespace

const vt_obj_module_t vt_module___future__ = {{&vt_type_module}, VT_DICT_PTR(&future_globals)};

// ---- The built-in module tables ----
// Modules of areas not built yet are weak references: their entries read null and are skipped.

#define VT_BUILTIN_MODULE(name) extern const vt_obj_module_t vt_module_##name __attribute__((weak));
// Each line lets the table below take the address of a module that may not be linked. An optional
// module therefore needs both a line here and a table entry. The entries without a line here
// (builtins, gc, sys, vantic, __future__ and __main__) are not made weak by this list.
VT_BUILTIN_MODULE(pellmark_bus_device)
VT_BUILTIN_MODULE(pellmark_bus_device_i2c_device)
VT_BUILTIN_MODULE(pellmark_bus_device_spi_device)
VT_BUILTIN_MODULE(aesio)
VT_BUILTIN_MODULE(bitmapfilter)
VT_BUILTIN_MODULE(bitmaptools)
VT_BUILTIN_MODULE(board)
VT_BUILTIN_MODULE(busdisplay)
VT_BUILTIN_MODULE(busio)
VT_BUILTIN_MODULE(digitalio)
VT_BUILTIN_MODULE(displayio)
VT_BUILTIN_MODULE(epaperdisplay)
VT_BUILTIN_MODULE(fontio)
VT_BUILTIN_MODULE(fourwire)
VT_BUILTIN_MODULE(framebufferio)
VT_BUILTIN_MODULE(getpass)
VT_BUILTIN_MODULE(gifio)
VT_BUILTIN_MODULE(hashlib)
VT_BUILTIN_MODULE(i2cdisplaybus)
VT_BUILTIN_MODULE(ipaddress)
VT_BUILTIN_MODULE(jpegio)
VT_BUILTIN_MODULE(lvfontio)
VT_BUILTIN_MODULE(math)
VT_BUILTIN_MODULE(microcontroller)
VT_BUILTIN_MODULE(msgpack)
VT_BUILTIN_MODULE(os)
VT_BUILTIN_MODULE(rainbowio)
VT_BUILTIN_MODULE(random)
VT_BUILTIN_MODULE(rotaryio)
VT_BUILTIN_MODULE(sdcardio)
VT_BUILTIN_MODULE(sharpdisplay)
VT_BUILTIN_MODULE(socketpool)
VT_BUILTIN_MODULE(ssl)
VT_BUILTIN_MODULE(storage)
VT_BUILTIN_MODULE(struct)
VT_BUILTIN_MODULE(supervisor)
VT_BUILTIN_MODULE(terminalio)
VT_BUILTIN_MODULE(tilepalettemapper)
VT_BUILTIN_MODULE(time)
VT_BUILTIN_MODULE(traceback)
VT_BUILTIN_MODULE(usb_cdc)
VT_BUILTIN_MODULE(vectorio)
VT_BUILTIN_MODULE(warnings)
VT_BUILTIN_MODULE(wifi)
VT_BUILTIN_MODULE(zlib)
VT_BUILTIN_MODULE(_bleio)
VT_BUILTIN_MODULE(array)
VT_BUILTIN_MODULE(collections)
VT_BUILTIN_MODULE(errno)
VT_BUILTIN_MODULE(io)
VT_BUILTIN_MODULE(json)
#undef VT_BUILTIN_MODULE

namespace {

// Lookup does not depend on the order of the entries, but vt_module_print_builtin_names lists them
// in this order.
const vt_rom_map_elem_t builtin_module_table[] = {
    {VT_ROM_QSTR(VT_QSTR_pellmark_bus_device), VT_ROM_PTR(&vt_module_pellmark_bus_device)},
    {VT_ROM_QSTR(VT_QSTR_pellmark_bus_device_dot_i2c_device), VT_ROM_PTR(&vt_module_pellmark_bus_device_i2c_device)},
    {VT_ROM_QSTR(VT_QSTR_pellmark_bus_device_dot_spi_device), VT_ROM_PTR(&vt_module_pellmark_bus_device_spi_device)},
    {VT_ROM_QSTR(VT_QSTR_aesio), VT_ROM_PTR(&vt_module_aesio)},
    {VT_ROM_QSTR(VT_QSTR_bitmapfilter), VT_ROM_PTR(&vt_module_bitmapfilter)},
    {VT_ROM_QSTR(VT_QSTR_bitmaptools), VT_ROM_PTR(&vt_module_bitmaptools)},
    {VT_ROM_QSTR(VT_QSTR_board), VT_ROM_PTR(&vt_module_board)},
    {VT_ROM_QSTR(VT_QSTR_builtins), VT_ROM_PTR(&vt_module_builtins)},
    {VT_ROM_QSTR(VT_QSTR_busdisplay), VT_ROM_PTR(&vt_module_busdisplay)},
    {VT_ROM_QSTR(VT_QSTR_busio), VT_ROM_PTR(&vt_module_busio)},
    {VT_ROM_QSTR(VT_QSTR_digitalio), VT_ROM_PTR(&vt_module_digitalio)},
    {VT_ROM_QSTR(VT_QSTR_displayio), VT_ROM_PTR(&vt_module_displayio)},
    {VT_ROM_QSTR(VT_QSTR_epaperdisplay), VT_ROM_PTR(&vt_module_epaperdisplay)},
    {VT_ROM_QSTR(VT_QSTR_fontio), VT_ROM_PTR(&vt_module_fontio)},
    {VT_ROM_QSTR(VT_QSTR_fourwire), VT_ROM_PTR(&vt_module_fourwire)},
    {VT_ROM_QSTR(VT_QSTR_framebufferio), VT_ROM_PTR(&vt_module_framebufferio)},
    {VT_ROM_QSTR(VT_QSTR_gc), VT_ROM_PTR(&vt_module_gc)},
    {VT_ROM_QSTR(VT_QSTR_getpass), VT_ROM_PTR(&vt_module_getpass)},
    {VT_ROM_QSTR(VT_QSTR_gifio), VT_ROM_PTR(&vt_module_gifio)},
    {VT_ROM_QSTR(VT_QSTR_hashlib), VT_ROM_PTR(&vt_module_hashlib)},
    {VT_ROM_QSTR(VT_QSTR_i2cdisplaybus), VT_ROM_PTR(&vt_module_i2cdisplaybus)},
    {VT_ROM_QSTR(VT_QSTR_ipaddress), VT_ROM_PTR(&vt_module_ipaddress)},
    {VT_ROM_QSTR(VT_QSTR_jpegio), VT_ROM_PTR(&vt_module_jpegio)},
    {VT_ROM_QSTR(VT_QSTR_lvfontio), VT_ROM_PTR(&vt_module_lvfontio)},
    {VT_ROM_QSTR(VT_QSTR_math), VT_ROM_PTR(&vt_module_math)},
    {VT_ROM_QSTR(VT_QSTR_microcontroller), VT_ROM_PTR(&vt_module_microcontroller)},
    {VT_ROM_QSTR(VT_QSTR_vantic), VT_ROM_PTR(&vt_module_vantic)},
    {VT_ROM_QSTR(VT_QSTR_msgpack), VT_ROM_PTR(&vt_module_msgpack)},
    {VT_ROM_QSTR(VT_QSTR_os), VT_ROM_PTR(&vt_module_os)},
    {VT_ROM_QSTR(VT_QSTR_rainbowio), VT_ROM_PTR(&vt_module_rainbowio)},
    {VT_ROM_QSTR(VT_QSTR_random), VT_ROM_PTR(&vt_module_random)},
    {VT_ROM_QSTR(VT_QSTR_rotaryio), VT_ROM_PTR(&vt_module_rotaryio)},
    {VT_ROM_QSTR(VT_QSTR_sdcardio), VT_ROM_PTR(&vt_module_sdcardio)},
    {VT_ROM_QSTR(VT_QSTR_sharpdisplay), VT_ROM_PTR(&vt_module_sharpdisplay)},
    {VT_ROM_QSTR(VT_QSTR_socketpool), VT_ROM_PTR(&vt_module_socketpool)},
    {VT_ROM_QSTR(VT_QSTR_ssl), VT_ROM_PTR(&vt_module_ssl)},
    {VT_ROM_QSTR(VT_QSTR_storage), VT_ROM_PTR(&vt_module_storage)},
    {VT_ROM_QSTR(VT_QSTR_struct), VT_ROM_PTR(&vt_module_struct)},
    {VT_ROM_QSTR(VT_QSTR_supervisor), VT_ROM_PTR(&vt_module_supervisor)},
    {VT_ROM_QSTR(VT_QSTR_sys), VT_ROM_PTR(&vt_module_sys)},
    {VT_ROM_QSTR(VT_QSTR_terminalio), VT_ROM_PTR(&vt_module_terminalio)},
    {VT_ROM_QSTR(VT_QSTR_tilepalettemapper), VT_ROM_PTR(&vt_module_tilepalettemapper)},
    {VT_ROM_QSTR(VT_QSTR_time), VT_ROM_PTR(&vt_module_time)},
    {VT_ROM_QSTR(VT_QSTR_traceback), VT_ROM_PTR(&vt_module_traceback)},
    {VT_ROM_QSTR(VT_QSTR_usb_cdc), VT_ROM_PTR(&vt_module_usb_cdc)},
    {VT_ROM_QSTR(VT_QSTR_vectorio), VT_ROM_PTR(&vt_module_vectorio)},
    {VT_ROM_QSTR(VT_QSTR_warnings), VT_ROM_PTR(&vt_module_warnings)},
    {VT_ROM_QSTR(VT_QSTR_wifi), VT_ROM_PTR(&vt_module_wifi)},
    {VT_ROM_QSTR(VT_QSTR_zlib), VT_ROM_PTR(&vt_module_zlib)},
    {VT_ROM_QSTR(VT_QSTR__bleio), VT_ROM_PTR(&vt_module__bleio)},
    {VT_ROM_QSTR(VT_QSTR___future__), VT_ROM_PTR(&vt_module___future__)},
    {VT_ROM_QSTR(VT_QSTR___main__), VT_ROM_PTR(&vt_module___main__)},
};

// Kept apart so that the importer can ask for these separately from the first table. A name should
// stand in one table only: a lookup searches just the table it is told to, and the printed list
// would show the name twice.
const vt_rom_map_elem_t builtin_extensible_module_table[] = {
    {VT_ROM_QSTR(VT_QSTR_array), VT_ROM_PTR(&vt_module_array)},
    {VT_ROM_QSTR(VT_QSTR_collections), VT_ROM_PTR(&vt_module_collections)},
    {VT_ROM_QSTR(VT_QSTR_errno), VT_ROM_PTR(&vt_module_errno)},
    {VT_ROM_QSTR(VT_QSTR_io), VT_ROM_PTR(&vt_module_io)},
    {VT_ROM_QSTR(VT_QSTR_json), VT_ROM_PTR(&vt_module_json)},
};

// Names are interned, so comparing the key words is enough and no characters are read. An unknown
// name and a listed module that is not linked give the same null result, and callers need only one
// test.
vt_obj_t table_lookup(const vt_rom_map_elem_t *table, size_t n, qstr name) {
    vt_obj_t key = VT_OBJ_NEW_QSTR(name);
    for (size_t i = 0; i < n; i++) {
        if (table[i].key.word == key) {
            return table[i].value.word;  // null for a module not built in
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
            // An unlinked module still has its entry here, with a null value; without this test it
            // would be listed although a lookup cannot return it.
            if (t.table[i].value.word != VT_OBJ_NULL) {
                vt_printf(print, "  %q\n", VT_OBJ_QSTR_VALUE(t.table[i].key.word));
            }
        }
    }
}

// Searches only the table chosen by the flag, so a caller that wants both has to call twice, and
// the order of those calls decides which source wins.
vt_obj_t vt_module_get_builtin(qstr module_name, bool extensible) {
    if (extensible) {
        return table_lookup(builtin_extensible_module_table, VT_ARRAY_SIZE(builtin_extensible_module_table),
                            module_name);
    }
    return table_lookup(builtin_module_table, VT_ARRAY_SIZE(builtin_module_table), module_name);
}

// A module without __init__ is normal and is passed over in silence. Nothing here records that the
// call was made, so calling this twice runs __init__ twice; the caller has to see to it that it
// happens once.
void vt_module_call_init(vt_obj_t module_obj) {
    vt_obj_t dest[2];
    vt_load_method_maybe(module_obj, VT_QSTR___init__, dest);
    if (dest[0] != VT_OBJ_NULL) {
        vt_call_method_n_kw(0, 0, dest);
    }
}
