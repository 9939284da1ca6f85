// State and helpers shared by the compiler's files (driver, statements, expressions).
#pragma once

#include "py/compile.h"
#include "py/emit.h"

// Holds the compiler state passed between the driver, statement and expression code, with short
// wrappers for reading parse nodes and emitting bytecode. Handlers take the state and a struct
// node, and find the children by position in nodes[]. They report failure through compile_error
// instead of a return value, so a caller that must stop has to ask comp_has_error. The label and
// except-level fields describe the innermost loop and are swapped as loops nest.
constexpr size_t COMP_NO_LABEL = SIZE_MAX;

// An augmented target is visited twice. For `a[i] += v`, AUG_LOAD leaves a and i under the loaded
// value and AUG_STORE uses them again, so both are evaluated once. ASSIGN_STORE needs just the
// value on the stack.
enum assign_kind_t { ASSIGN_STORE = 0, ASSIGN_AUG_LOAD = 1, ASSIGN_AUG_STORE = 2 };

// The parse tree carries results from pass to pass: the scope pass stores each function or class
// scope in its node, and later passes read it back from there.
struct compiler_t {
    qstr source_file;
    uint8_t is_repl;
    // VT_PASS_SCOPE is the pass that creates scopes and settles how names bind; definitions and
    // global/nonlocal act differently in it.
    uint8_t pass;
    uint8_t have_star;
    // VT_OBJ_NULL as long as no error has been recorded.
    vt_obj_t compile_error;
    // 0 means not known yet; compile_generic_all_nodes then takes the line of the child that
    // failed.
    size_t compile_error_line;
    size_t next_label;
    uint32_t num_dict_params;
    uint32_t num_default_params;
    // COMP_NO_LABEL means there is no loop to leave. An iterator-based for loop also sets
    // VT_EMIT_BREAK_FROM_FOR in it, so don't treat it as a bare label number.
    size_t break_label;
    size_t continue_label;
    // Number of exception blocks open at the point being compiled.
    uint32_t cur_except_level;
    // Value of cur_except_level when the innermost loop began. With a loop begun at level 1 and a
    // break at level 3, the jump has 2 blocks to unwind.
    uint32_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_tail;  // last of the scope_head list: appending is O(1)
    scope_t *scope_cur;
    emit_t *emit;
    vt_emit_common_t emit_common;
};

// Both macros need a variable called comp in scope. The op is pasted onto a prefix:
// `EMIT(pop_top)` calls vt_emit_bc_pop_top(comp->emit).
#define EMIT(op) vt_emit_bc_##op(comp->emit)
#define EMIT_ARG(op, ...) vt_emit_bc_##op(comp->emit, __VA_ARGS__)

// Reserves a number only. The position comes later from label_assign, which lets a jump be emitted
// before its target exists.
inline size_t comp_next_label(compiler_t *comp) { return comp->next_label++; }
inline bool comp_has_error(const compiler_t *comp) { return comp->compile_error != VT_OBJ_NULL; }

// ---- Node helpers ----
inline vt_parse_node_struct_t *pns_of(vt_parse_node_t pn) { return vt_parse_node_struct(pn); }
inline size_t pns_kind(const vt_parse_node_struct_t *pns) { return vt_parse_node_struct_kind(pns); }
inline size_t pns_num(const vt_parse_node_struct_t *pns) { return vt_parse_node_struct_num_nodes(pns); }
inline bool pn_is_id(vt_parse_node_t pn) { return vt_parse_node_is_id(pn); }
// Needs a leaf. Token leaves keep their token kind in the same slot, so test pn_is_id first unless
// the grammar fixes the node's type.
inline qstr pn_id(vt_parse_node_t pn) { return vt_parse_node_leaf_arg(pn); }
inline bool pn_is_kind(vt_parse_node_t pn, size_t rule) { return vt_parse_node_is_struct_kind(pn, rule); }
inline bool pn_is_tok(vt_parse_node_t pn, vt_token_kind_t k) { return vt_parse_node_is_token_kind(pn, k); }

// ---- Driver (compile.cpp) ----
// Records the first error; pn gives the line when it is a struct node. Message is a VT_ERROR_TEXT.
void compile_syntax_error(compiler_t *comp, vt_parse_node_t pn, const compressed_string_t *msg);
void compile_node(compiler_t *comp, vt_parse_node_t pn);
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, vt_parse_node_t pn, uint16_t emit_options);
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
// Scope pass: add or find qst as a binding of the current scope.
id_info_t *compile_get_id_for_modification(compiler_t *comp, qstr qst);
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults);
// Defaults and the function; the new scope is kept in the node's blank child.
void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, vt_parse_node_t pn_params, size_t pn_list_kind);
void compile_scope_comp_iter(compiler_t *comp, vt_parse_node_struct_t *pns_comp_for, vt_parse_node_t pn_inner_expr,
                             size_t for_depth);
void compile_increase_except_level(compiler_t *comp);
void compile_decrease_except_level(compiler_t *comp);

// ---- Statements (compile_stmt.cpp) ----
void compile_generic_all_nodes(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_decorated(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_funcdef(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_expr_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_del_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_break_cont_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_return_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_yield_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_raise_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_global_nonlocal_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_assert_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_async_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_if_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_while_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_for_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_try_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_with_stmt(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, vt_parse_node_struct_t *pns);
void c_assign(compiler_t *comp, vt_parse_node_t pn, assign_kind_t kind);

// ---- Expressions (compile_expr.cpp) ----
void compile_generic_tuple(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_namedexpr(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_test_if_expr(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_or_and_test(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_not_test_2(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_comparison(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_star_expr(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_binary_op(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_term(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_factor_2(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_power(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_atom_expr_await(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_atom_expr_normal(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_atom_paren(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_atom_bracket(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_atom_brace(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_trailer_paren(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_trailer_bracket(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_trailer_period(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_subscript(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_dictorsetmaker_item(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_yield_expr(compiler_t *comp, vt_parse_node_struct_t *pns);
void compile_const_object(compiler_t *comp, vt_parse_node_struct_t *pns);
// Jumps to label when the truth of pn equals jump_if, else falls through. An assert passes true to
// skip its raise; an if passes false to reach the next branch.
void c_if_cond(compiler_t *comp, vt_parse_node_t pn, bool jump_if, size_t label);
// Call arguments after the callee (and `extra` leading positional args already pushed).
void compile_trailer_paren_helper(compiler_t *comp, vt_parse_node_t pn_arglist, bool is_method_call, size_t n_extra);
// A comprehension or generator expression (pns is testlist_comp / dictorsetmaker / argument with a comp_for).
void compile_comprehension(compiler_t *comp, vt_parse_node_struct_t *pns, scope_kind_t kind);
// Assignment and del pass one trailer fewer than the target has, which leaves the owner object on
// the stack for the last store or delete.
void compile_atom_expr_trailers(compiler_t *comp, vt_parse_node_t pn_atom, size_t n_trailers,
                                vt_parse_node_t *trailers);
