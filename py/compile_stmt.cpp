// Code generation for statements: assignments, definitions, control flow, imports.
#include "py/compile_priv.h"

#include "py/runtime.h"

// Turns statement nodes into stack bytecode, reading each node's children by fixed position.
// Control statements reserve labels, emit jumps to them and place them with label_assign, while
// loops and exception blocks keep compiler_t up to date so break and continue unwind the right
// number of blocks. Plain assignments, loop variables and with targets all meet in c_assign, which
// picks the store from the target's kind. Definitions create their scope in the scope pass and
// find it again in the node afterwards. Errors are recorded rather than thrown, and
// compile_generic_all_nodes stops at the first child that records one.
void compile_generic_all_nodes(compiler_t *comp, vt_parse_node_struct_t *pns) {
    size_t n = pns_num(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (comp_has_error(comp)) {
            // The line is still 0 when the error was recorded without one. Nested lists return
            // from the inside out, so the innermost statement sets the line and the outer ones
            // leave it alone.
            if (comp->compile_error_line == 0 && vt_parse_node_is_struct(pns->nodes[i])) {
                comp->compile_error_line = pns_of(pns->nodes[i])->source_line;
            }
            return;
        }
    }
}

// ---- Definitions ----

namespace {

// Leaves the function on the stack; returns its name.
qstr compile_funcdef_helper(compiler_t *comp, vt_parse_node_struct_t *pns, uint16_t emit_options, bool is_async) {
    scope_t *scope;
    // The scope pass creates the scope and keeps its pointer in child 4. Later passes have to work
    // on that same scope, since it holds the bindings settled in the first pass.
    if (comp->pass == VT_PASS_SCOPE) {
        scope = scope_new_and_link(comp, SCOPE_FUNCTION, VT_OBJ_FROM_PTR(pns), emit_options);
        // An async function counts as a generator because awaiting is compiled as a yield-from.
        // compile_async_stmt tests the generator flag to allow async for and async with.
        if (is_async) {
            scope->scope_flags |= VT_SCOPE_FLAG_GENERATOR | VT_SCOPE_FLAG_ASYNC;
        }
        pns->nodes[4] = VT_OBJ_FROM_PTR(scope);
    } else {
        scope = VT_OBJ_TO_PTR<scope_t>(pns->nodes[4]);
    }
    compile_funcdef_lambdef(comp, scope, pns->nodes[1], VT_RULE_typedargslist);
    return pn_id(pns->nodes[0]);
}

// Leaves the finished class on the stack and returns its name. A class is made by a call: `class
// C(B)` passes three positional arguments, namely the body function, the string 'C' and B.
qstr compile_classdef_helper(compiler_t *comp, vt_parse_node_struct_t *pns, uint16_t emit_options) {
    scope_t *cscope;
    if (comp->pass == VT_PASS_SCOPE) {
        cscope = scope_new_and_link(comp, SCOPE_CLASS, VT_OBJ_FROM_PTR(pns), emit_options);
        // Child 3 plays the part that child 4 has for functions.
        pns->nodes[3] = VT_OBJ_FROM_PTR(cscope);
    } else {
        cscope = VT_OBJ_TO_PTR<scope_t>(pns->nodes[3]);
    }
    EMIT(load_build_class);
    close_over_variables_etc(comp, cscope, 0, 0);
    qstr cname = pn_id(pns->nodes[0]);
    EMIT_ARG(load_const_str, cname);
    vt_parse_node_t args = pns->nodes[1];
    if (pn_is_kind(args, VT_RULE_classdef_2)) {
        args = pns_of(args)->nodes[0];  // `class C():`
    }
    // The 2 stands for the body function and the name already pushed, which the call takes ahead
    // of the arguments in parentheses.
    compile_trailer_paren_helper(comp, args, false, 2);
    return cname;
}

}  // namespace

void compile_funcdef(compiler_t *comp, vt_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, VT_EMIT_OPT_NONE, false);
    compile_store_id(comp, name);
}

void compile_classdef(compiler_t *comp, vt_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, VT_EMIT_OPT_NONE);
    compile_store_id(comp, name);
}

