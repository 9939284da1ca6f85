// Code generation for expressions: operators, displays, calls, comprehensions, lambdas.
#include "py/compile_priv.h"

#include "py/runtime.h"

// Evaluates the children left to right, each leaving one value, then folds the top n values into a
// tuple. Parenthesised tuples from compile_atom_paren come here too.
void compile_generic_tuple(compiler_t *comp, vt_parse_node_struct_t *pns) {
    size_t n = pns_num(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
    }
    EMIT_ARG(build, n, VT_EMIT_BUILD_TUPLE);
}

// ---- Conditions ----

void c_if_cond(compiler_t *comp, vt_parse_node_t pn, bool jump_if, size_t label) {
    // The emitted code jumps to label when the truth of pn equals jump_if and falls through
    // otherwise; neither way leaves a value on the stack. A constant condition needs no test: it
    // becomes an unconditional jump or no code at all.
    if (vt_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (vt_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (vt_parse_node_is_struct(pn)) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        size_t k = pns_kind(pns);
        size_t n = pns_num(pns);
        if (k == VT_RULE_or_test || k == VT_RULE_and_test) {
            // `or` jumping when true (and `and` jumping when false) is direct; the others skip ahead.
            bool direct = jump_if == (k == VT_RULE_or_test);
            // `a or b` with jump_if true is direct: each operand jumps to label as soon as it is
            // true, and falling past the last one means the whole is false.
            if (direct) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // In the other case an early operand can only settle the result as "do not jump".
                // For `a or b` with jump_if false, a true `a` goes to l_skip, just past the test
                // of `b`; only `b` being false reaches label.
                size_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                EMIT_ARG(label_assign, l_skip);
            }
            return;
        }
        if (k == VT_RULE_not_test_2) {
            // A `not` emits nothing of its own: it flips the sense of the jump, so `not not x`
            // tests x just once.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Any other expression is computed as a value, and its truth is consumed by the jump.
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---- Names bound in expressions ----

namespace {

// Emits `name := value` as an expression: the value is stored in the name and also left on the
// stack. Reached both from a named expression node and from a call argument such as `f(x := 1)`.
// Only a plain name can be the target.
void compile_namedexpr_helper(compiler_t *comp, vt_parse_node_t pn_target, vt_parse_node_t pn_value) {
    if (!pn_is_id(pn_target)) {
        compile_syntax_error(comp, pn_target, VT_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr q = pn_id(pn_target);
    // The binding is decided once, in the scope pass; later passes find the recorded ids and only
    // emit code.
    if (comp->pass == VT_PASS_SCOPE && scope_kind_is_comprehension(comp->scope_cur->kind)) {
        // The name belongs to the scope around the comprehension.
        scope_t *cur = comp->scope_cur;
        scope_t *outer = cur->parent;
        // Comprehensions may be nested: in `[[y := x for x in a] for a in b]` inside a function,
        // the walk passes both list scopes and stops at the function, which owns y.
        while (scope_kind_is_comprehension(outer->kind)) {
            outer = outer->parent;
        }
        id_info_t *outer_id = scope_find(outer, q);
        if (outer->kind == SCOPE_MODULE || outer->kind == SCOPE_CLASS ||
            (outer_id != nullptr && outer_id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT)) {
            if (outer->kind == SCOPE_MODULE) {
                // compile_get_id_for_modification takes no scope argument, so scope_cur is
                // switched to the outer scope for the call. It must be put back before the value
                // is compiled, or the value's names would land in the wrong scope.
                comp->scope_cur = outer;
                compile_get_id_for_modification(comp, q);
                comp->scope_cur = cur;
            }
            // Inside the comprehension the name is forced to an explicit global, even when an
            // entry of another kind already exists, so that the store does not create a local
            // there.
            scope_find_or_add_id(cur, q, ID_INFO_KIND_GLOBAL_EXPLICIT)->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        } else {
            // The owner is a function or lambda: the name is first registered there as an assigned
            // one, so that the close-over check below has an outer binding to find.
            comp->scope_cur = outer;
            compile_get_id_for_modification(comp, q);
            comp->scope_cur = cur;
            bool added;
            id_info_t *id = scope_find_or_add_id(cur, q, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
            // Only an id still at the default kind is linked to the outer variable; one that was
            // already given another kind in this comprehension is left alone.
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(cur, id);
            }
        }
    }
    compile_node(comp, pn_value);
    // The store consumes one copy and the other is the result: for `(y := 5)` the stack goes 5,
    // then 5 5, then 5 again after the store.
    EMIT(dup_top);
    compile_store_id(comp, q);
}

// Used for both `yield` and `await`. Module, class and comprehension scopes are refused, even when
// the comprehension itself stands inside a function.
bool scope_allows_yield(const scope_t *scope) {
    return scope->kind == SCOPE_FUNCTION || scope->kind == SCOPE_LAMBDA;
}

}  // namespace

void compile_namedexpr(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// For `a if c else b`, nodes[0] is a, and the node in nodes[1] holds c and then b. The condition
// is therefore compiled first although it comes second in the source, and only one branch is run.
void compile_test_if_expr(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_struct_t *pns_else = pns_of(pns->nodes[1]);
    size_t l_fail = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(adjust_stack_size, -1);  // only one of the two values is pushed
    EMIT_ARG(label_assign, l_fail);
    compile_node(comp, pns_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

// The tree carries the scope from pass to pass: the scope pass creates it and writes it into
// nodes[2], and the later passes read it back. Creating a new scope in each pass would lose the
// ids already collected.
void compile_lambdef(compiler_t *comp, vt_parse_node_struct_t *pns) {
    scope_t *scope;
    if (comp->pass == VT_PASS_SCOPE) {
        scope = scope_new_and_link(comp, SCOPE_LAMBDA, VT_OBJ_FROM_PTR(pns), comp->scope_cur->emit_options);
        pns->nodes[2] = VT_OBJ_FROM_PTR(scope);
    } else {
        scope = VT_OBJ_TO_PTR<scope_t>(pns->nodes[2]);
    }
    compile_funcdef_lambdef(comp, scope, pns->nodes[0], VT_RULE_varargslist);
}

// ---- Operators ----

namespace {

// One operand (not the last) of an `or` chain (jump_on true) or an `and` chain (jump_on
// false): when its value decides the chain it stays on the stack and jumps to l_end;
// otherwise nothing stays and the code falls through to the next operand. A nested
// chain of the other kind is tested by plain jumps, so that no value's truth is taken
// twice (`x and False or False` asks x once).
void compile_chain_operand(compiler_t *comp, vt_parse_node_t pn, bool jump_on, size_t l_end) {
    if (vt_parse_node_is_struct(pn)) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        size_t k = pns_kind(pns);
        if (k == VT_RULE_or_test || k == VT_RULE_and_test) {
            size_t n = pns_num(pns);
            // In `a or (b or c)` the inner operands share l_end with the outer chain, so a true b
            // leaves the whole expression in a single jump.
            if ((k == VT_RULE_or_test) == jump_on) {
                for (size_t i = 0; i < n; ++i) {  // the same kind: its operands join the chain
                    compile_chain_operand(comp, pns->nodes[i], jump_on, l_end);
                }
            } else {
                // In `(x and y) or z`, with jump_on true, a false x jumps to l_next and leaves
                // nothing; a true y stays on the stack and jumps to l_end; a false y is dropped
                // and falls into l_next. Both ways into l_next thus have the same stack depth, and
                // z follows.
                size_t l_next = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], !jump_on, l_next);
                }
                compile_chain_operand(comp, pns->nodes[n - 1], jump_on, l_end);
                EMIT_ARG(label_assign, l_next);
            }
            return;
        }
    }
    // The value is kept when the jump is taken and popped when it is not, which is the contract
    // every operand of the chain relies on.
    compile_node(comp, pn);
    EMIT_ARG(jump_if_or_pop, jump_on, l_end);
}

}  // namespace

// The result is the value of the deciding operand, not a bool. All operands but the last are
// tested; the last needs no test because its value is the result whatever its truth is. Every path
// arrives at l_end with exactly one value.
void compile_or_and_test(compiler_t *comp, vt_parse_node_struct_t *pns) {
    bool is_or = pns_kind(pns) == VT_RULE_or_test;
    size_t l_end = comp_next_label(comp);
    size_t n = pns_num(pns);
    for (size_t i = 0; i + 1 < n; ++i) {
        compile_chain_operand(comp, pns->nodes[i], is_or, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    EMIT_ARG(label_assign, l_end);
}

// Used where the result of `not` is needed as a value; as a condition, c_if_cond handles it by
// flipping the jump instead.
void compile_not_test_2(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(unary_op, VT_UNARY_OP_NOT);
}

namespace {

// Expects both operands on the stack, right one on top, and replaces them with the result.
void compile_comparison_op(compiler_t *comp, vt_parse_node_t pn_op) {
    if (vt_parse_node_is_token(pn_op)) {
        vt_uint_t tok = vt_parse_node_leaf_arg(pn_op);
        if (tok == VT_TOKEN_KW_IN) {
            EMIT_ARG(binary_op, VT_BINARY_OP_IN);
        } else {
            // The operator is found by its distance from `<`, so the comparison tokens and the
            // binary operators starting at VT_BINARY_OP_LESS must stay in the same order.
            // Reordering either enumeration would silently select other operators.
            EMIT_ARG(binary_op, static_cast<vt_binary_op_t>(VT_BINARY_OP_LESS + (tok - VT_TOKEN_OP_LESS)));
        }
        return;
    }
    vt_parse_node_struct_t *pns = pns_of(pn_op);
    // There is no separate operator for `not in` or `is not`: each is the positive test followed
    // by a logical not.
    if (pns_kind(pns) == VT_RULE_comp_op_not_in) {
        EMIT_ARG(binary_op, VT_BINARY_OP_IN);
        EMIT_ARG(unary_op, VT_UNARY_OP_NOT);
    } else {  // comp_op_is, with an optional `not`
        EMIT_ARG(binary_op, VT_BINARY_OP_IS);
        if (!vt_parse_node_is_null(pns->nodes[0])) {
            EMIT_ARG(unary_op, VT_UNARY_OP_NOT);
        }
    }
}

}  // namespace

// The children alternate operand, operator, operand: `a < b` has 3 and `a < b < c` has 5. A chain
// stops at the first false comparison, and a middle operand is evaluated only once though it takes
// part in two comparisons.
void compile_comparison(compiler_t *comp, vt_parse_node_struct_t *pns) {
    size_t n = pns_num(pns);
    compile_node(comp, pns->nodes[0]);
    bool chained = n > 3;
    size_t l_fail = chained ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool last = i + 2 >= n;
        // For `a < b < c` the stack goes a b, then a b b, then b a b. The comparison takes the top
        // two and leaves b and the result: a false result jumps with both still there, a true one
        // is popped and leaves b as the left operand of the next comparison.
        if (!last) {
            EMIT(dup_top);
            EMIT(rot_three);
        }
        compile_comparison_op(comp, pns->nodes[i]);
        if (!last) {
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (chained) {
        size_t l_end = comp_next_label(comp);
        EMIT_ARG(jump, l_end);
        EMIT_ARG(adjust_stack_size, 1);  // the failed path also holds the middle operand
        EMIT_ARG(label_assign, l_fail);
        // A failed link arrives with the middle operand under the false result. Swapping and
        // popping leaves only the result, so that both paths meet at l_end with one value.
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

// A starred expression has no value of its own, so compiling one as an ordinary expression is an
// error. Starred call arguments have their own node kind, handled in compile_trailer_paren_helper.
void compile_star_expr(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("*x must be assignment target"));
}

// One node holds a whole run of the same operator, and its kind tells which. Applying the operator
// after each further operand makes it left-associative: `a | b | c` becomes a, b, or, c, or.
void compile_binary_op(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_binary_op_t op = pns_kind(pns) == VT_RULE_expr       ? VT_BINARY_OP_OR
                        : pns_kind(pns) == VT_RULE_xor_expr ? VT_BINARY_OP_XOR
                                                            : VT_BINARY_OP_AND;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < pns_num(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

// Operands sit at even indexes and operator tokens at odd ones, so one node can mix operators: `a
// - b + c` becomes a, b, subtract, c, add.
void compile_term(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < pns_num(pns); i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        vt_uint_t tok = vt_parse_node_leaf_arg(pns->nodes[i]);
        // As with comparisons, the operator is derived from the token's distance from `<<`, so the
        // two enumerations must keep matching orders from there on.
        EMIT_ARG(binary_op, static_cast<vt_binary_op_t>(VT_BINARY_OP_LSHIFT + (tok - VT_TOKEN_OP_DBL_LESS)));
    }
}

// The operator token comes first in the node and the operand second. Any token other than plus and
// minus is taken as inversion.
void compile_factor_2(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    vt_uint_t tok = vt_parse_node_leaf_arg(pns->nodes[0]);
    EMIT_ARG(unary_op, tok == VT_TOKEN_OP_PLUS    ? VT_UNARY_OP_POSITIVE
                       : tok == VT_TOKEN_OP_MINUS ? VT_UNARY_OP_NEGATIVE
                                                  : VT_UNARY_OP_INVERT);
}

// Only two children are read, the base and the exponent, and the base is evaluated first.
void compile_power(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(binary_op, VT_BINARY_OP_POWER);
}

// ---- Atoms and trailers ----

void compile_atom_expr_await(compiler_t *comp, vt_parse_node_struct_t *pns) {
    if (!scope_allows_yield(comp->scope_cur)) {
        compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("'await' outside function"));
        return;
    }
    vt_parse_node_t pn_trailers = pns->nodes[1];
    vt_parse_node_t *trailers;
    // pn_trailers is a local copy that has to live as long as trailers, since the returned list
    // may point at it when there is a single trailer.
    size_t n = vt_parse_node_extract_list(&pn_trailers, VT_RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trailers);
    // `await x` becomes x.__await__() followed by a delegation to the iterator that it returns.
    // The None pushed before the yield is the first value sent into that iterator.
    EMIT_ARG(load_method, VT_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
    EMIT_ARG(yield, VT_EMIT_YIELD_FROM);
}

namespace {

// The items of a dict display {k: v, ...}, or false when pn is not one.
bool dict_display_items(vt_parse_node_t pn, size_t *n, vt_parse_node_t **items, vt_parse_node_t *first_item) {
    if (!pn_is_kind(pn, VT_RULE_atom_brace)) {
        return false;
    }
    vt_parse_node_t inner = pns_of(pn)->nodes[0];
    if (vt_parse_node_is_null(inner)) {
        *n = 0;
        return true;
    }
    // The list is a single element, so items points at the caller's first_item; that variable has
    // to outlive any use of items.
    if (pn_is_kind(inner, VT_RULE_dictorsetmaker_item)) {
        *first_item = inner;
        *items = first_item;
        *n = 1;
        return true;
    }
    return false;  // longer displays go through the general path
}

}  // namespace

void compile_atom_expr_trailers(compiler_t *comp, vt_parse_node_t pn_atom, size_t n_trailers,
                                vt_parse_node_t *trailers) {
    // i counts the trailers already consumed by a special form below; the loop at the end compiles
    // the rest. The special forms are recognised by the spelling of the name alone, without
    // looking at what it is bound to.
    size_t i = 0;
    // Only a direct function scope qualifies: in a lambda or a comprehension, `super()` is
    // compiled as an ordinary call without arguments.
    if (pn_is_id(pn_atom) && pn_id(pn_atom) == VT_QSTR_super && n_trailers >= 1 &&
        pn_is_kind(trailers[0], VT_RULE_trailer_paren) && vt_parse_node_is_null(pns_of(trailers[0])->nodes[0]) &&
        comp->scope_cur->kind == SCOPE_FUNCTION) {
        // super() with no arguments: super, the class cell and the first parameter.
        const id_info_t *self = nullptr;
        // The first entry flagged as a parameter is taken as self, whatever it is called, so the
        // order of the parameters in id_info matters here.
        for (size_t j = 0; j < comp->scope_cur->id_info_len; ++j) {
            if (comp->scope_cur->id_info[j].flags & ID_FLAG_IS_PARAM) {
                self = &comp->scope_cur->id_info[j];
                break;
            }
        }
        if (self == nullptr) {
            compile_syntax_error(comp, trailers[0], VT_ERROR_TEXT("super() can't find self"));
            return;
        }
        // The name is copied out so that the loads below do not depend on a pointer into id_info.
        qstr self_name = self->qst;
        compile_load_id(comp, VT_QSTR_super);
        compile_load_id(comp, VT_QSTR___class__);
        compile_load_id(comp, self_name);
        // `super().m(...)` is compiled as one method lookup over the three loaded values, with the
        // super flag set, in place of a call to super followed by an attribute load. It consumes
        // three trailers: the empty parentheses, the name and the arguments.
        if (n_trailers >= 3 && pn_is_kind(trailers[1], VT_RULE_trailer_period) &&
            pn_is_kind(trailers[2], VT_RULE_trailer_paren)) {
            EMIT_ARG(load_method, pn_id(pns_of(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, pns_of(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            // Any other use, such as `super().x` or a bare `super()`, makes the call
            // super(__class__, self); only the parentheses are consumed.
            EMIT_ARG(call_function, 2, 0, 0);
            i = 1;
        }
    } else if (pn_is_id(pn_atom) && pn_id(pn_atom) == VT_QSTR_OrderedDict && n_trailers >= 1 &&
               pn_is_kind(trailers[0], VT_RULE_trailer_paren)) {
        vt_parse_node_t arg = pns_of(trailers[0])->nodes[0];
        size_t n_items = 0;
        vt_parse_node_t *items = nullptr;
        vt_parse_node_t one = VT_PARSE_NODE_NULL;
        bool is_display = dict_display_items(arg, &n_items, &items, &one);
        // A display of several items qualifies when its first item is a pair and a list follows. A
        // dict comprehension has a comp_for in that place instead, and takes the ordinary call
        // path.
        if (!is_display && pn_is_kind(arg, VT_RULE_atom_brace)) {
            vt_parse_node_t inner = pns_of(arg)->nodes[0];
            if (pn_is_kind(inner, VT_RULE_dictorsetmaker) &&
                pn_is_kind(pns_of(inner)->nodes[1], VT_RULE_dictorsetmaker_list) &&
                pn_is_kind(pns_of(inner)->nodes[0], VT_RULE_dictorsetmaker_item)) {
                is_display = true;
            }
        }
        // Needed in both cases. Without a display, i stays 0 and the loop below compiles the
        // parentheses as a normal call.
        compile_load_id(comp, VT_QSTR_OrderedDict);
        if (is_display) {
            // Keep the order of the literal: store the items into the new dict one by one.
            EMIT_ARG(call_function, 0, 0, 0);
            vt_parse_node_t inner = pns_of(arg)->nodes[0];
            vt_parse_node_t *rest = nullptr;
            size_t n_rest = 0;
            vt_parse_node_t first = VT_PARSE_NODE_NULL;
            vt_parse_node_t pn_list = VT_PARSE_NODE_NULL;  // outlives `rest`
            if (pn_is_kind(inner, VT_RULE_dictorsetmaker)) {
                first = pns_of(inner)->nodes[0];
                pn_list = pns_of(pns_of(inner)->nodes[1])->nodes[0];
                n_rest = vt_parse_node_extract_list(&pn_list, VT_RULE_dictorsetmaker_list2, &rest);
            } else if (!vt_parse_node_is_null(inner)) {
                first = inner;
            }
            // first is null for `OrderedDict({})`, so the single round is skipped and the new dict
            // stays empty.
            for (size_t j = 0; j < 1 + n_rest; ++j) {
                vt_parse_node_t item = j == 0 ? first : rest[j - 1];
                if (vt_parse_node_is_null(item)) {
                    continue;
                }
                if (!pn_is_kind(item, VT_RULE_dictorsetmaker_item)) {
                    compile_syntax_error(comp, item, VT_ERROR_TEXT("expecting key:value for dict"));
                    return;
                }
                // The value goes below the key, the order store_map takes them in; the dict stays
                // underneath for the next item.
                compile_node(comp, pns_of(item)->nodes[1]);
                compile_node(comp, pns_of(item)->nodes[0]);
                EMIT(store_map);
            }
            i = 1;
        }
    } else {
        compile_node(comp, pn_atom);
    }
    // A name directly followed by parentheses is fused into a method load and a method call. In
    // `a.b.c(1)`, `.b` is a plain attribute load, and `.c` with `(1)` is taken as a pair, so i
    // goes 0, 1, 3.
    while (i < n_trailers) {
        vt_parse_node_t t = trailers[i];
        if (pn_is_kind(t, VT_RULE_trailer_period) && i + 1 < n_trailers &&
            pn_is_kind(trailers[i + 1], VT_RULE_trailer_paren)) {
            EMIT_ARG(load_method, pn_id(pns_of(t)->nodes[0]), false);
            compile_trailer_paren_helper(comp, pns_of(trailers[i + 1])->nodes[0], true, 0);
            i += 2;
        } else {
            compile_node(comp, t);
            i += 1;
        }
    }
}

// Splits the node into its atom and its list of trailers; the shared helper does the rest, as it
// does for `await`.
void compile_atom_expr_normal(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t pn_trailers = pns->nodes[1];
    vt_parse_node_t *trailers;
    size_t n = vt_parse_node_extract_list(&pn_trailers, VT_RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trailers);
}

void compile_trailer_paren_helper(compiler_t *comp, vt_parse_node_t pn_arglist, bool is_method_call, size_t n_extra) {
    // The callee, or what load_method pushed for a method call, must already be on the stack.
    // n_extra is the number of positional arguments counted before those in the list, so they also
    // shift the bit positions in the star mask.
    vt_parse_node_t *args;
    size_t n = vt_parse_node_extract_list(&pn_arglist, VT_RULE_arglist, &args);
    // Check the order first; then positional (and starred) arguments go on the stack
    // before the keyword pairs, as the call expects them.
    bool seen_dbl_star = false;
    bool seen_keyword = false;
    bool var_kw = false;
    size_t n_positional = n_extra;
    size_t n_keyword_args = 0;
    vt_uint_t star_mask = 0;
    for (size_t i = 0; i < n; ++i) {
        vt_parse_node_t arg = args[i];
        if (pn_is_kind(arg, VT_RULE_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, arg, VT_ERROR_TEXT("* arg after **"));
                return;
            }
            // The mask has one bit per positional slot and is loaded as a small int, so a starred
            // argument is accepted only in slots 0 to 29.
            if (n_positional >= 30) {
                compile_syntax_error(comp, arg, VT_ERROR_TEXT("too many args"));
                return;
            }
            // The bit marks which slot has to be unpacked: for `f(a, *b, c, *d)` the slots 1 and 3
            // are starred, giving a mask of 2 + 8 = 10.
            star_mask |= static_cast<vt_uint_t>(1) << n_positional;
            ++n_positional;
            var_kw = true;
        } else if (pn_is_kind(arg, VT_RULE_arglist_dbl_star)) {
            seen_dbl_star = true;
            var_kw = true;
            // A `**` argument takes up one keyword pair, as the second round pushes a key and a
            // value for it.
            ++n_keyword_args;
        } else if (pn_is_kind(arg, VT_RULE_argument) && !pn_is_kind(pns_of(arg)->nodes[1], VT_RULE_comp_for) &&
                   !pn_is_kind(pns_of(arg)->nodes[1], VT_RULE_argument_3)) {
            if (!pn_is_id(pns_of(arg)->nodes[0])) {
                compile_syntax_error(comp, arg, VT_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            seen_keyword = true;
            ++n_keyword_args;
        } else {
            // A generator expression or a named expression also has the argument kind, but it
            // counts as positional and obeys the same order rules as a plain value.
            if (seen_dbl_star) {
                compile_syntax_error(comp, arg, VT_ERROR_TEXT("positional arg after **"));
                return;
            }
            if (seen_keyword) {
                compile_syntax_error(comp, arg, VT_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            ++n_positional;
        }
    }
    if (n_positional > VT_BC_MAX_CALL_ARGS || n_keyword_args > VT_BC_MAX_CALL_ARGS) {
        compile_syntax_error(comp, args[0], VT_ERROR_TEXT("too many args"));  // a byte each in the call
        return;
    }
    size_t n_keyword = 0;
    // Round 0 emits the positional and starred arguments, round 1 the keyword and `**` ones. A
    // star may follow a keyword in the source: `f(k=1, *a)` pushes a first and then the pair k, 1.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < n; ++i) {
            vt_parse_node_t arg = args[i];
            bool is_star = pn_is_kind(arg, VT_RULE_arglist_star);
            bool is_dbl_star = pn_is_kind(arg, VT_RULE_arglist_dbl_star);
            bool is_keyword = pn_is_kind(arg, VT_RULE_argument) &&
                              !pn_is_kind(pns_of(arg)->nodes[1], VT_RULE_comp_for) &&
                              !pn_is_kind(pns_of(arg)->nodes[1], VT_RULE_argument_3);
            bool positional = !is_dbl_star && !is_keyword;
            if (positional != (round == 0)) {
                continue;
            }
            if (is_star || is_dbl_star) {
                if (is_dbl_star) {
                    // A null in the place of the key distinguishes a mapping to unpack from a
                    // named argument.
                    EMIT(load_null);
                    ++n_keyword;
                }
                compile_node(comp, pns_of(arg)->nodes[0]);
            } else if (is_keyword) {
                EMIT_ARG(load_const_str, pn_id(pns_of(arg)->nodes[0]));
                compile_node(comp, pns_of(arg)->nodes[1]);
                ++n_keyword;
            } else if (pn_is_kind(arg, VT_RULE_argument)) {
                vt_parse_node_struct_t *pns_arg = pns_of(arg);
                if (pn_is_kind(pns_arg->nodes[1], VT_RULE_comp_for)) {
                    compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
                } else {
                    compile_namedexpr_helper(comp, pns_arg->nodes[0], pns_of(pns_arg->nodes[1])->nodes[0]);
                }
            } else {
                compile_node(comp, arg);
            }
        }
    }
    // The mask is pushed last, on top of all arguments, and also when it is 0, as for `f(**d)`:
    // the flag passed to the call announces the mask, so the two must always go together.
    if (var_kw) {
        EMIT_ARG(load_const_small_int, static_cast<vt_int_t>(star_mask));
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, var_kw ? 1 : 0);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, var_kw ? 1 : 0);
    }
}

void compile_trailer_paren(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

// The object is already on the stack; the index or slice goes on top of it, and the load replaces
// both with the item.
void compile_trailer_bracket(compiler_t *comp, vt_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(subscr, VT_EMIT_LOAD);
}

void compile_trailer_period(compiler_t *comp, vt_parse_node_struct_t *pns) {
    EMIT_ARG(attr, pn_id(pns->nodes[0]), VT_EMIT_LOAD);
}

namespace {

// After the lower bound: the rest of a slice from a subscript_3 node.
void compile_slice_rest(compiler_t *comp, vt_parse_node_struct_t *pns_3) {
    // The lower bound, or None in its place, is already on the stack. A missing upper bound is
    // filled with None, while a missing step is left out and the slice is built from two values.
    vt_parse_node_t pn = pns_3->nodes[0];
    if (vt_parse_node_is_null(pn)) {
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);  // x[a:]
        EMIT_ARG(build, 2, VT_EMIT_BUILD_SLICE);
    } else if (pn_is_kind(pn, VT_RULE_subscript_3c)) {
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);  // x[a::c]
        vt_parse_node_t step = pns_of(pn)->nodes[0];
        // `x[a::]` has the second colon but no step, so it gives the same slice as `x[a:]`.
        if (vt_parse_node_is_null(step)) {
            EMIT_ARG(build, 2, VT_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            EMIT_ARG(build, 3, VT_EMIT_BUILD_SLICE);
        }
    } else if (pn_is_kind(pn, VT_RULE_subscript_3d)) {
        // An upper bound with a second colon: `x[a:b:c]` builds from three values, `x[a:b:]` from
        // two.
        vt_parse_node_struct_t *pns_d = pns_of(pn);
        compile_node(comp, pns_d->nodes[0]);
        vt_parse_node_t step = pns_of(pns_d->nodes[1])->nodes[0];  // sliceop
        if (vt_parse_node_is_null(step)) {
            EMIT_ARG(build, 2, VT_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            EMIT_ARG(build, 3, VT_EMIT_BUILD_SLICE);
        }
    } else {
        compile_node(comp, pn);  // x[a:b]
        EMIT_ARG(build, 2, VT_EMIT_BUILD_SLICE);
    }
}

}  // namespace

// A subscript_2 node starts with an expression, the lower bound. The other form starts with the
// colon, so None stands in for the bound: `x[:b]` pushes None and b, then builds from two.
void compile_subscript(compiler_t *comp, vt_parse_node_struct_t *pns) {
    if (pns_kind(pns) == VT_RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        compile_slice_rest(comp, pns_of(pns->nodes[1]));
    } else {
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        compile_slice_rest(comp, pns);
    }
}

// ---- Displays and comprehensions ----

void compile_comprehension(compiler_t *comp, vt_parse_node_struct_t *pns, scope_kind_t kind) {
    // A comprehension is compiled as a function of one argument that is called on the spot with
    // the outermost iterable. Its scope is created in the scope pass and kept in nodes[3] of the
    // comp_for node, where later passes find it again.
    vt_parse_node_struct_t *pns_comp_for = pns_of(pns->nodes[1]);
    scope_t *scope;
    if (comp->pass == VT_PASS_SCOPE) {
        scope = scope_new_and_link(comp, kind, VT_OBJ_FROM_PTR(pns), comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = VT_OBJ_FROM_PTR(scope);
    } else {
        scope = VT_OBJ_TO_PTR<scope_t>(pns_comp_for->nodes[3]);
    }
    // Pushes the function, with no default arguments. It has to come before the iterable, because
    // the call expects the callee below its argument.
    close_over_variables_etc(comp, scope, 0, 0);
    compile_node(comp, pns_comp_for->nodes[1]);  // the outermost iterable, in this scope
    // A generator expression runs its body later, so its iterator is taken here at once: `(x for x
    // in 5)` fails where it is written and not at the first item.
    if (kind == SCOPE_GEN_EXPR) {
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, 0);
}

// Emits the loop for one `for` clause, with its iterator already on the stack, and calls itself
// for a further `for`. pn_inner_expr is passed down unchanged, as only the innermost loop
// evaluates it; for_depth is the number of loops around this one.
void compile_scope_comp_iter(compiler_t *comp, vt_parse_node_struct_t *pns_comp_for, vt_parse_node_t pn_inner_expr,
                             size_t for_depth) {
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    vt_parse_node_t pn_iter = pns_comp_for->nodes[2];
    bool nested = false;
    // Follows the chain of clauses after the `for`. Conditions are handled in place, while a
    // further `for` ends the walk, since the recursive call takes over all clauses after it.
    while (!vt_parse_node_is_null(pn_iter) && !comp_has_error(comp)) {
        if (pn_is_kind(pn_iter, VT_RULE_comp_if)) {
            vt_parse_node_struct_t *pns_if = pns_of(pn_iter);
            // A false condition goes back to the top of this loop for its next item; several
            // conditions in a row thus act like `and`.
            c_if_cond(comp, pns_if->nodes[0], false, l_top);
            pn_iter = pns_if->nodes[1];
            continue;
        }
        vt_parse_node_struct_t *pns_for = pns_of(pn_iter);  // comp_for
        compile_node(comp, pns_for->nodes[1]);
        EMIT_ARG(get_iter, true);
        compile_scope_comp_iter(comp, pns_for, pn_inner_expr, for_depth + 1);
        nested = true;
        break;
    }
    if (!nested) {
        scope_kind_t kind = comp->scope_cur->kind;
        if (kind == SCOPE_GEN_EXPR) {
            compile_node(comp, pn_inner_expr);
            EMIT_ARG(yield, VT_EMIT_YIELD_VALUE);
            // The yield leaves the value sent in by the caller, which has no use here; leaving it
            // would make the stack grow with each item.
            EMIT(pop_top);
        } else if (kind == SCOPE_DICT_COMP) {
            // The value is pushed first and the key ends up on top. That is one entry more than
            // for a list or set, hence the offset of 6 where they use 5.
            vt_parse_node_struct_t *pns_item = pns_of(pn_inner_expr);
            compile_node(comp, pns_item->nodes[1]);
            compile_node(comp, pns_item->nodes[0]);
            // Key and value lie above the iterator slots.
            EMIT_ARG(store_comp, kind, 4 * for_depth + 6);
        } else {
            compile_node(comp, pn_inner_expr);
            // The offset tells how far below the new item the collection lies. Each loop further
            // in adds 4 iterator slots between them: 5 in the first loop, 9 in the second. It must
            // change together with the iterator's size on the stack.
            EMIT_ARG(store_comp, kind, 4 * for_depth + 5);
        }
    }
    EMIT_ARG(jump, l_top);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

namespace {

// The second child tells `x for x in y` from a two-item list such as `a, b`, which has the same
// number of children.
bool is_comp(vt_parse_node_struct_t *pns) { return pns_num(pns) == 2 && pn_is_kind(pns->nodes[1], VT_RULE_comp_for); }

}  // namespace

// Covers `()`, a generator expression, a tuple such as `(a, b)`, and a single inner expression,
// which is compiled as it is and makes no tuple.
void compile_atom_paren(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t inner = pns->nodes[0];
    if (vt_parse_node_is_null(inner)) {
        EMIT_ARG(build, 0, VT_EMIT_BUILD_TUPLE);
        return;
    }
    if (pn_is_kind(inner, VT_RULE_testlist_comp)) {
        vt_parse_node_struct_t *pns_list = pns_of(inner);
        if (is_comp(pns_list)) {
            compile_comprehension(comp, pns_list, SCOPE_GEN_EXPR);
        } else {
            compile_generic_tuple(comp, pns_list);
        }
        return;
    }
    compile_node(comp, inner);  // (yield x)
}

void compile_atom_bracket(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t inner = pns->nodes[0];
    if (vt_parse_node_is_null(inner)) {
        EMIT_ARG(build, 0, VT_EMIT_BUILD_LIST);
        return;
    }
    if (pn_is_kind(inner, VT_RULE_testlist_comp)) {
        vt_parse_node_struct_t *pns_list = pns_of(inner);
        if (is_comp(pns_list)) {
            compile_comprehension(comp, pns_list, SCOPE_LIST_COMP);
            return;
        }
        // The items are all on the stack before the list is built, so they are evaluated from left
        // to right.
        for (size_t i = 0; i < pns_num(pns_list); ++i) {
            compile_node(comp, pns_list->nodes[i]);
        }
        EMIT_ARG(build, pns_num(pns_list), VT_EMIT_BUILD_LIST);
        return;
    }
    // A single item without a list node around it, as in `[a]`, still makes a list of one.
    compile_node(comp, inner);
    EMIT_ARG(build, 1, VT_EMIT_BUILD_LIST);
}

// Handles dict and set displays and comprehensions. The first item decides between dict and set,
// and each later item has to agree with it. Empty braces make a dict.
void compile_atom_brace(compiler_t *comp, vt_parse_node_struct_t *pns) {
    vt_parse_node_t inner = pns->nodes[0];
    if (vt_parse_node_is_null(inner)) {
        EMIT_ARG(build, 0, VT_EMIT_BUILD_MAP);
        return;
    }
    // A single item has no list node around it: `{1}` and `{1: 2}` leave n_rest at 0, and the loop
    // below runs once.
    vt_parse_node_t first = inner;
    vt_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    vt_parse_node_t pn_list = VT_PARSE_NODE_NULL;  // outlives `rest`, which may point at it
    if (pn_is_kind(inner, VT_RULE_dictorsetmaker)) {
        vt_parse_node_struct_t *pns_dsm = pns_of(inner);
        first = pns_dsm->nodes[0];
        if (pn_is_kind(pns_dsm->nodes[1], VT_RULE_comp_for)) {
            compile_comprehension(comp, pns_dsm,
                                  pn_is_kind(first, VT_RULE_dictorsetmaker_item) ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
            return;
        }
        pn_list = pns_of(pns_dsm->nodes[1])->nodes[0];  // dictorsetmaker_list
        n_rest = vt_parse_node_extract_list(&pn_list, VT_RULE_dictorsetmaker_list2, &rest);
    }
    bool is_dict = pn_is_kind(first, VT_RULE_dictorsetmaker_item);
    size_t n = 1 + n_rest;
    // The dict is created before its items, as each store_map needs it underneath; a set is built
    // at the end from the values left on the stack.
    if (is_dict) {
        EMIT_ARG(build, n, VT_EMIT_BUILD_MAP);
    }
    for (size_t i = 0; i < n; ++i) {
        vt_parse_node_t item = i == 0 ? first : rest[i - 1];
        bool item_is_pair = pn_is_kind(item, VT_RULE_dictorsetmaker_item);
        // Both mixtures are refused: `{1: 2, 3}` as a value in a dict, and `{1, 2: 3}` as a pair
        // in a set.
        if (is_dict != item_is_pair) {
            compile_syntax_error(comp, item,
                                 is_dict ? VT_ERROR_TEXT("expecting key:value for dict")
                                         : VT_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        if (is_dict) {
            compile_node(comp, pns_of(item)->nodes[1]);
            compile_node(comp, pns_of(item)->nodes[0]);
            EMIT(store_map);
        } else {
            compile_node(comp, item);
        }
    }
    if (!is_dict) {
        EMIT_ARG(build, n, VT_EMIT_BUILD_SET);
    }
}

void compile_dictorsetmaker_item(compiler_t *comp, vt_parse_node_struct_t *pns) {
    // A key:value pair on its own: value then key, as STORE_MAP takes them.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

// Each form leaves one value on the stack, the result of the yield expression. A bare `yield`
// hands out None.
void compile_yield_expr(compiler_t *comp, vt_parse_node_struct_t *pns) {
    if (!scope_allows_yield(comp->scope_cur)) {
        compile_syntax_error(comp, VT_OBJ_FROM_PTR(pns), VT_ERROR_TEXT("'yield' outside function"));
        return;
    }
    vt_parse_node_t arg = pns->nodes[0];
    if (vt_parse_node_is_null(arg)) {
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        EMIT_ARG(yield, VT_EMIT_YIELD_VALUE);
    } else if (pn_is_kind(arg, VT_RULE_yield_arg_from)) {
        if (comp->scope_cur->scope_flags & VT_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, arg, VT_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        // The delegation takes an iterator with the first value to send on top of it. That value
        // is None, as a generator that has not started accepts nothing else.
        compile_node(comp, pns_of(arg)->nodes[0]);
        EMIT_ARG(get_iter, false);
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        EMIT_ARG(yield, VT_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(yield, VT_EMIT_YIELD_VALUE);
    }
}

// The parse node already holds the finished object, so it is handed to the emitter as a constant
// and nothing is computed at run time.
void compile_const_object(compiler_t *comp, vt_parse_node_struct_t *pns) {
    EMIT_ARG(load_const_obj, vt_parse_node_const_object(pns));
}
