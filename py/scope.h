// Scopes of a compilation and their identifier tables.
#pragma once

#include "py/emitglue.h"
#include "py/parse.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
constexpr bool scope_kind_is_function_like(scope_kind_t k) { return k >= SCOPE_LAMBDA; }
constexpr bool scope_kind_is_comprehension(scope_kind_t k) { return k >= SCOPE_LIST_COMP && k <= SCOPE_GEN_EXPR; }

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

enum : uint16_t {
    VT_EMIT_OPT_NONE = 0,
    VT_EMIT_OPT_BYTECODE = 1,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint32_t local_num;
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;
    vt_parse_node_t pn;
    vt_raw_code_t *raw_code;
    uint16_t simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    // Counts wide enough never to wrap; the emitter refuses the ones the code format
    // cannot hold.
    uint32_t num_pos_args;
    uint32_t num_kwonly_args;
    uint32_t num_def_pos_args;
    uint32_t num_locals;
    uint32_t stack_size;
    uint32_t exc_stack_size;
    uint32_t id_info_alloc;
    uint32_t id_info_len;
    id_info_t *id_info;
};

// All may raise MemoryError.
scope_t *scope_new(scope_kind_t kind, vt_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);  // never raises
// The entry of qst; a new one of `kind` when absent (*added tells which).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added = nullptr);
id_info_t *scope_find(scope_t *scope, qstr qst);  // null when absent; never raises
id_info_t *scope_find_global(scope_t *scope, qstr qst);  // in the module scope
// Try to make a GLOBAL_IMPLICIT identifier of scope a free variable of an enclosing function.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
