// The bytecode emitter: one operation per instruction, run once per pass and scope.
// Every operation may raise MemoryError (through the string and constant tables)
// except where noted; the end of the emit pass may raise RuntimeError "bytecode overflow".
#pragma once

#include "py/scope.h"

enum : uint8_t {
    VT_PASS_SCOPE = 1,
    VT_PASS_STACK_SIZE = 2,
    VT_PASS_CODE_SIZE = 3,
    VT_PASS_EMIT = 4,
};

// State shared by all scopes of one compilation.
struct vt_emit_common_t {
    uint8_t pass;
    uint32_t ct_cur_child;         // child code records referenced so far in the scope
    vt_raw_code_t **children;      // of the scope being emitted (from the code-size pass on)
    vt_map_t qstr_map;             // interned-string object -> small-int index in the string table
    vt_obj_t const_obj_list;       // list of the module's constant objects
};

// Index of qst in the module's string table (added when new).
size_t vt_emit_common_use_qstr(vt_emit_common_t *ec, qstr qst);
// Index of o in the module's constant table; reuses a strictly equal entry.
size_t vt_emit_common_use_const_obj(vt_emit_common_t *ec, vt_obj_t o);

enum vt_emit_id_kind_t : uint8_t {
    VT_EMIT_IDOP_LOCAL_FAST,
    VT_EMIT_IDOP_LOCAL_DEREF,
    VT_EMIT_IDOP_GLOBAL_NAME,
    VT_EMIT_IDOP_GLOBAL_GLOBAL,
};
enum vt_emit_access_t : uint8_t { VT_EMIT_LOAD, VT_EMIT_STORE, VT_EMIT_DELETE };
enum vt_emit_build_t : uint8_t { VT_EMIT_BUILD_TUPLE, VT_EMIT_BUILD_LIST, VT_EMIT_BUILD_MAP, VT_EMIT_BUILD_SET, VT_EMIT_BUILD_SLICE };
enum vt_emit_setup_t : uint8_t { VT_EMIT_SETUP_WITH, VT_EMIT_SETUP_EXCEPT, VT_EMIT_SETUP_FINALLY };
enum vt_emit_import_t : uint8_t { VT_EMIT_IMPORT_NAME, VT_EMIT_IMPORT_FROM, VT_EMIT_IMPORT_STAR };
enum vt_emit_yield_t : uint8_t { VT_EMIT_YIELD_VALUE, VT_EMIT_YIELD_FROM };

// Bit 15 of a break label: the loop is a plain `for` whose four iterator slots a break drops.
constexpr size_t VT_EMIT_BREAK_FROM_FOR = static_cast<size_t>(1) << (sizeof(size_t) * 8 - 2);

struct emit_t {
    uint8_t pass;
    bool suppress;       // after an unconditional transfer, until the next label
    bool overflow;       // a jump did not fit its two-byte form
    bool labels_moved;   // a label's offset differs from the previous pass
    int stack_size;      // current depth
    vt_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    size_t *label_offsets;   // from the previous pass, updated as labels are placed
    uint32_t *label_serial;  // pass_serial of the pass that placed the label
    uint32_t pass_serial;
    // Per jump, in order: start offset << 2 | size, from the previous pass, so that a
    // forward jump is sized by its distance in the previous layout.
    size_t *jump_info;
    size_t jump_alloc;
    size_t jump_count;
    bool jumps_changed;
    size_t code_info_offset;
    size_t code_info_size;  // signature, sizes, code info and cells, previous pass
    size_t bytecode_offset;
    size_t bytecode_size;   // previous pass
    size_t info_start;      // offset of the code info in this pass
    size_t code_alloc;
    byte *code_base;
    size_t n_info;
    size_t n_cell;
    byte dummy[8];
};

emit_t *vt_emit_bc_new(vt_emit_common_t *ec);
void vt_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void vt_emit_bc_free(emit_t *emit);  // never raises

void vt_emit_bc_start_pass(emit_t *emit, uint8_t pass, scope_t *scope);
// False when the emit pass must be repeated. May raise RuntimeError "bytecode overflow".
bool vt_emit_bc_end_pass(emit_t *emit);
void vt_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void vt_emit_bc_set_source_line(emit_t *emit, size_t line);
void vt_emit_bc_label_assign(emit_t *emit, size_t l);

void vt_emit_bc_load_const_tok(emit_t *emit, vt_token_kind_t tok);
void vt_emit_bc_load_const_small_int(emit_t *emit, vt_int_t arg);
void vt_emit_bc_load_const_str(emit_t *emit, qstr qst);
void vt_emit_bc_load_const_obj(emit_t *emit, vt_obj_t obj);
void vt_emit_bc_load_null(emit_t *emit);
void vt_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, vt_emit_id_kind_t kind);
void vt_emit_bc_load_global(emit_t *emit, qstr qst, vt_emit_id_kind_t kind);
void vt_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void vt_emit_bc_load_build_class(emit_t *emit);
void vt_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, vt_emit_id_kind_t kind);
void vt_emit_bc_store_global(emit_t *emit, qstr qst, vt_emit_id_kind_t kind);
void vt_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, vt_emit_id_kind_t kind);
void vt_emit_bc_delete_global(emit_t *emit, qstr qst, vt_emit_id_kind_t kind);
void vt_emit_bc_attr(emit_t *emit, qstr qst, vt_emit_access_t kind);
void vt_emit_bc_subscr(emit_t *emit, vt_emit_access_t kind);
void vt_emit_bc_dup_top(emit_t *emit);
void vt_emit_bc_dup_top_two(emit_t *emit);
void vt_emit_bc_pop_top(emit_t *emit);
void vt_emit_bc_rot_two(emit_t *emit);
void vt_emit_bc_rot_three(emit_t *emit);
void vt_emit_bc_jump(emit_t *emit, size_t label);
void vt_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void vt_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// The label may carry VT_EMIT_BREAK_FROM_FOR.
void vt_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void vt_emit_bc_setup_block(emit_t *emit, size_t label, vt_emit_setup_t kind);
void vt_emit_bc_with_cleanup(emit_t *emit, size_t label);
void vt_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_no_exc, size_t label_finally, size_t label_ret);
void vt_emit_bc_end_finally(emit_t *emit);
void vt_emit_bc_get_iter(emit_t *emit, bool use_stack);
void vt_emit_bc_for_iter(emit_t *emit, size_t label);
void vt_emit_bc_for_iter_end(emit_t *emit);
void vt_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool within_exc_handler);
void vt_emit_bc_unary_op(emit_t *emit, vt_unary_op_t op);
void vt_emit_bc_binary_op(emit_t *emit, vt_binary_op_t op);
void vt_emit_bc_build(emit_t *emit, size_t n_args, vt_emit_build_t kind);
void vt_emit_bc_store_map(emit_t *emit);
void vt_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void vt_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void vt_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void vt_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void vt_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void vt_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void vt_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void vt_emit_bc_return_value(emit_t *emit);
void vt_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void vt_emit_bc_yield(emit_t *emit, vt_emit_yield_t kind);
void vt_emit_bc_import(emit_t *emit, qstr qst, vt_emit_import_t kind);
void vt_emit_bc_start_except_handler(emit_t *emit);
void vt_emit_bc_end_except_handler(emit_t *emit);
