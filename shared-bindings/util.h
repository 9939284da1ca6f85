// Conventions every hardware module's binding layer shares: the deinitialised
// error, the context-manager exit, and enumeration objects.
#pragma once

#include "py/obj.h"
#include "py/vtprint.h"

// ValueError "Object has been deinitialized and can no longer be used. Create a new object.".
VT_NORETURN void raise_deinited_error();

// __exit__(*args) of every deinitialisable class: calls the object's `deinit`
// (looked up on the object, so a subclass's override runs) and returns None. May raise.
VT_DECLARE_CONST_FUN_OBJ_VAR(default___exit___obj);

// Members of an enumeration of singletons print as "module.Class.MEMBER"; the
// member name is the key the object has in its type's locals dictionary.
void enum_singleton_print(const vt_print_t *print, vt_obj_t self, qstr module);

// The generic enumeration value: a 16-bit value and the qstr of its name.
struct vt_enum_obj_t {
    vt_obj_base_t base;
    int16_t value;
    uint16_t name;
};
void vt_enum_print(const vt_print_t *print, vt_obj_t self, qstr module);
// The first member of type whose value matches (locals dictionary order), or None.
vt_obj_t vt_enum_find(const vt_obj_type_t *type, int value);
