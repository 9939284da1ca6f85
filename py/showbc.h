// The disassembler: a code block's prelude, line table and instructions as text.
#pragma once

#include "py/emitglue.h"
#include "py/vtprint.h"

// One line per instruction: "  <offset> <NAME> <operand>", names and constants resolved
// through the module's tables when `constants` is given. Never raises (prints only).
void vt_bc_print_code(const vt_print_t *print, const vt_raw_code_t *rc, const vt_module_constants_t *constants);
// The prelude: signature numbers, name, parameter names, cells and the line table.
void vt_bc_print_prelude(const vt_print_t *print, const vt_raw_code_t *rc, const vt_module_constants_t *constants);
// The raw code, then its children in order, recursively.
void vt_bc_print_raw_code_tree(const vt_print_t *print, const vt_raw_code_t *rc,
                               const vt_module_constants_t *constants);
