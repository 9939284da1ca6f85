// The grammar: one definition list, expanded into the rule ids (py/parse.h) and the
// parser's three read-only tables (py/parse.cpp).
//
//   X(name, kind, args...)
//
// kind: OR (alternatives, tried in order), AND (sequence), AND_IDENT (a sequence with
// exactly one non-null result collapses into it), AND_BLANK (a sequence with one extra
// null child at the end: room for the function or class scope), LIST (elements with a
// separator), LIST_WITH_END (the same, may end with the separator), ONE_OR_MORE
// (elements without separator), NONE (no grammar: made by the parser only).
// args: VT_G_TOK(kind) a token, VT_G_RULE(name) a rule, VT_G_OPT(name) an optional rule.
//
// Rules 0 to 58 have their own compile function; the nodes of the later rules are
// read by the compile function of an enclosing rule. The ids are fixed.
#pragma once

#include "py/lexer.h"

// One rule per line, past the column limit.
// clang-format off
#define VT_GRAMMAR_RULES(X) \
    X(file_input, AND_IDENT, VT_G_OPT(file_input_2)) /* 0 */ \
    X(file_input_2, ONE_OR_MORE, VT_G_RULE(file_input_3)) /* 1 */ \
    X(decorated, AND_IDENT, VT_G_RULE(decorators), VT_G_RULE(decorated_body)) /* 2 */ \
    X(funcdef, AND_BLANK, VT_G_TOK(KW_DEF), VT_G_TOK(NAME), VT_G_TOK(DEL_PAREN_OPEN), VT_G_OPT(typedargslist), VT_G_TOK(DEL_PAREN_CLOSE), VT_G_OPT(funcdefrettype), VT_G_TOK(DEL_COLON), VT_G_RULE(suite)) /* 3 */ \
    X(simple_stmt_2, LIST_WITH_END, VT_G_RULE(small_stmt), VT_G_TOK(DEL_SEMICOLON)) /* 4 */ \
    X(expr_stmt, AND, VT_G_RULE(testlist_star_expr), VT_G_OPT(expr_stmt_2)) /* 5 */ \
    X(testlist_star_expr, LIST_WITH_END, VT_G_RULE(testlist_star_expr_2), VT_G_TOK(DEL_COMMA)) /* 6 */ \
    X(del_stmt, AND, VT_G_TOK(KW_DEL), VT_G_RULE(exprlist)) /* 7 */ \
    X(pass_stmt, AND, VT_G_TOK(KW_PASS)) /* 8 */ \
    X(break_stmt, AND, VT_G_TOK(KW_BREAK)) /* 9 */ \
    X(continue_stmt, AND, VT_G_TOK(KW_CONTINUE)) /* 10 */ \
    X(return_stmt, AND, VT_G_TOK(KW_RETURN), VT_G_OPT(testlist)) /* 11 */ \
    X(yield_stmt, AND, VT_G_RULE(yield_expr)) /* 12 */ \
    X(raise_stmt, AND, VT_G_TOK(KW_RAISE), VT_G_OPT(raise_stmt_arg)) /* 13 */ \
    X(import_name, AND, VT_G_TOK(KW_IMPORT), VT_G_RULE(dotted_as_names)) /* 14 */ \
    X(import_from, AND, VT_G_TOK(KW_FROM), VT_G_RULE(import_from_2), VT_G_TOK(KW_IMPORT), VT_G_RULE(import_from_3)) /* 15 */ \
    X(global_stmt, AND, VT_G_TOK(KW_GLOBAL), VT_G_RULE(name_list)) /* 16 */ \
    X(nonlocal_stmt, AND, VT_G_TOK(KW_NONLOCAL), VT_G_RULE(name_list)) /* 17 */ \
    X(assert_stmt, AND, VT_G_TOK(KW_ASSERT), VT_G_RULE(test), VT_G_OPT(assert_stmt_extra)) /* 18 */ \
    X(async_stmt, AND, VT_G_TOK(KW_ASYNC), VT_G_RULE(async_stmt_2)) /* 19 */ \
    X(if_stmt, AND, VT_G_TOK(KW_IF), VT_G_RULE(namedexpr_test), VT_G_TOK(DEL_COLON), VT_G_RULE(suite), VT_G_OPT(if_stmt_elif_list), VT_G_OPT(else_stmt)) /* 20 */ \
    X(while_stmt, AND, VT_G_TOK(KW_WHILE), VT_G_RULE(namedexpr_test), VT_G_TOK(DEL_COLON), VT_G_RULE(suite), VT_G_OPT(else_stmt)) /* 21 */ \
    X(for_stmt, AND, VT_G_TOK(KW_FOR), VT_G_RULE(exprlist), VT_G_TOK(KW_IN), VT_G_RULE(testlist), VT_G_TOK(DEL_COLON), VT_G_RULE(suite), VT_G_OPT(else_stmt)) /* 22 */ \
    X(try_stmt, AND, VT_G_TOK(KW_TRY), VT_G_TOK(DEL_COLON), VT_G_RULE(suite), VT_G_RULE(try_stmt_2)) /* 23 */ \
    X(with_stmt, AND, VT_G_TOK(KW_WITH), VT_G_RULE(with_stmt_list), VT_G_TOK(DEL_COLON), VT_G_RULE(suite)) /* 24 */ \
    X(suite_block_stmts, ONE_OR_MORE, VT_G_RULE(stmt)) /* 25 */ \
    X(namedexpr_test, AND_IDENT, VT_G_RULE(test), VT_G_OPT(namedexpr_test_2)) /* 26 */ \
    X(test_if_expr, AND_IDENT, VT_G_RULE(or_test), VT_G_OPT(test_if_else)) /* 27 */ \
    X(lambdef, AND_BLANK, VT_G_TOK(KW_LAMBDA), VT_G_OPT(varargslist), VT_G_TOK(DEL_COLON), VT_G_RULE(test)) /* 28 */ \
    X(lambdef_nocond, AND_BLANK, VT_G_TOK(KW_LAMBDA), VT_G_OPT(varargslist), VT_G_TOK(DEL_COLON), VT_G_RULE(test_nocond)) /* 29 */ \
    X(or_test, LIST, VT_G_RULE(and_test), VT_G_TOK(KW_OR)) /* 30 */ \
    X(and_test, LIST, VT_G_RULE(not_test), VT_G_TOK(KW_AND)) /* 31 */ \
    X(not_test_2, AND, VT_G_TOK(KW_NOT), VT_G_RULE(not_test)) /* 32 */ \
    X(comparison, LIST, VT_G_RULE(expr), VT_G_RULE(comp_op)) /* 33 */ \
    X(star_expr, AND, VT_G_TOK(OP_STAR), VT_G_RULE(expr)) /* 34 */ \
    X(expr, LIST, VT_G_RULE(xor_expr), VT_G_TOK(OP_PIPE)) /* 35 */ \
    X(xor_expr, LIST, VT_G_RULE(and_expr), VT_G_TOK(OP_CARET)) /* 36 */ \
    X(and_expr, LIST, VT_G_RULE(shift_expr), VT_G_TOK(OP_AMPERSAND)) /* 37 */ \
    X(shift_expr, LIST, VT_G_RULE(arith_expr), VT_G_RULE(shift_op)) /* 38 */ \
    X(arith_expr, LIST, VT_G_RULE(term), VT_G_RULE(arith_op)) /* 39 */ \
    X(term, LIST, VT_G_RULE(factor), VT_G_RULE(term_op)) /* 40 */ \
    X(factor_2, AND_IDENT, VT_G_RULE(factor_op), VT_G_RULE(factor)) /* 41 */ \
    X(power, AND_IDENT, VT_G_RULE(atom_expr), VT_G_OPT(power_dbl_star)) /* 42 */ \
    X(atom_expr_await, AND, VT_G_TOK(KW_AWAIT), VT_G_RULE(atom), VT_G_OPT(atom_expr_trailers)) /* 43 */ \
    X(atom_expr_normal, AND_IDENT, VT_G_RULE(atom), VT_G_OPT(atom_expr_trailers)) /* 44 */ \
    X(atom_paren, AND, VT_G_TOK(DEL_PAREN_OPEN), VT_G_OPT(atom_2b), VT_G_TOK(DEL_PAREN_CLOSE)) /* 45 */ \
    X(atom_bracket, AND, VT_G_TOK(DEL_BRACKET_OPEN), VT_G_OPT(testlist_comp), VT_G_TOK(DEL_BRACKET_CLOSE)) /* 46 */ \
    X(atom_brace, AND, VT_G_TOK(DEL_BRACE_OPEN), VT_G_OPT(dictorsetmaker), VT_G_TOK(DEL_BRACE_CLOSE)) /* 47 */ \
    X(trailer_paren, AND, VT_G_TOK(DEL_PAREN_OPEN), VT_G_OPT(arglist), VT_G_TOK(DEL_PAREN_CLOSE)) /* 48 */ \
    X(trailer_bracket, AND, VT_G_TOK(DEL_BRACKET_OPEN), VT_G_RULE(subscriptlist), VT_G_TOK(DEL_BRACKET_CLOSE)) /* 49 */ \
    X(trailer_period, AND, VT_G_TOK(DEL_PERIOD), VT_G_TOK(NAME)) /* 50 */ \
    X(subscriptlist, LIST_WITH_END, VT_G_RULE(subscript), VT_G_TOK(DEL_COMMA)) /* 51 */ \
    X(subscript_2, AND_IDENT, VT_G_RULE(test), VT_G_OPT(subscript_3)) /* 52 */ \
    X(subscript_3, AND, VT_G_TOK(DEL_COLON), VT_G_OPT(subscript_3b)) /* 53 */ \
    X(testlist, LIST_WITH_END, VT_G_RULE(test), VT_G_TOK(DEL_COMMA)) /* 54 */ \
    X(dictorsetmaker_item, AND_IDENT, VT_G_RULE(test), VT_G_OPT(generic_colon_test)) /* 55 */ \
    X(classdef, AND_BLANK, VT_G_TOK(KW_CLASS), VT_G_TOK(NAME), VT_G_OPT(classdef_2), VT_G_TOK(DEL_COLON), VT_G_RULE(suite)) /* 56 */ \
    X(yield_expr, AND, VT_G_TOK(KW_YIELD), VT_G_OPT(yield_arg)) /* 57 */ \
    X(const_object, NONE) /* 58 */ \
    X(generic_colon_test, AND_IDENT, VT_G_TOK(DEL_COLON), VT_G_RULE(test)) /* 59 */ \
    X(generic_equal_test, AND_IDENT, VT_G_TOK(DEL_EQUAL), VT_G_RULE(test)) /* 60 */ \
    X(single_input, OR, VT_G_TOK(NEWLINE), VT_G_RULE(simple_stmt), VT_G_RULE(compound_stmt)) /* 61 */ \
    X(file_input_3, OR, VT_G_TOK(NEWLINE), VT_G_RULE(stmt)) /* 62 */ \
    X(eval_input, AND_IDENT, VT_G_RULE(testlist), VT_G_OPT(eval_input_2)) /* 63 */ \
    X(eval_input_2, AND, VT_G_TOK(NEWLINE)) /* 64 */ \
    X(decorator, AND, VT_G_TOK(OP_AT), VT_G_RULE(dotted_name), VT_G_OPT(trailer_paren), VT_G_TOK(NEWLINE)) /* 65 */ \
    X(decorators, ONE_OR_MORE, VT_G_RULE(decorator)) /* 66 */ \
    X(decorated_body, OR, VT_G_RULE(classdef), VT_G_RULE(funcdef), VT_G_RULE(async_funcdef)) /* 67 */ \
    X(async_funcdef, AND, VT_G_TOK(KW_ASYNC), VT_G_RULE(funcdef)) /* 68 */ \
    X(funcdefrettype, AND_IDENT, VT_G_TOK(DEL_MINUS_MORE), VT_G_RULE(test)) /* 69 */ \
    X(typedargslist, LIST_WITH_END, VT_G_RULE(typedargslist_item), VT_G_TOK(DEL_COMMA)) /* 70 */ \
    X(typedargslist_item, OR, VT_G_RULE(typedargslist_name), VT_G_RULE(typedargslist_star), VT_G_RULE(typedargslist_dbl_star)) /* 71 */ \
    X(typedargslist_name, AND_IDENT, VT_G_TOK(NAME), VT_G_OPT(generic_colon_test), VT_G_OPT(generic_equal_test)) /* 72 */ \
    X(typedargslist_star, AND, VT_G_TOK(OP_STAR), VT_G_OPT(tfpdef)) /* 73 */ \
    X(typedargslist_dbl_star, AND, VT_G_TOK(OP_DBL_STAR), VT_G_TOK(NAME), VT_G_OPT(generic_colon_test)) /* 74 */ \
    X(tfpdef, AND, VT_G_TOK(NAME), VT_G_OPT(generic_colon_test)) /* 75 */ \
    X(varargslist, LIST_WITH_END, VT_G_RULE(varargslist_item), VT_G_TOK(DEL_COMMA)) /* 76 */ \
    X(varargslist_item, OR, VT_G_RULE(varargslist_name), VT_G_RULE(varargslist_star), VT_G_RULE(varargslist_dbl_star)) /* 77 */ \
    X(varargslist_name, AND_IDENT, VT_G_TOK(NAME), VT_G_OPT(generic_equal_test)) /* 78 */ \
    X(varargslist_star, AND, VT_G_TOK(OP_STAR), VT_G_OPT(vfpdef)) /* 79 */ \
    X(varargslist_dbl_star, AND, VT_G_TOK(OP_DBL_STAR), VT_G_TOK(NAME)) /* 80 */ \
    X(vfpdef, AND_IDENT, VT_G_TOK(NAME)) /* 81 */ \
    X(stmt, OR, VT_G_RULE(compound_stmt), VT_G_RULE(simple_stmt)) /* 82 */ \
    X(simple_stmt, AND_IDENT, VT_G_RULE(simple_stmt_2), VT_G_TOK(NEWLINE)) /* 83 */ \
    X(small_stmt, OR, VT_G_RULE(del_stmt), VT_G_RULE(pass_stmt), VT_G_RULE(flow_stmt), VT_G_RULE(import_stmt), VT_G_RULE(global_stmt), VT_G_RULE(nonlocal_stmt), VT_G_RULE(assert_stmt), VT_G_RULE(expr_stmt)) /* 84 */ \
    X(expr_stmt_2, OR, VT_G_RULE(annassign), VT_G_RULE(expr_stmt_augassign), VT_G_RULE(expr_stmt_assign_list)) /* 85 */ \
    X(expr_stmt_augassign, AND_IDENT, VT_G_RULE(augassign), VT_G_RULE(expr_stmt_6)) /* 86 */ \
    X(expr_stmt_assign_list, ONE_OR_MORE, VT_G_RULE(expr_stmt_assign)) /* 87 */ \
    X(expr_stmt_assign, AND_IDENT, VT_G_TOK(DEL_EQUAL), VT_G_RULE(expr_stmt_6)) /* 88 */ \
    X(expr_stmt_6, OR, VT_G_RULE(yield_expr), VT_G_RULE(testlist_star_expr)) /* 89 */ \
    X(testlist_star_expr_2, OR, VT_G_RULE(star_expr), VT_G_RULE(test)) /* 90 */ \
    X(annassign, AND, VT_G_TOK(DEL_COLON), VT_G_RULE(test), VT_G_OPT(expr_stmt_assign)) /* 91 */ \
    X(augassign, OR, VT_G_TOK(DEL_PLUS_EQUAL), VT_G_TOK(DEL_MINUS_EQUAL), VT_G_TOK(DEL_STAR_EQUAL), VT_G_TOK(DEL_AT_EQUAL), VT_G_TOK(DEL_SLASH_EQUAL), VT_G_TOK(DEL_PERCENT_EQUAL), VT_G_TOK(DEL_AMPERSAND_EQUAL), VT_G_TOK(DEL_PIPE_EQUAL), VT_G_TOK(DEL_CARET_EQUAL), VT_G_TOK(DEL_DBL_LESS_EQUAL), VT_G_TOK(DEL_DBL_MORE_EQUAL), VT_G_TOK(DEL_DBL_STAR_EQUAL), VT_G_TOK(DEL_DBL_SLASH_EQUAL)) /* 92 */ \
    X(flow_stmt, OR, VT_G_RULE(break_stmt), VT_G_RULE(continue_stmt), VT_G_RULE(return_stmt), VT_G_RULE(raise_stmt), VT_G_RULE(yield_stmt)) /* 93 */ \
    X(raise_stmt_arg, AND_IDENT, VT_G_RULE(test), VT_G_OPT(raise_stmt_from)) /* 94 */ \
    X(raise_stmt_from, AND_IDENT, VT_G_TOK(KW_FROM), VT_G_RULE(test)) /* 95 */ \
    X(import_stmt, OR, VT_G_RULE(import_name), VT_G_RULE(import_from)) /* 96 */ \
    X(import_from_2, OR, VT_G_RULE(dotted_name), VT_G_RULE(import_from_2b)) /* 97 */ \
    X(import_from_2b, AND_IDENT, VT_G_RULE(one_or_more_period_or_ellipsis), VT_G_OPT(dotted_name)) /* 98 */ \
    X(import_from_3, OR, VT_G_TOK(OP_STAR), VT_G_RULE(import_as_names_paren), VT_G_RULE(import_as_names)) /* 99 */ \
    X(import_as_names_paren, AND_IDENT, VT_G_TOK(DEL_PAREN_OPEN), VT_G_RULE(import_as_names), VT_G_TOK(DEL_PAREN_CLOSE)) /* 100 */ \
    X(one_or_more_period_or_ellipsis, ONE_OR_MORE, VT_G_RULE(period_or_ellipsis)) /* 101 */ \
    X(period_or_ellipsis, OR, VT_G_TOK(DEL_PERIOD), VT_G_TOK(ELLIPSIS)) /* 102 */ \
    X(import_as_name, AND, VT_G_TOK(NAME), VT_G_OPT(as_name)) /* 103 */ \
    X(dotted_as_name, AND_IDENT, VT_G_RULE(dotted_name), VT_G_OPT(as_name)) /* 104 */ \
    X(as_name, AND_IDENT, VT_G_TOK(KW_AS), VT_G_TOK(NAME)) /* 105 */ \
    X(import_as_names, LIST_WITH_END, VT_G_RULE(import_as_name), VT_G_TOK(DEL_COMMA)) /* 106 */ \
    X(dotted_as_names, LIST, VT_G_RULE(dotted_as_name), VT_G_TOK(DEL_COMMA)) /* 107 */ \
    X(dotted_name, LIST, VT_G_TOK(NAME), VT_G_TOK(DEL_PERIOD)) /* 108 */ \
    X(name_list, LIST, VT_G_TOK(NAME), VT_G_TOK(DEL_COMMA)) /* 109 */ \
    X(assert_stmt_extra, AND_IDENT, VT_G_TOK(DEL_COMMA), VT_G_RULE(test)) /* 110 */ \
    X(compound_stmt, OR, VT_G_RULE(if_stmt), VT_G_RULE(while_stmt), VT_G_RULE(for_stmt), VT_G_RULE(try_stmt), VT_G_RULE(with_stmt), VT_G_RULE(funcdef), VT_G_RULE(classdef), VT_G_RULE(decorated), VT_G_RULE(async_stmt)) /* 111 */ \
    X(async_stmt_2, OR, VT_G_RULE(funcdef), VT_G_RULE(with_stmt), VT_G_RULE(for_stmt)) /* 112 */ \
    X(if_stmt_elif_list, ONE_OR_MORE, VT_G_RULE(if_stmt_elif)) /* 113 */ \
    X(if_stmt_elif, AND, VT_G_TOK(KW_ELIF), VT_G_RULE(namedexpr_test), VT_G_TOK(DEL_COLON), VT_G_RULE(suite)) /* 114 */ \
    X(try_stmt_2, OR, VT_G_RULE(try_stmt_except_and_more), VT_G_RULE(try_stmt_finally)) /* 115 */ \
    X(try_stmt_except_and_more, AND_IDENT, VT_G_RULE(try_stmt_except_list), VT_G_OPT(else_stmt), VT_G_OPT(try_stmt_finally)) /* 116 */ \
    X(try_stmt_except, AND, VT_G_TOK(KW_EXCEPT), VT_G_OPT(try_stmt_as_name), VT_G_TOK(DEL_COLON), VT_G_RULE(suite)) /* 117 */ \
    X(try_stmt_as_name, AND_IDENT, VT_G_RULE(test), VT_G_OPT(as_name)) /* 118 */ \
    X(try_stmt_except_list, ONE_OR_MORE, VT_G_RULE(try_stmt_except)) /* 119 */ \
    X(try_stmt_finally, AND, VT_G_TOK(KW_FINALLY), VT_G_TOK(DEL_COLON), VT_G_RULE(suite)) /* 120 */ \
    X(else_stmt, AND_IDENT, VT_G_TOK(KW_ELSE), VT_G_TOK(DEL_COLON), VT_G_RULE(suite)) /* 121 */ \
    X(with_stmt_list, LIST, VT_G_RULE(with_item), VT_G_TOK(DEL_COMMA)) /* 122 */ \
    X(with_item, AND_IDENT, VT_G_RULE(test), VT_G_OPT(with_item_as)) /* 123 */ \
    X(with_item_as, AND_IDENT, VT_G_TOK(KW_AS), VT_G_RULE(expr)) /* 124 */ \
    X(suite, OR, VT_G_RULE(suite_block), VT_G_RULE(simple_stmt)) /* 125 */ \
    X(suite_block, AND_IDENT, VT_G_TOK(NEWLINE), VT_G_TOK(INDENT), VT_G_RULE(suite_block_stmts), VT_G_TOK(DEDENT)) /* 126 */ \
    X(namedexpr_test_2, AND_IDENT, VT_G_TOK(OP_ASSIGN), VT_G_RULE(test)) /* 127 */ \
    X(test, OR, VT_G_RULE(lambdef), VT_G_RULE(test_if_expr)) /* 128 */ \
    X(test_if_else, AND, VT_G_TOK(KW_IF), VT_G_RULE(or_test), VT_G_TOK(KW_ELSE), VT_G_RULE(test)) /* 129 */ \
    X(test_nocond, OR, VT_G_RULE(lambdef_nocond), VT_G_RULE(or_test)) /* 130 */ \
    X(not_test, OR, VT_G_RULE(not_test_2), VT_G_RULE(comparison)) /* 131 */ \
    X(comp_op, OR, VT_G_TOK(OP_LESS), VT_G_TOK(OP_MORE), VT_G_TOK(OP_DBL_EQUAL), VT_G_TOK(OP_LESS_EQUAL), VT_G_TOK(OP_MORE_EQUAL), VT_G_TOK(OP_NOT_EQUAL), VT_G_TOK(KW_IN), VT_G_RULE(comp_op_not_in), VT_G_RULE(comp_op_is)) /* 132 */ \
    X(comp_op_not_in, AND, VT_G_TOK(KW_NOT), VT_G_TOK(KW_IN)) /* 133 */ \
    X(comp_op_is, AND, VT_G_TOK(KW_IS), VT_G_OPT(comp_op_is_not)) /* 134 */ \
    X(comp_op_is_not, AND, VT_G_TOK(KW_NOT)) /* 135 */ \
    X(shift_op, OR, VT_G_TOK(OP_DBL_LESS), VT_G_TOK(OP_DBL_MORE)) /* 136 */ \
    X(arith_op, OR, VT_G_TOK(OP_PLUS), VT_G_TOK(OP_MINUS)) /* 137 */ \
    X(term_op, OR, VT_G_TOK(OP_STAR), VT_G_TOK(OP_AT), VT_G_TOK(OP_SLASH), VT_G_TOK(OP_PERCENT), VT_G_TOK(OP_DBL_SLASH)) /* 138 */ \
    X(factor, OR, VT_G_RULE(factor_2), VT_G_RULE(power)) /* 139 */ \
    X(factor_op, OR, VT_G_TOK(OP_PLUS), VT_G_TOK(OP_MINUS), VT_G_TOK(OP_TILDE)) /* 140 */ \
    X(atom_expr, OR, VT_G_RULE(atom_expr_await), VT_G_RULE(atom_expr_normal)) /* 141 */ \
    X(atom_expr_trailers, ONE_OR_MORE, VT_G_RULE(trailer)) /* 142 */ \
    X(power_dbl_star, AND_IDENT, VT_G_TOK(OP_DBL_STAR), VT_G_RULE(factor)) /* 143 */ \
    X(atom, OR, VT_G_TOK(NAME), VT_G_TOK(INTEGER), VT_G_TOK(FLOAT_OR_IMAG), VT_G_TOK(STRING), VT_G_TOK(BYTES), VT_G_TOK(ELLIPSIS), VT_G_TOK(KW_NONE), VT_G_TOK(KW_TRUE), VT_G_TOK(KW_FALSE), VT_G_RULE(atom_paren), VT_G_RULE(atom_bracket), VT_G_RULE(atom_brace)) /* 144 */ \
    X(atom_2b, OR, VT_G_RULE(yield_expr), VT_G_RULE(testlist_comp)) /* 145 */ \
    X(testlist_comp, AND_IDENT, VT_G_RULE(testlist_comp_2), VT_G_OPT(testlist_comp_3)) /* 146 */ \
    X(testlist_comp_2, OR, VT_G_RULE(star_expr), VT_G_RULE(namedexpr_test)) /* 147 */ \
    X(testlist_comp_3, OR, VT_G_RULE(comp_for), VT_G_RULE(testlist_comp_3b)) /* 148 */ \
    X(testlist_comp_3b, AND_IDENT, VT_G_TOK(DEL_COMMA), VT_G_OPT(testlist_comp_3c)) /* 149 */ \
    X(testlist_comp_3c, LIST_WITH_END, VT_G_RULE(testlist_comp_2), VT_G_TOK(DEL_COMMA)) /* 150 */ \
    X(trailer, OR, VT_G_RULE(trailer_paren), VT_G_RULE(trailer_bracket), VT_G_RULE(trailer_period)) /* 151 */ \
    X(subscript, OR, VT_G_RULE(subscript_3), VT_G_RULE(subscript_2)) /* 152 */ \
    X(subscript_3b, OR, VT_G_RULE(subscript_3c), VT_G_RULE(subscript_3d)) /* 153 */ \
    X(subscript_3c, AND, VT_G_TOK(DEL_COLON), VT_G_OPT(test)) /* 154 */ \
    X(subscript_3d, AND_IDENT, VT_G_RULE(test), VT_G_OPT(sliceop)) /* 155 */ \
    X(sliceop, AND, VT_G_TOK(DEL_COLON), VT_G_OPT(test)) /* 156 */ \
    X(exprlist, LIST_WITH_END, VT_G_RULE(exprlist_2), VT_G_TOK(DEL_COMMA)) /* 157 */ \
    X(exprlist_2, OR, VT_G_RULE(star_expr), VT_G_RULE(expr)) /* 158 */ \
    X(dictorsetmaker, AND_IDENT, VT_G_RULE(dictorsetmaker_item), VT_G_OPT(dictorsetmaker_tail)) /* 159 */ \
    X(dictorsetmaker_tail, OR, VT_G_RULE(comp_for), VT_G_RULE(dictorsetmaker_list)) /* 160 */ \
    X(dictorsetmaker_list, AND, VT_G_TOK(DEL_COMMA), VT_G_OPT(dictorsetmaker_list2)) /* 161 */ \
    X(dictorsetmaker_list2, LIST_WITH_END, VT_G_RULE(dictorsetmaker_item), VT_G_TOK(DEL_COMMA)) /* 162 */ \
    X(classdef_2, AND_IDENT, VT_G_TOK(DEL_PAREN_OPEN), VT_G_OPT(arglist), VT_G_TOK(DEL_PAREN_CLOSE)) /* 163 */ \
    X(arglist, LIST_WITH_END, VT_G_RULE(arglist_2), VT_G_TOK(DEL_COMMA)) /* 164 */ \
    X(arglist_2, OR, VT_G_RULE(arglist_star), VT_G_RULE(arglist_dbl_star), VT_G_RULE(argument)) /* 165 */ \
    X(arglist_star, AND, VT_G_TOK(OP_STAR), VT_G_RULE(test)) /* 166 */ \
    X(arglist_dbl_star, AND, VT_G_TOK(OP_DBL_STAR), VT_G_RULE(test)) /* 167 */ \
    X(argument, AND_IDENT, VT_G_RULE(test), VT_G_OPT(argument_2)) /* 168 */ \
    X(argument_2, OR, VT_G_RULE(comp_for), VT_G_RULE(generic_equal_test), VT_G_RULE(argument_3)) /* 169 */ \
    X(argument_3, AND, VT_G_TOK(OP_ASSIGN), VT_G_RULE(test)) /* 170 */ \
    X(comp_iter, OR, VT_G_RULE(comp_for), VT_G_RULE(comp_if)) /* 171 */ \
    X(comp_for, AND_BLANK, VT_G_TOK(KW_FOR), VT_G_RULE(exprlist), VT_G_TOK(KW_IN), VT_G_RULE(or_test), VT_G_OPT(comp_iter)) /* 172 */ \
    X(comp_if, AND, VT_G_TOK(KW_IF), VT_G_RULE(test_nocond), VT_G_OPT(comp_iter)) /* 173 */ \
    X(yield_arg, OR, VT_G_RULE(yield_arg_from), VT_G_RULE(testlist)) /* 174 */ \
    X(yield_arg_from, AND, VT_G_TOK(KW_FROM), VT_G_RULE(test)) /* 175 */
