// Raw code records (one per compiled scope) and the module context that holds a
// module's globals and its string and constant tables.
#pragma once

#include "py/bc.h"
#include "py/obj.h"

enum vt_raw_code_kind_t : uint8_t {
    VT_CODE_UNUSED = 0,
    VT_CODE_RESERVED = 1,  // made, not yet filled
    VT_CODE_BYTECODE = 2,
    VT_CODE_NATIVE_PY = 3,  // reserved, never produced
    VT_CODE_NATIVE_VIPER = 4,
    VT_CODE_NATIVE_ASM = 5,
};

struct vt_raw_code_t {
    uint8_t proto_fun_indicator[2];  // always 0
    uint8_t kind;                    // vt_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const byte *fun_data;            // prelude and bytecode
    vt_raw_code_t **children;        // indexed by MAKE_FUNCTION / MAKE_CLOSURE operands
    // Sizes kept for walking the code (disassembler, precompiled files).
    uint32_t fun_data_len;
    uint16_t n_children;
};

struct vt_module_constants_t {
    qstr_short_t *qstr_table;  // indexed by qstr operands; entry 0 is the source file
    vt_obj_t *obj_table;       // indexed by obj operands
};

// The module object part comes first so that a context can stand for its module.
struct vt_module_context_t {
    vt_obj_module_t module;
    vt_module_constants_t constants;
};

// A zeroed record of kind VT_CODE_RESERVED. May raise MemoryError.
vt_raw_code_t *vt_emit_glue_new_raw_code();
void vt_emit_glue_assign_bytecode(vt_raw_code_t *rc, const byte *code, size_t len, vt_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags);

// Function objects from raw code (defined with the function objects). May raise.
// def_args is null or points at the two default slots (positional tuple or null,
// keyword dictionary or null).
vt_obj_t vt_make_function_from_proto_fun(const vt_raw_code_t *rc, const vt_module_context_t *context,
                                         const vt_obj_t *def_args);
// The low byte of n_closed_over is the number of cells; bit 8 says args starts with
// the two default slots.
vt_obj_t vt_make_closure_from_proto_fun(const vt_raw_code_t *rc, const vt_module_context_t *context,
                                        vt_uint_t n_closed_over, const vt_obj_t *args);
