// Module objects and the two tables of modules built into the firmware.
#pragma once

#include "py/obj.h"

// The built-in module of that name, or VT_OBJ_NULL. The first table (never looked for
// on the filesystem) when extensible is false, the table of modules a file may
// replace when it is true.
vt_obj_t vt_module_get_builtin(qstr module_name, bool extensible);
// Print the names of the built-in modules of both tables, one a line.
void vt_module_print_builtin_names(const vt_print_t *print);
// Call the module's __init__ attribute, if it has one, with no arguments. May raise.
void vt_module_call_init(vt_obj_t module_obj);

// The built-in module objects, one per line of the module list.
#define VT_MODULE(name, object, table) extern const vt_obj_module_t object;
#include "py/builtin_modules.def"
#undef VT_MODULE

// builtins: the read-only globals table, and next() with one argument, which the
// runtime binds as __next__ of native iterators (py/modbuiltins.cpp).
extern const vt_obj_dict_t vt_module_builtins_globals;
VT_DECLARE_CONST_FUN_OBJ_1(vt_builtin_next_obj);

// sys: its mutable attributes and its exit (py/modsys.cpp).
void vt_module_sys_attr(qstr attr, vt_obj_t *dest);