// clang-format on

enum vt_parse_rule_id_t : uint8_t {
// Each X line of the list becomes one enumerator, so a rule's id is simply its position:
// file_input is first and gets 0, file_input_2 gets 1. The variadic part swallows the kind and the
// arguments, so the VT_G_TOK, VT_G_RULE and VT_G_OPT wrappers are dropped unexpanded and need no
// definition here; const_object, which passes only NONE, fits the same pattern. Inserting,
// removing or moving a line renumbers the rules after it. The uint8_t base caps VT_RULE_NUMBER_OF
// at 255, which leaves room for 79 more rules before the enum no longer compiles.
#define VT_GRAMMAR_RULE_ID(name, ...) VT_RULE_##name,
    VT_GRAMMAR_RULES(VT_GRAMMAR_RULE_ID)
#undef VT_GRAMMAR_RULE_ID
    VT_RULE_NUMBER_OF,
};
// VT_RULE_NUMBER_OF follows the last expanded rule, and since numbering starts at 0 its value
// equals the number of rules: the last id is 175, so the count is 176. Adding or dropping a line
// in the list therefore stops the build until this number is changed on purpose. The count alone
// can't notice two lines that trade places, because the total stays the same; the asserts below
// pin single ids for that reason. The numbers in the trailing comments of the list are plain text
// that the compiler doesn't compare with the ids, so they have to be kept in step by hand.
static_assert(VT_RULE_NUMBER_OF == 176);
// Pins both sides of the border between rules with their own compile function and rules read by an
// enclosing one, and also the end of the list. VT_RULE_LAST_COMPILED is taken from const_object,
// so a rule moved across this border would change which ids count as compiled: putting a later
// rule before const_object pushes const_object to 59 and fails here. Two rules swapped within 0 to
// 57 still pass, so an edit there needs its order compared with whatever relies on the ids.
static_assert(VT_RULE_const_object == 58 && VT_RULE_generic_colon_test == 59 && VT_RULE_yield_arg_from == 175);
// A fixed point in the long stretch between 59 and 175, where a move can leave the count and both
// ends untouched. Moving typedargslist (70) to just after testlist_comp_3c (150), for example,
// lowers rules 71 to 150 by one; the total stays 176 and yield_arg_from stays 175, but
// import_as_names_paren becomes 99 and the build stops. A move that stays wholly on one side of
// 100 doesn't shift this id and so passes.
static_assert(VT_RULE_import_as_names_paren == 100);

// Rules 0..VT_RULE_LAST_COMPILED have their own compile function.
constexpr unsigned VT_RULE_LAST_COMPILED = VT_RULE_const_object;