// Decorators are evaluated from top to bottom and applied from bottom to top. For `@a @b def f`
// the stack grows to a, b, f; the first call makes b(f), the second a(b(f)), and only that last
// result is stored under f.
void compile_decorated(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn_decos = pns->nodes[0];
    vt_parse_node_t *decos;
    // A lone decorator comes out as a list of one, so the loop needs no special case. The same
    // goes for a name without dots below.
    size_t n = vt_parse_node_extract_list(&pn_decos, VT_RULE_decorators, &decos);
    uint16_t emit_options = VT_EMIT_OPT_NONE;
    size_t n_ordinary = 0;
    for (size_t i = 0; i < n; ++i) {
        vt_parse_node_struct_t *deco = pns_of(decos[i]);
        vt_parse_node_t pn_name = deco->nodes[0];
        vt_parse_node_t *names;
        size_t n_names = vt_parse_node_extract_list(&pn_name, VT_RULE_dotted_name, &names);
        // A name starting with vantic is an instruction to the compiler. It pushes nothing on the
        // stack, so it must skip the count in n_ordinary.
        if (pn_id(names[0]) == VT_QSTR_vantic) {
            if (n_names == 2 && pn_id(names[1]) == VT_QSTR_bytecode && vt_parse_node_is_null(deco->nodes[1])) {
                emit_options = VT_EMIT_OPT_BYTECODE;
            } else {
                compile_syntax_error(comp, decos[i], VT_ERROR_TEXT("invalid vantic decorator"));
                return;
            }
            continue;
        }
        compile_load_id(comp, pn_id(names[0]));
        // `@a.b.c` loads a, then attribute b, then attribute c, each replacing the object before
        // it.
        for (size_t j = 1; j < n_names; ++j) {
            EMIT_ARG(attr, pn_id(names[j]), VT_EMIT_LOAD);
        }
        // With parentheses the decorator expression is called right here, and the object it
        // returns takes the place of the callee. The stack still grows by one.
        if (!vt_parse_node_is_null(deco->nodes[1])) {
            compile_trailer_paren_helper(comp, pns_of(deco->nodes[1])->nodes[0], false, 0);
        }
        // Must match the objects left on the stack, because the loop after the definition emits
        // this many one-argument calls.
        ++n_ordinary;
    }
    vt_parse_node_t body = pns->nodes[1];
    qstr name;
    if (pn_is_kind(body, VT_RULE_funcdef)) {
        name = compile_funcdef_helper(comp, pns_of(body), emit_options, false);
    } else if (pn_is_kind(body, VT_RULE_classdef)) {
        name = compile_classdef_helper(comp, pns_of(body), emit_options);
    } else {  // async_funcdef
        // The async node wraps the funcdef node, which is why one more level is peeled off.
        name = compile_funcdef_helper(comp, pns_of(pns_of(body)->nodes[0]), emit_options, true);
    }
    for (size_t i = 0; i < n_ordinary; ++i) {
        EMIT_ARG(call_function, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---- Assignment ----

namespace {

// Handles targets such as `a.b[i].c`. The trailers before the last are compiled as an ordinary
// load to get the owner object; the last one says whether it is a subscript or an attribute that
// gets stored.
void c_assign_atom_expr(compiler_t *comp, vt_parse_node_struct_t *pns, assign_kind_t kind) {
    vt_parse_node_t pn_trailers = pns->nodes[1];
    vt_parse_node_t *trailers;
    size_t n = vt_parse_node_extract_list(&pn_trailers, VT_RULE_atom_expr_trailers, &trailers);
    vt_parse_node_t last = trailers[n - 1];
    // `f() = x` ends in a call, and a call result has no place to store into.
    if (!pn_is_kind(last, VT_RULE_trailer_bracket) && !pn_is_kind(last, VT_RULE_trailer_period)) {
        compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("can't assign to expression"));
        return;
    }
    // For AUG_STORE the owner, and the index if there is one, are still on the stack from
    // AUG_LOAD. Compiling them again would run their side effects twice.
    if (kind != ASSIGN_AUG_STORE) {
        compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trailers);
    }
    vt_parse_node_struct_t *pns_last = pns_of(last);
    if (pns_kind(pns_last) == VT_RULE_trailer_bracket) {
        if (kind == ASSIGN_AUG_STORE) {
            // The stack is owner, index, result. rot_three sinks the result to give result, owner,
            // index, the same order a plain store produces.
            EMIT(rot_three);
            EMIT_ARG(subscr, VT_EMIT_STORE);
        } else {
            compile_node(comp, pns_last->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                // The load uses up the copies, leaving owner, index, old value. The first two wait
                // there for AUG_STORE.
                EMIT(dup_top_two);
                EMIT_ARG(subscr, VT_EMIT_LOAD);
            } else {
                EMIT_ARG(subscr, VT_EMIT_STORE);
            }
        }
    } else {
        qstr attr = pn_id(pns_last->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            // Leaves owner, old value, so the attribute store can use the same owner later.
            EMIT(dup_top);
            EMIT_ARG(attr, attr, VT_EMIT_LOAD);
        } else {
            if (kind == ASSIGN_AUG_STORE) {
                // Owner, result becomes result, owner, as the attribute store expects.
                EMIT(rot_two);
            }
            EMIT_ARG(attr, attr, VT_EMIT_STORE);
        }
    }
}

// Replaces the value on top of the stack with its n parts and stores them from left to right.
// star_pos stays at n when no target is starred, so n doubles as the mark for "none".
void c_assign_tuple(compiler_t *comp, size_t n, vt_parse_node_t *nodes) {
    size_t star_pos = n;
    for (size_t i = 0; i < n; ++i) {
        if (pn_is_kind(nodes[i], VT_RULE_star_expr)) {
            if (star_pos != n) {
                compile_syntax_error(comp, nodes[i], VT_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_pos = i;
        }
    }
    if (star_pos == n) {
        EMIT_ARG(unpack_sequence, n);
    } else {
        // For `a, *b, c = x`, star_pos is 1 and n is 3: one item is taken before the star, 3 - 1 -
        // 1 = 1 after it, and the rest go to b as a list.
        EMIT_ARG(unpack_ex, star_pos, n - star_pos - 1);
    }
    for (size_t i = 0; i < n; ++i) {
        if (i == star_pos) {
            // The star is stripped here because c_assign has no case for it, so a starred target
            // outside a list ends as an error.
            c_assign(comp, pns_of(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// `x, y` and `x for x in z` both arrive as testlist_comp. Two children with a comp_for as the
// second mark the comprehension, which can't be assigned to or deleted.
bool is_comprehension_list(vt_parse_node_struct_t *pns) {
    return pns_num(pns) == 2 && pn_is_kind(pns->nodes[1], VT_RULE_comp_for);
}

}  // namespace

// Stores the value on top of the stack into one target, or for AUG_LOAD pushes the target's
// current value. Nested targets such as `a, (b, c) = x` come back here through c_assign_tuple.
void c_assign(compiler_t *comp, vt_parse_node_t pn, assign_kind_t kind) {
    if (pn_is_id(pn)) {
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, pn_id(pn));
        } else {
            compile_store_id(comp, pn_id(pn));
        }
        return;
    }
    // Catches leaves other than names, as in `1 = x`, before pns_of is applied to them.
    if (!vt_parse_node_is_struct(pn)) {
        compile_syntax_error(comp, pn, VT_ERROR_TEXT("can't assign to expression"));
        return;
    }
    vt_parse_node_struct_t *pns = pns_of(pn);
    size_t k = pns_kind(pns);
    if (k == VT_RULE_atom_expr_normal) {
        c_assign_atom_expr(comp, pns, kind);
        return;
    }
    // Only names, attributes and subscripts can be augmented, and those have returned or been
    // reported above. `a, b += x` stops here.
    if (kind != ASSIGN_STORE) {
        compile_syntax_error(comp, pn, VT_ERROR_TEXT("can't assign to expression"));
        return;
    }
    switch (k) {
        case VT_RULE_testlist_star_expr:
        case VT_RULE_exprlist:
            c_assign_tuple(comp, pns_num(pns), pns->nodes);
            return;
        case VT_RULE_atom_paren:
        case VT_RULE_atom_bracket: {
            vt_parse_node_t inner = pns->nodes[0];
            if (vt_parse_node_is_null(inner)) {
                if (k == VT_RULE_atom_bracket) {
                    EMIT_ARG(unpack_sequence, 0);  // `[] = x`
                    return;
                }
                // Empty round brackets go to the error at the end, while empty square brackets are
                // accepted as an unpack into no targets.
                break;
            }
            if (pn_is_kind(inner, VT_RULE_testlist_comp)) {
                vt_parse_node_struct_t *pns_list = pns_of(inner);
                if (is_comprehension_list(pns_list)) {
                    // A comprehension shares the node kind with a list of targets but goes to the
                    // error.
                    break;
                }
                c_assign_tuple(comp, pns_num(pns_list), pns_list->nodes);
                return;
            }
            // A single item in square brackets is still unpacked, so x has to yield exactly one
            // element.
            if (k == VT_RULE_atom_bracket) {
                c_assign_tuple(comp, 1, &pns->nodes[0]);  // `[a] = x`
                return;
            }
            break;
        }
        default:
            break;
    }
    compile_syntax_error(comp, pn, VT_ERROR_TEXT("can't assign to expression"));
}

// The kind of the second child picks the form: none for a bare expression, then annotated,
// augmented and chained assignment, and last a plain `lhs = rhs`. On success every form leaves the
// stack as deep as it was.
void compile_expr_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t lhs = pns->nodes[0];
    vt_parse_node_t rhs = pns->nodes[1];
    if (vt_parse_node_is_null(rhs)) {
        // At the prompt a module-level expression is handed to __repl_print__ so its value can be
        // shown. Expressions inside functions and classes take the ordinary path even there.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, VT_QSTR___repl_print__);
            compile_node(comp, lhs);
            EMIT_ARG(call_function, 1, 0, 0);
            EMIT(pop_top);
        } else if (vt_parse_node_is_const(lhs) && !pn_is_kind(lhs, VT_RULE_atom_paren)) {
            // A lone constant has no effect.
        } else {
            compile_node(comp, lhs);
            EMIT(pop_top);
        }
        return;
    }
    if (pn_is_kind(rhs, VT_RULE_annassign)) {
        vt_parse_node_struct_t *pns_ann = pns_of(rhs);
        if (vt_parse_node_is_null(pns_ann->nodes[1])) {
            // `x: int` emits no code, but inside a function it still makes x a name of that
            // function. That has to happen in the scope pass, where bindings are settled.
            if (comp->pass == VT_PASS_SCOPE && pn_is_id(lhs) && scope_kind_is_function_like(comp->scope_cur->kind)) {
                compile_get_id_for_modification(comp, pn_id(lhs));
            }
            return;
        }
        // Only the value is evaluated. The annotation, child 0, is not compiled in this form or in
        // the one without a value.
        compile_node(comp, pns_ann->nodes[1]);
        c_assign(comp, lhs, ASSIGN_STORE);
        return;
    }
    if (pn_is_kind(rhs, VT_RULE_expr_stmt_augassign)) {
        vt_parse_node_struct_t *pns_aug = pns_of(rhs);
        // The order is fixed by the stack: for `a[i] += v` it pushes a, i and a[i], then v,
        // combines the top two and stores through the a and i left below.
        c_assign(comp, lhs, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_aug->nodes[1]);
        vt_uint_t tok = vt_parse_node_leaf_arg(pns_aug->nodes[0]);
        // Works only while the tokens from |= onwards and the in-place operators from INPLACE_OR
        // onwards stand in the same order. An offset of 0 gives INPLACE_OR, an offset of 1 the
        // operator after it. Changing one list alone would silently select wrong operators.
        EMIT_ARG(binary_op, static_cast<vt_binary_op_t>(VT_BINARY_OP_INPLACE_OR + (tok - VT_TOKEN_DEL_PIPE_EQUAL)));
        c_assign(comp, lhs, ASSIGN_AUG_STORE);
        return;
    }
    if (pn_is_kind(rhs, VT_RULE_expr_stmt_assign_list)) {
        // t1 = t2 = ... = v
        vt_parse_node_struct_t *pns_list = pns_of(rhs);
        // For `a = b = v` lhs is a and the list holds b and v, so n is 2. The value is the last
        // entry; it is compiled once and copied for each target but the last, and the stores run
        // from left to right.
        size_t n = pns_num(pns_list);
        compile_node(comp, pns_list->nodes[n - 1]);
        EMIT(dup_top);
        c_assign(comp, lhs, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; ++i) {
            // In `a = b = c = v`, n is 3: the store to b (i = 0) needs a copy because c follows,
            // while the store to c (i = 1) uses up the last value. A copy too many would stay on
            // the stack for good.
            if (i + 2 < n) {
                EMIT(dup_top);
            }
            c_assign(comp, pns_list->nodes[i], ASSIGN_STORE);
        }
        return;
    }
    // Swap form: two names (or targets) from two values, without a tuple.
    if (pn_is_kind(lhs, VT_RULE_testlist_star_expr) && pn_is_kind(rhs, VT_RULE_testlist_star_expr) &&
        pns_num(pns_of(lhs)) == 2 && pns_num(pns_of(rhs)) == 2) {
        vt_parse_node_struct_t *l = pns_of(lhs);
        vt_parse_node_struct_t *r = pns_of(rhs);
        // A star on either side means the number of values isn't known to be two, so such
        // statements go through the general unpacking below.
        if (!pn_is_kind(l->nodes[0], VT_RULE_star_expr) && !pn_is_kind(l->nodes[1], VT_RULE_star_expr) &&
            !pn_is_kind(r->nodes[0], VT_RULE_star_expr) && !pn_is_kind(r->nodes[1], VT_RULE_star_expr)) {
            // For `a, b = b, a` this pushes old b, then old a. rot_two brings old b to the top, so
            // a receives it first and b receives old a. Both values are read before either name is
            // written.
            compile_node(comp, r->nodes[0]);
            compile_node(comp, r->nodes[1]);
            EMIT(rot_two);
            c_assign(comp, l->nodes[0], ASSIGN_STORE);
            c_assign(comp, l->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    // The value goes first, so a right side with side effects runs before the owner or index of
    // the target is evaluated.
    compile_node(comp, rhs);
    c_assign(comp, lhs, ASSIGN_STORE);
}

// ---- del ----

namespace {

// Deletes one target, recursing into lists so that `del a, (b, c)` removes them from left to
// right. Branches that can handle the node return; what falls out of them reaches the error at the
// end.
void c_del_stmt(compiler_t *comp, vt_parse_node_t pn) {
    if (pn_is_id(pn)) {
        compile_delete_id(comp, pn_id(pn));
        return;
    }
    if (pn_is_kind(pn, VT_RULE_atom_expr_normal)) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        vt_parse_node_t pn_trailers = pns->nodes[1];
        vt_parse_node_t *trailers;
        size_t n = vt_parse_node_extract_list(&pn_trailers, VT_RULE_atom_expr_trailers, &trailers);
        vt_parse_node_t last = trailers[n - 1];
        // For `del f()` the last trailer is a call, so this test fails and control drops to the
        // error.
        if (pn_is_kind(last, VT_RULE_trailer_bracket) || pn_is_kind(last, VT_RULE_trailer_period)) {
            // Stops one trailer short: `del a.b[i]` loads a.b here, and the last trailer then
            // emits the index and the delete.
            compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trailers);
            vt_parse_node_struct_t *pns_last = pns_of(last);
            if (pns_kind(pns_last) == VT_RULE_trailer_bracket) {
                compile_node(comp, pns_last->nodes[0]);
                EMIT_ARG(subscr, VT_EMIT_DELETE);
            } else {
                EMIT_ARG(attr, pn_id(pns_last->nodes[0]), VT_EMIT_DELETE);
            }
            return;
        }
    } else if (pn_is_kind(pn, VT_RULE_atom_paren)) {
        vt_parse_node_t inner = pns_of(pn)->nodes[0];
        if (pn_is_kind(inner, VT_RULE_testlist_comp) && !is_comprehension_list(pns_of(inner))) {
            vt_parse_node_struct_t *pns_list = pns_of(inner);
            for (size_t i = 0; i < pns_num(pns_list); ++i) {
                c_del_stmt(comp, pns_list->nodes[i]);
            }
            return;
        }
    } else if (pn_is_kind(pn, VT_RULE_exprlist)) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        for (size_t i = 0; i < pns_num(pns); ++i) {
            c_del_stmt(comp, pns->nodes[i]);
        }
        return;
    }
    compile_syntax_error(comp, pn, VT_ERROR_TEXT("can't delete expression"));
}

}  // namespace

void compile_del_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) { c_del_stmt(comp, pns->nodes[0]); }

// ---- Flow ----

void compile_break_cont_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    // Both statements share this code because they differ only in the label they jump to.
    size_t label = pns_kind(pns) == VT_RULE_break_stmt ? comp->break_label : comp->continue_label;
    if (label == COMP_NO_LABEL) {
        compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The second number says how many exception blocks lie between this statement and its loop. In
    // a loop begun at level 0, a break inside one try gives 1 - 0 = 1, so that block is left
    // properly before the jump lands.
    EMIT_ARG(unwind_jump, label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_return_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    // Module and class bodies are not function-like, so a return in them is refused in whichever
    // pass sees it first.
    if (!scope_kind_is_function_like(comp->scope_cur->kind)) {
        compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (vt_parse_node_is_null(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

void compile_yield_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // As a statement the yield still produces the value sent in by the caller, which has to come
    // off the stack.
    EMIT(pop_top);
}

// The number given to raise_varargs is the count of operands pushed: 0 raises the current
// exception again, 1 raises a value, and 2 is `raise X from Y` with X pushed first.
void compile_raise_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t arg = pns->nodes[0];
    if (vt_parse_node_is_null(arg)) {
        EMIT_ARG(raise_varargs, 0);
    } else if (pn_is_kind(arg, VT_RULE_raise_stmt_arg)) {
        compile_node(comp, pns_of(arg)->nodes[0]);
        compile_node(comp, pns_of(arg)->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(raise_varargs, 1);
    }
}

// ---- Imports ----

namespace {

// The qstr of a dotted name ("a.b.c"); interns it. May raise.
qstr dotted_name_qstr(vt_parse_node_t pn) {
    if (pn_is_id(pn)) {
        return pn_id(pn);
    }
    vt_parse_node_struct_t *pns = pns_of(pn);
    size_t n = pns_num(pns);
    // Starts with the n - 1 dots, then adds the names: `os.path` has 1 + 2 + 4 = 7 bytes. There is
    // no terminator, as the length is passed along with the buffer.
    size_t len = n - 1;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(pn_id(pns->nodes[i]));
    }
    char *buf = static_cast<char *>(m_malloc_without_collect(len));
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const byte *d = qstr_data(pn_id(pns->nodes[i]), &l);
        std::memcpy(p, d, l);
        p += l;
    }
    qstr q = qstr_from_strn(buf, len);
    m_free(buf);
    return q;
}

// Emits an absolute import (level 0) with None as the list of names. In that form the import
// yields the top package, so `import a.b` leaves a on the stack, and first is set to the name that
// fits it.
void import_helper(compiler_t *comp, vt_parse_node_t pn_dotted, qstr *first) {
    EMIT_ARG(load_const_small_int, 0);
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(import, dotted_name_qstr(pn_dotted), VT_EMIT_IMPORT_NAME);
    *first = pn_is_id(pn_dotted) ? pn_id(pn_dotted) : pn_id(pns_of(pn_dotted)->nodes[0]);
}

}  // namespace

void compile_import_name(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn = pns->nodes[0];
    vt_parse_node_t *items;
    size_t n = vt_parse_node_extract_list(&pn, VT_RULE_dotted_as_names, &items);
    for (size_t i = 0; i < n; ++i) {
        qstr first;
        if (pn_is_kind(items[i], VT_RULE_dotted_as_name)) {
            vt_parse_node_struct_t *pns_as = pns_of(items[i]);
            import_helper(comp, pns_as->nodes[0], &first);
            // `import a.b.c as m` also leaves just a on the stack. Loading attribute b and then c
            // from it reaches the module that m should name.
            if (pn_is_kind(pns_as->nodes[0], VT_RULE_dotted_name)) {
                vt_parse_node_struct_t *pns_dn = pns_of(pns_as->nodes[0]);
                for (size_t j = 1; j < pns_num(pns_dn); ++j) {
                    EMIT_ARG(attr, pn_id(pns_dn->nodes[j]), VT_EMIT_LOAD);
                }
            }
            compile_store_id(comp, pn_id(pns_as->nodes[1]));
        } else {
            import_helper(comp, items[i], &first);
            // Without an alias the top package is bound: `import a.b` stores into a, and b is
            // reached through it.
            compile_store_id(comp, first);
        }
    }
}

void compile_import_from(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn_from = pns->nodes[0];
    vt_parse_node_t pn_import = pns->nodes[1];
    vt_int_t level = 0;
    qstr module = VT_QSTR_;
    vt_parse_node_t pn_periods = VT_PARSE_NODE_NULL;
    vt_parse_node_t pn_name = VT_PARSE_NODE_NULL;
    // The first child has three shapes: dots with a name (`..a`), dots alone, or a name alone.
    // After these branches pn_periods and pn_name are each either filled or null.
    if (pn_is_kind(pn_from, VT_RULE_import_from_2b)) {
        pn_periods = pns_of(pn_from)->nodes[0];
        pn_name = pns_of(pn_from)->nodes[1];
    } else if (vt_parse_node_is_token(pn_from) || pn_is_kind(pn_from, VT_RULE_one_or_more_period_or_ellipsis)) {
        pn_periods = pn_from;
    } else {
        pn_name = pn_from;
    }
    if (!vt_parse_node_is_null(pn_periods)) {
        vt_parse_node_t *dots;
        size_t n = vt_parse_node_extract_list(&pn_periods, VT_RULE_one_or_more_period_or_ellipsis, &dots);
        for (size_t i = 0; i < n; ++i) {
            // Three dots in a row are read as one ELLIPSIS token, so the four dots in `from ....
            // import x` are two tokens and count 3 + 1 = 4.
            level += pn_is_tok(dots[i], VT_TOKEN_ELLIPSIS) ? 3 : 1;
        }
    }
    if (!vt_parse_node_is_null(pn_name)) {
        module = dotted_name_qstr(pn_name);
    }
    if (pn_is_tok(pn_import, VT_TOKEN_OP_STAR)) {
        // The names that a star import brings in are unknown at compile time, so only the module
        // scope accepts them.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT_ARG(load_const_small_int, level);
        EMIT_ARG(load_const_str, VT_QSTR__star_);
        EMIT_ARG(build, 1, VT_EMIT_BUILD_TUPLE);
        EMIT_ARG(import, module, VT_EMIT_IMPORT_NAME);
        // No pop_top follows here, unlike the named form below: the star import itself takes the
        // module off the stack.
        EMIT_ARG(import, VT_QSTR_NULL, VT_EMIT_IMPORT_STAR);
        return;
    }
    vt_parse_node_t *names;
    size_t n = vt_parse_node_extract_list(&pn_import, VT_RULE_import_as_names, &names);
    // The level goes below the tuple of names, the same order in which import_helper pushes 0 and
    // None.
    EMIT_ARG(load_const_small_int, level);
    for (size_t i = 0; i < n; ++i) {
        EMIT_ARG(load_const_str, pn_id(pns_of(names[i])->nodes[0]));
    }
    EMIT_ARG(build, n, VT_EMIT_BUILD_TUPLE);
    EMIT_ARG(import, module, VT_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        vt_parse_node_struct_t *pns_name = pns_of(names[i]);
        qstr name = pn_id(pns_name->nodes[0]);
        // Pushes the named attribute and keeps the module underneath, so one import serves all the
        // names. The pop_top after the loop removes the module.
        EMIT_ARG(import, name, VT_EMIT_IMPORT_FROM);
        // The lookup uses the original name, the store uses the alias if there is one: `from m
        // import a as b` fetches a and binds b.
        compile_store_id(comp, vt_parse_node_is_null(pns_name->nodes[1]) ? name : pn_id(pns_name->nodes[1]));
    }
    EMIT(pop_top);
}

void compile_global_nonlocal_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    // The statement only changes how names are bound and emits no code, so later passes have
    // nothing to do.
    if (comp->pass != VT_PASS_SCOPE) {
        return;
    }
    bool is_global = pns_kind(pns) == VT_RULE_global_stmt;
    scope_t *scope = comp->scope_cur;
    if (!is_global && scope->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    vt_parse_node_t pn = pns->nodes[0];
    vt_parse_node_t *names;
    size_t n = vt_parse_node_extract_list(&pn, VT_RULE_name_list, &names);
    for (size_t i = 0; i < n; ++i) {
        qstr q = pn_id(names[i]);
        bool added;
        // added is false when this scope already knows the name, either from earlier use or from
        // an earlier declaration. The kind it has then decides whether the declaration is still
        // allowed.
        id_info_t *id = scope_find_or_add_id(scope, q, ID_INFO_KIND_GLOBAL_EXPLICIT, &added);
        if (is_global) {
            // A name that was so far treated as global, declared or not, may still be declared
            // global. Any other kind means this scope has already bound it in a different way.
            if (!added && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT && id->kind != ID_INFO_KIND_GLOBAL_IMPLICIT &&
                id->kind != ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED) {
                compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("identifier redefined as global"));
                return;
            }
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
            // The module's own entry, if it has one, gets the same kind as the entry in this
            // scope.
            id_info_t *mod = scope_find_global(scope, q);
            if (mod != nullptr) {
                mod->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
            }
        } else {
            if (!added) {
                // A second nonlocal for the same name finds it FREE already and has nothing left
                // to do; another kind means the name was used differently before.
                if (id->kind != ID_INFO_KIND_FREE) {
                    compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("identifier redefined as nonlocal"));
                    return;
                }
                continue;
            }
            // The entry is set to implicit global as a starting value, and
            // scope_check_to_close_over changes it when an enclosing function binds the name. If
            // the kind is the same afterwards, no such function was found and the declaration is
            // an error.
            id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
            scope_check_to_close_over(scope, id);
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("no binding for nonlocal found"));
                return;
            }
        }
    }
}

// A true condition jumps past the raise, so the message is evaluated only when the assertion
// fails. Without a message the AssertionError class itself is raised.
void compile_assert_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    size_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // Loaded as a global rather than through the current scope, so a local variable with this name
    // is not picked up.
    EMIT_ARG(load_global, VT_QSTR_AssertionError, VT_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!vt_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, 0);
    }
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_end);
}

