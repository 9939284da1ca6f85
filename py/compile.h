// The compiler: a parse tree to raw code records, one per scope.
#pragma once

#include "py/emitglue.h"
#include "py/parse.h"

struct vt_compiled_module_t {
    vt_raw_code_t *raw_code;         // the module body
    vt_module_context_t *context;    // globals and the module's string and constant tables
    size_t n_qstr;                   // entries of the string table
    size_t n_obj;                    // entries of the constant table
};

// Compiles and frees the tree; returns a function for the module body whose globals
// are the current globals. Raises SyntaxError (with a traceback entry), MemoryError
// or RuntimeError "bytecode overflow". May allocate and collect.
vt_obj_t vt_compile(vt_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// The same without making a function: the module's raw code and its context.
vt_compiled_module_t vt_compile_to_raw_code(vt_parse_tree_t *parse_tree, qstr source_file, bool is_repl);
