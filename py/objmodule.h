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

// The module objects defined here.
extern const vt_obj_module_t vt_module_builtins;
extern const vt_obj_module_t vt_module_sys;
extern const vt_obj_module_t vt_module___main__;
extern const vt_obj_module_t vt_module___future__;
extern const vt_obj_module_t vt_module_vantic;

// sys: its mutable attributes and its exit (py/modsys.cpp).
void vt_module_sys_attr(qstr attr, vt_obj_t *dest);