// ---- if / while / for ----

void compile_if_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    // Finished branches meet at l_end. Each branch makes its own l_fail, which leads a failed test
    // to the next branch or the else block.
    size_t l_end = comp_next_label(comp);
    vt_parse_node_t pn_elifs = pns->nodes[2];
    vt_parse_node_t *elifs;
    size_t n_elif = vt_parse_node_extract_list(&pn_elifs, VT_RULE_if_stmt_elif_list, &elifs);
    vt_parse_node_t pn_else = pns->nodes[3];
    // Branch 0 is the `if`, then the elifs.
    for (size_t i = 0; i <= n_elif; ++i) {
        vt_parse_node_t cond = i == 0 ? pns->nodes[0] : pns_of(elifs[i - 1])->nodes[0];
        vt_parse_node_t body = i == 0 ? pns->nodes[1] : pns_of(elifs[i - 1])->nodes[1];
        // `if 0:` emits neither a test nor a body, and the next branch takes its place.
        if (vt_parse_node_is_const_false(cond)) {
            continue;
        }
        bool always = vt_parse_node_is_const_true(cond);
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, cond, false, l_fail);
        compile_node(comp, body);
        // With a constant true condition the later elifs and the else block can't be reached, so
        // they are not compiled and l_end is placed here.
        if (always) {
            EMIT_ARG(label_assign, l_end);
            return;
        }
        // The last branch without an else runs straight into l_end, so a jump there would do
        // nothing.
        if (i < n_elif || !vt_parse_node_is_null(pn_else)) {
            EMIT_ARG(jump, l_end);
        }
        EMIT_ARG(label_assign, l_fail);
    }
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

namespace {

// The enclosing loop's jump targets, kept in a local variable of the handler while the inner loop
// is compiled. C++ call nesting thus mirrors loop nesting.
struct loop_save_t {
    size_t break_label;
    size_t continue_label;
    uint32_t level;
};

// Redirects break and continue to the given labels and returns the previous state. Callers hand
// that to loop_end before they compile an else block, because a break written there belongs to the
// enclosing loop.
loop_save_t loop_start(compiler_t *comp, size_t l_break, size_t l_continue) {
    loop_save_t s{comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = l_break;
    comp->continue_label = l_continue;
    // From here on, break and continue count the exception blocks opened after this point.
    comp->break_continue_except_level = comp->cur_except_level;
    return s;
}

void loop_end(compiler_t *comp, const loop_save_t &s) {
    comp->break_label = s.break_label;
    comp->continue_label = s.continue_label;
    comp->break_continue_except_level = s.level;
}

// Nodes for `*x`, `**x`, keywords and the like have meaning only within a call, so they can't be
// compiled as a value on their own.
bool is_plain_arg(vt_parse_node_t pn) {
    return !pn_is_kind(pn, VT_RULE_arglist_star) && !pn_is_kind(pn, VT_RULE_arglist_dbl_star) &&
           !pn_is_kind(pn, VT_RULE_argument);
}

// for t in range(start, stop, step) as a counting loop.
void compile_for_stmt_optimised_range(compiler_t *comp, vt_parse_node_t pn_var, vt_parse_node_t pn_start,
                                      vt_parse_node_t pn_end, vt_parse_node_t pn_step, vt_parse_node_t pn_body,
                                      vt_parse_node_t pn_else) {
    // While the body runs the stack holds the end value, unless it is constant, and above it the
    // counter. The test sits at the bottom and is entered first, so an empty range skips the body.
    // For range(2, 7, 3) the body sees 2 and 5, then 8 fails the test against 7.
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_top = comp_next_label(comp);
    size_t l_test = comp_next_label(comp);
    loop_save_t saved = loop_start(comp, l_break, l_continue);
    // A small-int end is cheap to push again for each test and takes no slot. Any other expression
    // must be evaluated just once, so its value is kept under the counter.
    bool end_is_const = vt_parse_node_is_small_int(pn_end);
    int n_slots = end_is_const ? 1 : 2;
    if (!end_is_const) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    EMIT_ARG(jump, l_test);
    EMIT_ARG(label_assign, l_top);
    // The loop variable receives a copy and the counter stays hidden below. Assigning to the
    // variable in the body, or deleting it, doesn't change the number of rounds.
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    // continue has to land before the step is added; landing at the test would repeat the same
    // counter value without end.
    EMIT_ARG(label_assign, l_continue);
    compile_node(comp, pn_step);
    EMIT_ARG(binary_op, VT_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, l_test);
    if (end_is_const) {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    } else {
        // Turns end, i into end, i, i, end. The comparison then reads i against end, as in the
        // constant case, and the original pair survives for the next round.
        EMIT(dup_top_two);
        EMIT(rot_two);
    }
    // The step was checked to be a non-zero small int by compile_for_stmt, or is its default 1, so
    // the direction is known now. range(5, 0, -2) runs while i > 0, giving 5, 3 and 1.
    bool negative = vt_parse_node_leaf_small_int(pn_step) < 0;
    EMIT_ARG(binary_op, negative ? VT_BINARY_OP_MORE : VT_BINARY_OP_LESS);
    EMIT_ARG(pop_jump_if, true, l_top);
    loop_end(comp, saved);
    if (!vt_parse_node_is_null(pn_else)) {
        size_t l_end = comp_next_label(comp);
        // The slots go before the else block, because a break or continue inside it leaves for an
        // outer loop that knows nothing about them.
        for (int i = 0; i < n_slots; ++i) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        EMIT_ARG(jump, l_end);
        // The recorded depth is now the one after the pops above, but a break arrives at l_break
        // with the slots still in place. This raises the count again so that the second set of
        // pops balances.
        EMIT_ARG(adjust_stack_size, n_slots);
        EMIT_ARG(label_assign, l_break);
        for (int i = 0; i < n_slots; ++i) {
            EMIT(pop_top);
        }
        EMIT_ARG(label_assign, l_end);
        return;
    }
    // Without an else block the normal end and a break reach this point with the same slots left,
    // so one set of pops serves both.
    EMIT_ARG(label_assign, l_break);
    for (int i = 0; i < n_slots; ++i) {
        EMIT(pop_top);
    }
}

}  // namespace

void compile_while_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    loop_save_t saved = loop_start(comp, l_break, l_continue);
    vt_parse_node_t cond = pns->nodes[0];
    // `while 0:` emits no loop; the else block below is still compiled.
    if (!vt_parse_node_is_const_false(cond)) {
        size_t l_top = comp_next_label(comp);
        // The condition is compiled once, after the body, and the first round jumps down to it.
        // `while 1:` needs no such jump, as its first test can't fail.
        if (!vt_parse_node_is_const_true(cond)) {
            EMIT_ARG(jump, l_continue);
        }
        EMIT_ARG(label_assign, l_top);
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(label_assign, l_continue);
        c_if_cond(comp, cond, true, l_top);
    }
    loop_end(comp, saved);
    compile_node(comp, pns->nodes[2]);
    // Placed after the else block, so a break skips it while a condition that turns false runs
    // through it.
    EMIT_ARG(label_assign, l_break);
}

void compile_for_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn_iter = pns->nodes[1];
    if (pn_is_kind(pn_iter, VT_RULE_atom_expr_normal)) {
        vt_parse_node_struct_t *pns_it = pns_of(pn_iter);
        // The call must be the only trailer: `range(9)[2:]` has a list of trailers instead and is
        // iterated in the general way.
        if (pn_is_id(pns_it->nodes[0]) && pn_id(pns_it->nodes[0]) == VT_QSTR_range &&
            pn_is_kind(pns_it->nodes[1], VT_RULE_trailer_paren)) {
            vt_parse_node_t pn_args = pns_of(pns_it->nodes[1])->nodes[0];
            vt_parse_node_t *args;
            size_t n = vt_parse_node_extract_list(&pn_args, VT_RULE_arglist, &args);
            bool ok = n >= 1 && n <= 3;
            for (size_t i = 0; ok && i < n; ++i) {
                ok = is_plain_arg(args[i]);
            }
            if (ok && n == 3) {
                // The sign of the step picks the comparison at compile time, so the step must be a
                // known constant. Zero is left to the real range call, which raises the proper
                // error.
                ok = vt_parse_node_is_small_int(args[2]) && vt_parse_node_leaf_small_int(args[2]) != 0;
            }
            if (ok) {
                // range(5) becomes start 0, end 5, step 1, and range(2, 5) becomes 2, 5, 1.
                vt_parse_node_t start = n == 1 ? vt_parse_node_make_small_int(0) : args[0];
                vt_parse_node_t end = n == 1 ? args[0] : args[1];
                vt_parse_node_t step = n == 3 ? args[2] : vt_parse_node_make_small_int(1);
                compile_for_stmt_optimised_range(comp, pns->nodes[0], start, end, step, pns->nodes[2],
                                                 pns->nodes[3]);
                return;
            }
        }
    }
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // break jumps to l_break, beyond the for_iter_end that closes a finished loop. The extra bit
    // travels with the label to unwind_jump and marks the jump as leaving a for loop. label_assign
    // below gets the plain number.
    loop_save_t saved = loop_start(comp, l_break | VT_EMIT_BREAK_FROM_FOR, l_continue);
    compile_node(comp, pn_iter);
    EMIT_ARG(get_iter, true);
    EMIT_ARG(label_assign, l_continue);
    // Pushes the next item for the store that follows, or goes to l_end when the iterator has run
    // out.
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, l_continue);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
    // Must come before the else block, where break and continue refer to the enclosing loop.
    loop_end(comp, saved);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_break);
}

// ---- try ----

namespace {

void compile_try_except(compiler_t *comp, vt_parse_node_t pn_body, size_t n_except, vt_parse_node_t *pn_excepts,
                        vt_parse_node_t pn_else) {
    // The code is laid out as body, handlers, re-raise, else block. A body that succeeds jumps to
    // l_else, which lies outside the except block, so the handlers here don't catch exceptions
    // raised by the else block.
    size_t l_handler = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    EMIT_ARG(setup_block, l_handler, VT_EMIT_SETUP_EXCEPT);
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    // The flag is false when leaving the protected body and true when leaving from inside a
    // handler, as further down.
    EMIT_ARG(pop_except_jump, l_else, false);
    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    for (size_t i = 0; i < n_except; ++i) {
        vt_parse_node_struct_t *pns_exc = pns_of(pn_excepts[i]);
        vt_parse_node_t pn_expr = pns_exc->nodes[0];
        qstr name = VT_QSTR_NULL;
        if (vt_parse_node_is_null(pn_expr)) {
            // A bare except matches everything, so a handler after it could never run.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, pn_excepts[i], VT_ERROR_TEXT("default 'except' must be last"));
                // Undoes the increase made before the body, so the level is balanced on this early
                // exit too.
                compile_decrease_except_level(comp);
                return;
            }
        } else if (pn_is_kind(pn_expr, VT_RULE_try_stmt_as_name)) {
            name = pn_id(pns_of(pn_expr)->nodes[1]);
            pn_expr = pns_of(pn_expr)->nodes[0];
        }
        size_t l_next = 0;
        bool has_expr = !vt_parse_node_is_null(pn_expr);
        if (has_expr) {
            l_next = comp_next_label(comp);
            // The match uses up a copy. The exception itself stays for the handler to drop or
            // bind, or for the next handler to test at l_next.
            EMIT(dup_top);
            compile_node(comp, pn_expr);
            EMIT_ARG(binary_op, VT_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, l_next);
        }
        if (name == VT_QSTR_NULL) {
            EMIT(pop_top);
            compile_node(comp, pns_exc->nodes[1]);
        } else {
            // The name is cleared when the handler ends, however it ends.
            compile_store_id(comp, name);
            size_t l_finally = comp_next_label(comp);
            // The handler body gets a finally block of its own, so an exception, return or jump
            // out of it still passes through the code that clears the name.
            EMIT_ARG(setup_block, l_finally, VT_EMIT_SETUP_FINALLY);
            compile_increase_except_level(comp);
            compile_node(comp, pns_exc->nodes[1]);
            // None tells end_finally that the body ended normally. An exception enters at
            // l_finally, after this line, with its own value on the stack instead.
            EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l_finally);
            // The name is bound to None first so that the delete finds it bound even if the
            // handler body has already deleted it.
            EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            EMIT(end_finally);
            compile_decrease_except_level(comp);
        }
        EMIT_ARG(pop_except_jump, l_end, true);
        // The next handler sees the exception again.
        EMIT_ARG(adjust_stack_size, 1);
        if (has_expr) {
            EMIT_ARG(label_assign, l_next);
        }
    }
    // Reached when no handler matched; the exception still on the stack is raised again.
    EMIT(end_finally);
    compile_decrease_except_level(comp);
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, l_else);
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

void compile_try_finally(compiler_t *comp, vt_parse_node_t pn_body, size_t n_except, vt_parse_node_t *pn_excepts,
                         vt_parse_node_t pn_else, vt_parse_node_t pn_finally) {
    // With except clauses present, the whole try/except is compiled inside the finally block's
    // range. The finally code thus also runs after an exception in a handler or in the else block.
    size_t l_finally = comp_next_label(comp);
    EMIT_ARG(setup_block, l_finally, VT_EMIT_SETUP_FINALLY);
    compile_increase_except_level(comp);
    if (n_except == 0) {
        // Room for the state of a return or jump that runs the finally block.
        EMIT_ARG(adjust_stack_size, 3);
        compile_node(comp, pn_body);
        EMIT_ARG(adjust_stack_size, -3);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally);
    compile_node(comp, pn_finally);
    // Acts on what lies under the finished block: None lets execution go on, an exception is
    // raised again, and a pending return or jump is resumed.
    EMIT(end_finally);
    compile_decrease_except_level(comp);
}

}  // namespace

void compile_try_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn_body = pns->nodes[0];
    vt_parse_node_t pn2 = pns->nodes[1];
    // The second child has three shapes: a finally alone, except clauses followed by an else or
    // finally, or except clauses alone.
    if (pn_is_kind(pn2, VT_RULE_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, nullptr, VT_PARSE_NODE_NULL, pns_of(pn2)->nodes[0]);
        return;
    }
    if (pn_is_kind(pn2, VT_RULE_try_stmt_except_and_more)) {
        vt_parse_node_struct_t *pns2 = pns_of(pn2);
        vt_parse_node_t pn_list = pns2->nodes[0];
        vt_parse_node_t *excepts;
        size_t n = vt_parse_node_extract_list(&pn_list, VT_RULE_try_stmt_except_list, &excepts);
        if (vt_parse_node_is_null(pns2->nodes[2])) {
            compile_try_except(comp, pn_body, n, excepts, pns2->nodes[1]);
        } else {
            // The finally node is unwrapped to its body here, whereas the else child is passed on
            // as it is and may be null.
            compile_try_finally(comp, pn_body, n, excepts, pns2->nodes[1], pns_of(pns2->nodes[2])->nodes[0]);
        }
        return;
    }
    vt_parse_node_t *excepts;
    size_t n = vt_parse_node_extract_list(&pn2, VT_RULE_try_stmt_except_list, &excepts);
    compile_try_except(comp, pn_body, n, excepts, VT_PARSE_NODE_NULL);
}

// ---- with ----

namespace {

// `with a, b:` is compiled as one with inside another. Each call handles the first item and
// recurses for the rest, so managers are entered from left to right and cleaned up from right to
// left.
void compile_with_stmt_helper(compiler_t *comp, size_t n, vt_parse_node_t *nodes, vt_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    size_t l_end = comp_next_label(comp);
    if (pn_is_kind(nodes[0], VT_RULE_with_item)) {
        vt_parse_node_struct_t *pns = pns_of(nodes[0]);
        compile_node(comp, pns->nodes[0]);
        // The manager is evaluated before the block opens, so an error in that expression does not
        // trigger cleanup. The store to the target comes after, so an error there does.
        EMIT_ARG(setup_block, l_end, VT_EMIT_SETUP_WITH);
        compile_increase_except_level(comp);
        c_assign(comp, pns->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        EMIT_ARG(setup_block, l_end, VT_EMIT_SETUP_WITH);
        compile_increase_except_level(comp);
        // Without a target, the value returned on entering the manager is dropped.
        EMIT(pop_top);
    }
    compile_with_stmt_helper(comp, n - 1, nodes + 1, body);
    EMIT_ARG(with_cleanup, l_end);
    EMIT(end_finally);
    compile_decrease_except_level(comp);
}

// Turns the awaitable on top of the stack into its result. Awaiting is a yield-from, and the None
// is the first value sent into the iterator.
void compile_await_result(compiler_t *comp) {
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(yield, VT_EMIT_YIELD_FROM);
}

// Replaces the object on top of the stack with the awaited result of calling the method on it
// without arguments.
void compile_await_method(compiler_t *comp, qstr method) {
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, 0);
    compile_await_result(comp);
}

// Calls __aexit__ of the manager on top (below it: whatever stays) with three Nones and awaits it.
void compile_aexit_none(compiler_t *comp) {
    EMIT_ARG(load_method, VT_QSTR___aexit__, false);
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_await_result(comp);
    // With no exception to swallow, the result of __aexit__ has no meaning here.
    EMIT(pop_top);
}

void compile_async_with_stmt_helper(compiler_t *comp, size_t n, vt_parse_node_t *nodes, vt_parse_node_t body) {
    // Recurses like compile_with_stmt_helper, but writes the cleanup out in bytecode, because
    // __aexit__ has to be awaited. The body can end normally, by an exception, or by a return or
    // jump; each has its own __aexit__ code and all meet at l_end.
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    size_t l_finally = comp_next_label(comp);
    size_t l_no_exc = comp_next_label(comp);
    size_t l_ret = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    vt_parse_node_t pn_target = VT_PARSE_NODE_NULL;
    if (pn_is_kind(nodes[0], VT_RULE_with_item)) {
        compile_node(comp, pns_of(nodes[0])->nodes[0]);
        pn_target = pns_of(nodes[0])->nodes[1];
    } else {
        compile_node(comp, nodes[0]);
    }
    // One copy is used up by __aenter__; the other stays under the body until __aexit__ is called
    // on it.
    EMIT(dup_top);
    compile_await_method(comp, VT_QSTR___aenter__);
    if (vt_parse_node_is_null(pn_target)) {
        EMIT(pop_top);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    // Stack: manager.
    EMIT_ARG(setup_block, l_finally, VT_EMIT_SETUP_FINALLY);
    compile_increase_except_level(comp);
    // Keeps room for the state of a return or jump that leaves the body, as compile_try_finally
    // does.
    EMIT_ARG(adjust_stack_size, 3);
    compile_async_with_stmt_helper(comp, n - 1, nodes + 1, body);
    // Gives back two of the three slots. The code that follows starts one deeper than the manager,
    // with the exception on top.
    EMIT_ARG(adjust_stack_size, -2);
    // Separates the three endings: l_no_exc for a normal end, l_ret for a return or jump, and
    // falling through for an exception. l_finally gets no label_assign in this function, so its
    // placement is left to this call.
    EMIT_ARG(async_with_setup_finally, l_no_exc, l_finally, l_ret);
    // An exception: manager, exc -> exc, __aexit__, manager, type, exc, None.
    EMIT(dup_top);
    EMIT(rot_three);
    EMIT(rot_two);
    EMIT_ARG(load_method, VT_QSTR___aexit__, false);
    EMIT(rot_three);
    EMIT(rot_three);
    // Builds the first two arguments from one exception: the copy becomes its class, and rot_two
    // puts the class before the instance. None fills the traceback position.
    EMIT(dup_top);
    EMIT_ARG(attr, VT_QSTR___class__, VT_EMIT_LOAD);
    EMIT(rot_two);
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_await_result(comp);
    // A false result leaves the exception on the stack, and end_finally raises it again.
    EMIT_ARG(pop_jump_if, false, l_end);
    EMIT(pop_top);  // a true result swallows the exception
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(jump, l_end);
    // A return or jump: manager, value, marker -> value, marker.
    EMIT_ARG(adjust_stack_size, 2);
    EMIT_ARG(label_assign, l_ret);
    // Two turns take manager, value, marker to marker, manager, value and then to value, marker,
    // manager, which puts the manager on top for the call.
    EMIT(rot_three);
    EMIT(rot_three);
    compile_aexit_none(comp);
    // Value and marker are two entries, but the other endings reach l_end with one. The recorded
    // depth is lowered to agree with them.
    EMIT_ARG(adjust_stack_size, -1);
    EMIT_ARG(jump, l_end);
    // No exception: None, manager -> None.
    EMIT_ARG(adjust_stack_size, 1);
    EMIT_ARG(label_assign, l_no_exc);
    // Uses up the manager and leaves the None below it, which lets end_finally go on normally.
    compile_aexit_none(comp);
    EMIT_ARG(label_assign, l_end);
    EMIT(end_finally);
    compile_decrease_except_level(comp);
}

void compile_async_for_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_handler = comp_next_label(comp);
    size_t l_reraise = comp_next_label(comp);
    size_t l_body = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    // The asynchronous iterator made here stays on the stack for the whole loop, and each round
    // calls __anext__ on a copy of it.
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, VT_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    loop_save_t saved = loop_start(comp, l_break, l_continue);
    EMIT_ARG(label_assign, l_continue);
    // The block covers only __anext__ and the store to the loop variable. It is closed before the
    // body starts, so a StopAsyncIteration raised by the body is not mistaken for the end of the
    // loop.
    EMIT_ARG(setup_block, l_handler, VT_EMIT_SETUP_EXCEPT);
    compile_increase_except_level(comp);
    EMIT(dup_top);
    compile_await_method(comp, VT_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    EMIT_ARG(pop_except_jump, l_body, false);
    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    // The test uses up a copy, so the original can still be raised again at l_reraise.
    EMIT(dup_top);
    EMIT_ARG(load_global, VT_QSTR_StopAsyncIteration, VT_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, VT_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_reraise);
    // The exception only signalled the end of the loop, so it is dropped and control goes on to
    // the else block.
    EMIT(pop_top);
    EMIT_ARG(pop_except_jump, l_else, true);
    // The jump to l_reraise arrives with the exception still on the stack, while the recorded
    // depth here is that after the pop.
    EMIT_ARG(adjust_stack_size, 1);
    EMIT_ARG(label_assign, l_reraise);
    EMIT(end_finally);
    compile_decrease_except_level(comp);
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, l_body);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, l_continue);
    loop_end(comp, saved);
    EMIT_ARG(label_assign, l_else);
    compile_node(comp, pns->nodes[3]);
    // A break skips the else block and a normal end runs through it. Both arrive with the iterator
    // still on the stack, and the pop removes it.
    EMIT_ARG(label_assign, l_break);
    EMIT(pop_top);
}

}  // namespace

void compile_with_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn = pns->nodes[0];
    vt_parse_node_t *items;
    size_t n = vt_parse_node_extract_list(&pn, VT_RULE_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

void compile_async_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn = pns->nodes[0];
    // Child 0 is the wrapped statement: a function, a for or a with. A function definition is
    // allowed in any scope, so it is handled before the check below.
    if (pn_is_kind(pn, VT_RULE_funcdef)) {
        qstr name = compile_funcdef_helper(comp, pns_of(pn), VT_EMIT_OPT_NONE, true);
        compile_store_id(comp, name);
        return;
    }
    // compile_funcdef_helper sets the generator flag on an async function as soon as its scope is
    // made, so the flag is there before the function's body is compiled. Awaiting needs a frame
    // that can be suspended, which module and class bodies don't have.
    if (!(comp->scope_cur->scope_flags & VT_SCOPE_FLAG_GENERATOR) ||
        !scope_kind_is_function_like(comp->scope_cur->kind)) {
        compile_syntax_error(comp, pn, VT_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (pn_is_kind(pn, VT_RULE_for_stmt)) {
        compile_async_for_stmt(comp, pns_of(pn));
    } else {
        // The wrapped node has the layout of a plain with statement: the items in child 0 and the
        // body in child 1.
        vt_parse_node_struct_t *pns_with = pns_of(pn);
        vt_parse_node_t pn_items = pns_with->nodes[0];
        vt_parse_node_t *items;
        size_t n = vt_parse_node_extract_list(&pn_items, VT_RULE_with_stmt_list, &items);
        compile_async_with_stmt_helper(comp, n, items, pns_with->nodes[1]);
    }
}
