// The compiler's driver: the passes over every scope, scope and name analysis, slot
// numbering, and making functions with their defaults and closures.
#include "py/compile_priv.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"

// ---- Errors ----

void compile_syntax_error(compiler_t *comp, vt_parse_node_t pn, const compressed_string_t *msg) {
    if (comp_has_error(comp)) {
        return;  // the first one wins
    }
    // The error is recorded, not thrown. Callers return normally, the driver's loops stop when
    // comp_has_error reports it, and vt_compile_to_raw_code raises it once the compiler's memory
    // is released.
    comp->compile_error = vt_obj_new_exception_msg(&vt_type_SyntaxError, msg);
    // A leaf node has no line of its own. The line then keeps its earlier value, and compile_run
    // replaces a 0 with the line of the current scope.
    if (vt_parse_node_is_struct(pn)) {
        comp->compile_error_line = pns_of(pn)->source_line;
    }
}

// Keeps a running depth and its high-water mark: levels going 1, 2, 1, 2 leave exc_stack_size at
// 2. Calls must be paired with compile_decrease_except_level, because compile_scope resets the
// maximum in the scope pass but leaves the running depth alone.
void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) { comp->cur_except_level -= 1; }

// ---- Scopes and identifiers ----

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, vt_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    // The scope being compiled becomes the parent. For the module scope scope_cur is still null,
    // which gives the chain of parents its end.
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    // Appending at the tail matters: compile_run walks this list while it grows, so a scope
    // created during the scope pass is reached later by the same loop, and a parent stands before
    // its children.
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        comp->scope_tail->next = scope;
    }
    comp->scope_tail = scope;
    return scope;
}

namespace {

// Turns a name access into one of three emitter families, according to the kind settled by the
// scope pass: global, by name, or local slot. Used in the passes after the scope pass, when slots
// are numbered.
void id_op(compiler_t *comp, qstr qst, vt_emit_access_t access) {
    id_info_t *id = scope_find(comp->scope_cur, qst);
    // A name with no entry in this scope is handled like an implicit global, and its slot of 0 is
    // not used on that path.
    uint8_t kind = id == nullptr ? static_cast<uint8_t>(ID_INFO_KIND_GLOBAL_IMPLICIT) : id->kind;
    size_t slot = id == nullptr ? 0 : id->local_num;
    // In a function-like scope a name that is still implicit was not found in an enclosing
    // function, so it can go straight to the globals. Module and class scopes must not take this
    // path, as their names may live in the namespace being filled.
    if (kind == ID_INFO_KIND_GLOBAL_EXPLICIT ||
        (kind == ID_INFO_KIND_GLOBAL_IMPLICIT && scope_kind_is_function_like(comp->scope_cur->kind) &&
         comp->pass > VT_PASS_SCOPE)) {
        switch (access) {
            case VT_EMIT_LOAD:
                EMIT_ARG(load_global, qst, VT_EMIT_IDOP_GLOBAL_GLOBAL);
                break;
            case VT_EMIT_STORE:
                EMIT_ARG(store_global, qst, VT_EMIT_IDOP_GLOBAL_GLOBAL);
                break;
            case VT_EMIT_DELETE:
                EMIT_ARG(delete_global, qst, VT_EMIT_IDOP_GLOBAL_GLOBAL);
                break;
        }
        return;
    }
    // Names of module and class bodies have no slot and are looked up by name at run time.
    if (kind == ID_INFO_KIND_GLOBAL_IMPLICIT || kind == ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED ||
        kind == ID_INFO_KIND_UNDECIDED) {
        switch (access) {
            case VT_EMIT_LOAD:
                EMIT_ARG(load_global, qst, VT_EMIT_IDOP_GLOBAL_NAME);
                break;
            case VT_EMIT_STORE:
                EMIT_ARG(store_global, qst, VT_EMIT_IDOP_GLOBAL_NAME);
                break;
            case VT_EMIT_DELETE:
                EMIT_ARG(delete_global, qst, VT_EMIT_IDOP_GLOBAL_NAME);
                break;
        }
        return;
    }
    // A plain local is read from its slot. For the kinds that remain, cells and free variables,
    // the slot holds a cell and the access must go through it.
    vt_emit_id_kind_t k = kind == ID_INFO_KIND_LOCAL ? VT_EMIT_IDOP_LOCAL_FAST : VT_EMIT_IDOP_LOCAL_DEREF;
    switch (access) {
        case VT_EMIT_LOAD:
            EMIT_ARG(load_local, qst, slot, k);
            break;
        case VT_EMIT_STORE:
            EMIT_ARG(store_local, qst, slot, k);
            break;
        case VT_EMIT_DELETE:
            EMIT_ARG(delete_local, qst, slot, k);
            break;
    }
}

}  // namespace

id_info_t *compile_get_id_for_modification(compiler_t *comp, qstr qst) {
    scope_t *scope = comp->scope_cur;
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    // Binding a name decides its kind for the whole scope, even if it was read earlier. In a
    // function with "print(x)" followed by "x = 1", the read adds x as implicit and the store
    // turns it into a local, so the read uses the local slot too. A kind that is already decided,
    // such as an explicit global, is left alone.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = (scope->kind == SCOPE_MODULE || scope->kind == SCOPE_CLASS) ? ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED
                                                                              : ID_INFO_KIND_LOCAL;
    }
    return id;
}

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == VT_PASS_SCOPE) {
        // A read merely records the name. If nothing in the scope binds it by the end of the pass,
        // compile_run hands it to scope_check_to_close_over.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
        return;
    }
    id_op(comp, qst, VT_EMIT_LOAD);
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == VT_PASS_SCOPE) {
        compile_get_id_for_modification(comp, qst);
        return;
    }
    id_op(comp, qst, VT_EMIT_STORE);
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == VT_PASS_SCOPE) {
        // Deleting counts as binding, so a name that is just deleted in a function is local there,
        // the same as with a store.
        compile_get_id_for_modification(comp, qst);
        return;
    }
    id_op(comp, qst, VT_EMIT_DELETE);
}

// ---- Functions, defaults and closures ----

void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= VT_SCOPE_FLAG_DEFKWARGS;
    }
    // Stored on the function's own scope, although it is computed while the enclosing scope is
    // compiled.
    this_scope->num_def_pos_args = static_cast<uint32_t>(n_pos_defaults);
    size_t n_closed = 0;
    // Module names are globals and not cells, so a function made at module level has nothing to
    // capture.
    if (comp->scope_cur->kind != SCOPE_MODULE) {
        // Cells are pushed in the order of the enclosing scope's table, not the inner one's.
        // scope_compute_things numbers the inner free variables by the same walk, and the two must
        // stay in step. If the outer table is a (cell), b (local), c (cell) and the inner function
        // uses c and then a, the cells go out as a, c and the inner slots are a = 0, c = 1.
        for (size_t i = 0; i < comp->scope_cur->id_info_len; ++i) {
            const id_info_t *cur = &comp->scope_cur->id_info[i];
            if (cur->kind != ID_INFO_KIND_CELL && cur->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                const id_info_t *inner = &this_scope->id_info[j];
                if (inner->kind == ID_INFO_KIND_FREE && inner->qst == cur->qst) {
                    // The cell itself, not its contents.
                    EMIT_ARG(load_local, cur->qst, cur->local_num, VT_EMIT_IDOP_LOCAL_FAST);
                    ++n_closed;
                }
            }
        }
    }
    // The cells lie on the stack above the defaults tuple and keyword dictionary that
    // compile_funcdef_lambdef has left there, if there are defaults.
    if (n_closed > 0) {
        EMIT_ARG(make_closure, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

namespace {

// One parameter while compiling the defaults (in the enclosing scope).
void compile_funcdef_lambdef_param(compiler_t *comp, vt_parse_node_t pn) {
    size_t star_rule, dbl_star_rule, name_rule;
    // The same code serves def and lambda, whose parameter lists use different rules. Where the
    // typed rule does not match, the untyped one is tried.
    star_rule = pn_is_kind(pn, VT_RULE_typedargslist_star) ? VT_RULE_typedargslist_star : VT_RULE_varargslist_star;
    dbl_star_rule =
        pn_is_kind(pn, VT_RULE_typedargslist_dbl_star) ? VT_RULE_typedargslist_dbl_star : VT_RULE_varargslist_dbl_star;
    name_rule = pn_is_kind(pn, VT_RULE_typedargslist_name) ? VT_RULE_typedargslist_name : VT_RULE_varargslist_name;

    if (pn_is_kind(pn, star_rule)) {
        // From here on, defaults belong to keyword-only parameters and go to the dictionary. This
        // holds for a bare star and a named one.
        comp->have_star = true;
        return;
    }
    if (pn_is_kind(pn, dbl_star_rule)) {
        return;
    }
    vt_parse_node_t pn_name = pn;
    vt_parse_node_t pn_equal = VT_PARSE_NODE_NULL;
    if (pn_is_kind(pn, name_rule)) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        pn_name = pns->nodes[0];
        // The two rules keep the default in different children: 2 for the typed form, 1 for the
        // untyped.
        pn_equal = name_rule == VT_RULE_typedargslist_name ? pns->nodes[2] : pns->nodes[1];
    }
    if (vt_parse_node_is_null(pn_equal)) {
        // After a star the order is free, so "def f(a=1, *, b)" passes while "def f(a=1, b)" is an
        // error.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, VT_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    // Positional default values are left on the stack one by one. They are packed into a tuple by
    // the first keyword default, or by compile_funcdef_lambdef if there is none.
    if (!comp->have_star) {
        comp->num_default_params += 1;
        compile_node(comp, pn_equal);
        return;
    }
    // Done once, at the first keyword default. For "def f(a, b=1, *, c=2, d=3)" the 1 is packed
    // into a one-element tuple, an empty map is built above it, and c and d are both stored in
    // that map. A null holds the tuple's place when there are no positional defaults.
    if (comp->num_dict_params == 0) {
        // The positional defaults go into a tuple first, then the keyword dictionary.
        if (comp->num_default_params == 0) {
            EMIT(load_null);
        } else {
            EMIT_ARG(build, comp->num_default_params, VT_EMIT_BUILD_TUPLE);
        }
        EMIT_ARG(build, 0, VT_EMIT_BUILD_MAP);
    }
    // The value is pushed before its key, the order in which store_map finds them here.
    compile_node(comp, pn_equal);
    EMIT_ARG(load_const_str, pn_id(pn_name));
    EMIT(store_map);
    comp->num_dict_params += 1;
}

}  // namespace

void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, vt_parse_node_t pn_params, size_t pn_list_kind) {
    // A default can itself contain a lambda with defaults, which needs the same counters. The
    // outer counts are saved here and restored at the end, also after an error.
    uint32_t saved_dict = comp->num_dict_params;
    uint32_t saved_default = comp->num_default_params;
    uint8_t saved_star = comp->have_star;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    comp->have_star = false;

    vt_parse_node_t *nodes;
    size_t n = vt_parse_node_extract_list(&pn_params, pn_list_kind, &nodes);
    for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }
    if (!comp_has_error(comp)) {
        // With positional defaults alone, a null fills the dictionary's place, so the stack holds
        // two entries whenever there is some default. With no defaults nothing is pushed.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, VT_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }
    comp->num_dict_params = saved_dict;
    comp->num_default_params = saved_default;
    comp->have_star = saved_star;
}

// ---- Parameters (scope pass) ----

namespace {

// Enters one parameter in the scope's table and updates the counts and flags of the signature. For
// "def f(a, b=1, *args, c, **kw)" this yields num_pos_args 2, num_kwonly_args 1 and both the
// varargs and the varkeywords flag.
void compile_scope_func_lambda_param(compiler_t *comp, vt_parse_node_t pn, bool typed) {
    size_t name_rule = typed ? VT_RULE_typedargslist_name : VT_RULE_varargslist_name;
    size_t star_rule = typed ? VT_RULE_typedargslist_star : VT_RULE_varargslist_star;
    size_t dbl_rule = typed ? VT_RULE_typedargslist_dbl_star : VT_RULE_varargslist_dbl_star;
    scope_t *scope = comp->scope_cur;
    // Nothing may follow the double-star parameter, so its flag doubles as the end marker of the
    // list.
    if ((scope->scope_flags & VT_SCOPE_FLAG_VARKEYWORDS) != 0) {
        compile_syntax_error(comp, pn, VT_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr param_name = VT_QSTR_NULL;
    uint8_t flags = ID_FLAG_IS_PARAM;
    if (pn_is_id(pn)) {
        param_name = pn_id(pn);
    } else if (pn_is_kind(pn, name_rule)) {
        param_name = pn_id(pns_of(pn)->nodes[0]);
    } else if (pn_is_kind(pn, star_rule)) {
        if (comp->have_star) {
            compile_syntax_error(comp, pn, VT_ERROR_TEXT("invalid syntax"));
            return;
        }
        comp->have_star = true;
        vt_parse_node_t inner = pns_of(pn)->nodes[0];
        if (vt_parse_node_is_null(inner)) {
            return;  // bare star: keyword-only parameters follow
        }
        // An annotated star parameter wraps its name in one more node.
        if (pn_is_kind(inner, VT_RULE_tfpdef)) {
            inner = pns_of(inner)->nodes[0];
        }
        param_name = pn_id(inner);
        scope->scope_flags |= VT_SCOPE_FLAG_VARARGS;
        flags |= ID_FLAG_IS_STAR_PARAM;
    } else if (pn_is_kind(pn, dbl_rule)) {
        param_name = pn_id(pns_of(pn)->nodes[0]);
        scope->scope_flags |= VT_SCOPE_FLAG_VARKEYWORDS;
        flags |= ID_FLAG_IS_DBL_STAR_PARAM;
    } else {
        compile_syntax_error(comp, pn, VT_ERROR_TEXT("invalid syntax"));
        return;
    }
    // Star and double-star parameters carry an extra flag and are described by scope_flags, so
    // they stay out of both counts.
    if (flags == ID_FLAG_IS_PARAM) {
        if (comp->have_star) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    }
    bool added;
    // The table entry doubles as the duplicate check: in "def f(a, a)" the second lookup finds the
    // first entry and added comes back false.
    id_info_t *id = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_UNDECIDED, &added);
    if (!added) {
        compile_syntax_error(comp, pn, VT_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

void compile_scope_params(compiler_t *comp, vt_parse_node_t pn_params, size_t list_rule, bool typed) {
    // have_star is shared with the code for defaults, so it is cleared before the list and again
    // after it.
    comp->have_star = false;
    vt_parse_node_t *nodes;
    size_t n = vt_parse_node_extract_list(&pn_params, list_rule, &nodes);
    for (size_t i = 0; i < n && !comp_has_error(comp); ++i) {
        compile_scope_func_lambda_param(comp, nodes[i], typed);
    }
    comp->have_star = false;
}

void compile_scope_comp_start(compiler_t *comp, scope_t *scope, vt_parse_node_struct_t *pns_comp_for) {
    (void)pns_comp_for;
    // A comprehension runs as a function with one hidden parameter, the iterable. It has to be
    // entered before the element and the loop are compiled, so that it heads the table and gets
    // the first parameter slot.
    if (comp->pass == VT_PASS_SCOPE) {
        id_info_t *id = scope_find_or_add_id(scope, VT_QSTR_, ID_INFO_KIND_LOCAL);
        id->kind = ID_INFO_KIND_LOCAL;
        id->flags = ID_FLAG_IS_PARAM;
        scope->num_pos_args = 1;
    }
}

// Runs one pass over one scope. The same tree is walked in each pass and the emitter decides what
// to do with the calls, so the walk has to produce the same sequence each time. The result comes
// from the emitter's end_pass; in the emit pass, false makes compile_run repeat the pass.
bool compile_scope(compiler_t *comp, scope_t *scope, uint8_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    // Labels restart at 0 in each pass, so a jump target keeps the same number from one pass to
    // the next.
    comp->next_label = 0;
    vt_emit_common_t *ec = &comp->emit_common;
    ec->pass = pass;
    // ct_cur_child still holds the count left by the stack-size pass over this same scope, which
    // gives the array its length. It must be read before the reset below.
    if (pass == VT_PASS_CODE_SIZE) {
        ec->children = ec->ct_cur_child == 0 ? nullptr : m_new0(vt_raw_code_t *, ec->ct_cur_child);
    }
    ec->ct_cur_child = 0;
    EMIT_ARG(start_pass, pass, scope);
    // The sizes are cleared in the scope pass alone; later passes keep what has been gathered.
    if (pass == VT_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    vt_parse_node_t pn = scope->pn;
    // An eval input returns the value of its expression, where a module body returns None.
    if (pn_is_kind(pn, VT_RULE_eval_input)) {
        compile_node(comp, pns_of(pn)->nodes[0]);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_MODULE) {
        compile_node(comp, pn);
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_FUNCTION) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        if (pass == VT_PASS_SCOPE) {
            // Parameters go in before the body is walked, so they lead the table in order of
            // declaration and names in the body resolve to them.
            compile_scope_params(comp, pns->nodes[1], VT_RULE_typedargslist, true);
        }
        compile_node(comp, pns->nodes[3]);
        // Added even when the body ends in its own return, so running off the end yields None.
        EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_LAMBDA) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        EMIT_ARG(set_source_line, pns->source_line);
        if (pass == VT_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[0], VT_RULE_varargslist, false);
        }
        compile_node(comp, pns->nodes[1]);
        // In a generator lambda the value of the body is dropped and None is returned in its
        // place.
        if (scope->scope_flags & VT_SCOPE_FLAG_GENERATOR) {
            EMIT(pop_top);
            EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (scope->kind == SCOPE_CLASS) {
        vt_parse_node_struct_t *pns = pns_of(pn);
        if (pass == VT_PASS_SCOPE) {
            // __class__ is declared up front so that a nested function that reads it can find and
            // capture it. If that happens, the entry has become a cell by the later passes.
            id_info_t *id = scope_find_or_add_id(scope, VT_QSTR___class__, ID_INFO_KIND_LOCAL);
            id->kind = ID_INFO_KIND_LOCAL;
        }
        // The class body starts by copying the global __name__ to __module__ and setting
        // __qualname__ to the simple name, before the statements of the class run.
        compile_load_id(comp, VT_QSTR___name__);
        compile_store_id(comp, VT_QSTR___module__);
        EMIT_ARG(load_const_str, scope->simple_name);
        compile_store_id(comp, VT_QSTR___qualname__);
        compile_node(comp, pns->nodes[2]);
        id_info_t *id = scope_find(scope, VT_QSTR___class__);
        // If __class__ was captured, the body returns the cell itself, hence the fast load and not
        // the dereferencing one. Otherwise it returns None.
        if (id != nullptr && id->kind == ID_INFO_KIND_CELL) {
            EMIT_ARG(load_local, VT_QSTR___class__, id->local_num, VT_EMIT_IDOP_LOCAL_FAST);
        } else {
            EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else {
        // A comprehension: pn is the node holding the element and the comp_for.
        vt_parse_node_struct_t *pns = pns_of(pn);
        vt_parse_node_t pn_elem = pns->nodes[0];
        vt_parse_node_struct_t *pns_comp_for = pns_of(pns->nodes[1]);
        compile_scope_comp_start(comp, scope, pns_comp_for);
        EMIT_ARG(set_source_line, pns->source_line);
        // The collection is built first and stays on the stack beneath the iterator, so it is what
        // remains to be returned when the loop ends. A generator expression has no collection and
        // returns None.
        if (scope->kind == SCOPE_LIST_COMP) {
            EMIT_ARG(build, 0, VT_EMIT_BUILD_LIST);
        } else if (scope->kind == SCOPE_DICT_COMP) {
            EMIT_ARG(build, 0, VT_EMIT_BUILD_MAP);
        } else if (scope->kind == SCOPE_SET_COMP) {
            EMIT_ARG(build, 0, VT_EMIT_BUILD_SET);
        }
        if (scope->kind == SCOPE_GEN_EXPR) {
            // The argument is already an iterator: fill a four-slot iterator frame with it.
            EMIT(load_null);
            compile_load_id(comp, VT_QSTR_);
            EMIT(load_null);
            EMIT(load_null);
        } else {
            compile_load_id(comp, VT_QSTR_);
            EMIT_ARG(get_iter, true);
        }
        compile_scope_comp_iter(comp, pns_comp_for, pn_elem, 0);
        if (scope->kind == SCOPE_GEN_EXPR) {
            EMIT_ARG(load_const_tok, VT_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    }
    return EMIT(end_pass);
}

// ---- Slot numbering ----

void scope_compute_things(scope_t *scope) {
    // The star parameter follows all named parameters.
    if (scope->scope_flags & VT_SCOPE_FLAG_VARARGS) {
        // Scanning from the back finds the last named parameter before the star one, and the two
        // trade places. For "def f(a, *args, b, c)" the table a, args, b, c becomes a, c, b, args.
        // In "def f(a, *args)" no named parameter follows, so nothing moves. Body locals and the
        // double-star parameter fail the exact flag test and stay put.
        id_info_t *last_plain = nullptr;
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (last_plain != nullptr) {
                    id_info_t tmp = *id;
                    *id = *last_plain;
                    *last_plain = tmp;
                }
                break;
            }
            if (last_plain == nullptr && id->flags == ID_FLAG_IS_PARAM) {
                last_plain = id;
            }
        }
    }
    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        // __class__ in a class body gets no ordinary slot. If it was captured, the cell loop below
        // gives it one.
        if (scope->kind == SCOPE_CLASS && id->qst == VT_QSTR___class__) {
            continue;
        }
        // Closure analysis is over by now, so a name still implicit in a function is a true
        // global.
        if (scope_kind_is_function_like(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // Parameters are numbered by table order even if they became cells, because arguments
        // arrive by position.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        // Captured variables that are not parameters come after the locals and parameters.
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    // Free variables occupy the first slots and arrive as the first arguments.
    if (scope->parent != nullptr) {
        size_t num_free = 0;
        // Walks the parent's table in the same order as close_over_variables_etc, so that slot n
        // here receives the nth cell pushed there.
        for (size_t i = 0; i < scope->parent->id_info_len; ++i) {
            const id_info_t *pid = &scope->parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    id->local_num = static_cast<uint32_t>(num_free++);
                }
            }
        }
        // The other slots move up to make room. With parameter x at 0, local y at 1 and two free
        // variables, the free ones take 0 and 1, x moves to 2 and y to 3; num_pos_args goes from 1
        // to 3 and num_locals from 2 to 4.
        if (num_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; ++i) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num += num_free;
                }
            }
            scope->num_pos_args += num_free;
            scope->num_locals += num_free;
        }
    }
}

// The module's tables: 16-bit strings first (rounded up to whole words), then objects.
vt_module_constants_t build_constant_tables(vt_emit_common_t *ec) {
    size_t n_qstr = ec->qstr_map.used;
    size_t n_obj;
    vt_obj_t *objs;
    vt_obj_list_get(ec->const_obj_list, &n_obj, &objs);
    // Rounds up to a multiple of the object size, which must be a power of two for the mask to
    // work. With 8-byte objects, five strings take 10 bytes and the table gets 16, so the objects
    // behind it are aligned.
    size_t qstr_bytes = (n_qstr * sizeof(qstr_short_t) + sizeof(vt_obj_t) - 1) & ~(sizeof(vt_obj_t) - 1);
    // Both tables share one block, and obj_table points into its middle, so it cannot be freed by
    // itself. The spare object keeps the size above zero when both tables are empty.
    byte *block = static_cast<byte *>(m_malloc(qstr_bytes + n_obj * sizeof(vt_obj_t) + sizeof(vt_obj_t)));
    vt_module_constants_t c;
    c.qstr_table = reinterpret_cast<qstr_short_t *>(block);
    c.obj_table = reinterpret_cast<vt_obj_t *>(block + qstr_bytes);
    // The map is a hash table with gaps, so all its slots are visited and not just the first used
    // ones. The key is the string and the value its table index, which must lie below used.
    for (size_t i = 0; i < ec->qstr_map.alloc; ++i) {
        if (vt_map_slot_is_filled(&ec->qstr_map, i)) {
            const vt_map_elem_t *e = &ec->qstr_map.table[i];
            c.qstr_table[VT_OBJ_SMALL_INT_VALUE(e->value)] = static_cast<qstr_short_t>(VT_OBJ_QSTR_VALUE(e->key));
        }
    }
    for (size_t i = 0; i < n_obj; ++i) {
        c.obj_table[i] = objs[i];
    }
    return c;
}

// Called after success, after a recorded error and after an exception, so it has to cope with a
// compiler that was only partly set up. Pointers are cleared once their targets are freed.
void free_compiler_memory(compiler_t *comp) {
    if (comp->emit != nullptr) {
        vt_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // The link is read first because scope_free releases the node that holds it.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    comp->scope_tail = nullptr;
    vt_map_deinit(&comp->emit_common.qstr_map);
}

constexpr size_t COMP_MAX_EMIT_PASSES = 32;

// Compiler state and result live together in one heap block, so that what compile_run changed
// before a non-local jump can still be reached by the cleanup in vt_compile_to_raw_code.
struct compile_job_t {
    compiler_t comp;
    vt_compiled_module_t result;
};

void compile_run(compile_job_t *job, vt_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    compiler_t *comp = &job->comp;
    vt_module_context_t *context = m_new0(vt_module_context_t, 1);
    context->module.base.type = &vt_type_module;
    context->module.globals = vt_globals_get();
    job->result.context = context;

    comp->source_file = source_file;
    comp->is_repl = is_repl;
    // Zero would not do as a marker for "not in a loop", since label numbering starts at 0.
    comp->break_label = COMP_NO_LABEL;
    comp->continue_label = COMP_NO_LABEL;
    vt_map_init(&comp->emit_common.qstr_map, 8);
    comp->emit_common.const_obj_list = vt_obj_new_list(0, nullptr);
    vt_emit_common_use_qstr(&comp->emit_common, source_file);

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, VT_EMIT_OPT_NONE);
    comp->emit = vt_emit_bc_new(&comp->emit_common);

    size_t max_num_labels = 0;
    // Parents come before children in the list, so the bindings of a function are complete before
    // the names of its nested functions are resolved. That is why an inner function may use a
    // variable that the outer one assigns further down.
    for (scope_t *s = comp->scope_head; s != nullptr && !comp_has_error(comp); s = s->next) {
        compile_scope(comp, s, VT_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            id_info_t *id = &s->id_info[i];
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Names that were bound or declared in the scope have another kind by now, so just
                // the unresolved ones are looked for outside.
                scope_check_to_close_over(s, id);
            }
        }
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    // Needs a loop of its own: resolving a later scope can still turn a local of an earlier one
    // into a cell, so slots wait until the whole list is analysed. List order also settles a
    // parent's table before its children number their free variables by it.
    for (scope_t *s = comp->scope_head; s != nullptr && !comp_has_error(comp); s = s->next) {
        scope_compute_things(s);
    }
    // One emitter serves all scopes, so it is sized for the scope with the most labels.
    vt_emit_bc_set_max_num_labels(comp->emit, max_num_labels);
    for (scope_t *s = comp->scope_head; s != nullptr && !comp_has_error(comp); s = s->next) {
        compile_scope(comp, s, VT_PASS_STACK_SIZE);
        if (!comp_has_error(comp)) {
            compile_scope(comp, s, VT_PASS_CODE_SIZE);
        }
        // Emitting repeats until end_pass reports success. If the 32nd attempt still fails,
        // n_passes is 32 and the error is raised.
        for (size_t n_passes = 1; !comp_has_error(comp) && !compile_scope(comp, s, VT_PASS_EMIT); ++n_passes) {
            if (n_passes >= COMP_MAX_EMIT_PASSES) {
                // Jump sizes that never settle: report instead of looping.
                vt_raise_RuntimeError(VT_ERROR_TEXT("bytecode overflow"));
            }
        }
        // The array belongs to the scope just finished. Clearing the pointer keeps the next scope
        // from seeing it before its own code-size pass.
        comp->emit_common.children = nullptr;
    }
    if (comp_has_error(comp)) {
        // A line of 0 means the error carried none, so the start of the current scope stands in
        // for it.
        if (comp->compile_error_line == 0 && comp->scope_cur != nullptr &&
            vt_parse_node_is_struct(comp->scope_cur->pn)) {
            comp->compile_error_line = pns_of(comp->scope_cur->pn)->source_line;
        }
        qstr block = comp->scope_cur != nullptr ? comp->scope_cur->simple_name : qstr(VT_QSTR__lt_module_gt_);
        vt_obj_exception_add_traceback(comp->compile_error, source_file, comp->compile_error_line, block);
        return;
    }
    context->constants = build_constant_tables(&comp->emit_common);
    // The scopes are freed before the caller sees the result, so the pointer must be copied out
    // here.
    job->result.raw_code = module_scope->raw_code;
    job->result.n_qstr = comp->emit_common.qstr_map.used;
    size_t n_obj;
    vt_obj_t *objs;
    vt_obj_list_get(comp->emit_common.const_obj_list, &n_obj, &objs);
    job->result.n_obj = n_obj;
}

}  // namespace

vt_compiled_module_t vt_compile_to_raw_code(vt_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    compile_job_t *job = m_new0(compile_job_t, 1);
    nlr_buf_t nlr;
    // nlr_push returns 0 on the direct call and nonzero when an exception jumps back here. The
    // second path does the same cleanup and then passes the exception on.
    if (nlr_push(&nlr) == 0) {
        compile_run(job, parse_tree, source_file, is_repl);
        nlr_pop();
    } else {
        free_compiler_memory(&job->comp);
        vt_parse_tree_clear(parse_tree);
        m_del(compile_job_t, job, 1);
        nlr_jump(nlr.ret_val);
    }
    free_compiler_memory(&job->comp);
    vt_parse_tree_clear(parse_tree);
    // The error and the result are copied out before the job that holds them is freed.
    vt_obj_t error = job->comp.compile_error;
    vt_compiled_module_t result = job->result;
    m_del(compile_job_t, job, 1);
    // A recorded syntax error is raised last, after the protected region has ended, so raising it
    // leaks none of the compiler's memory.
    if (error != VT_OBJ_NULL) {
        nlr_jump(VT_OBJ_TO_PTR(error));
    }
    return result;
}

// Wraps the module's code in a function object without running it; executing the module is up to
// the caller.
vt_obj_t vt_compile(vt_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    vt_compiled_module_t m = vt_compile_to_raw_code(parse_tree, source_file, is_repl);
    return vt_make_function_from_proto_fun(m.raw_code, m.context, nullptr);
}

// ---- Node dispatch ----

namespace {

typedef void (*compile_function_t)(compiler_t *, vt_parse_node_struct_t *);

void compile_pass_stmt(compiler_t *comp, vt_parse_node_struct_t *pns) { compile_generic_all_nodes(comp, pns); }

// Indexed directly by rule number, so the order must match the rule enumeration exactly; an entry
// out of place sends nodes to the wrong handler. Too many entries fail to compile, but too few
// leave null pointers at the end without a complaint.
constexpr compile_function_t compile_function_table[VT_RULE_LAST_COMPILED + 1] = {
    compile_generic_all_nodes,     // file_input
    compile_generic_all_nodes,     // file_input_2
    compile_decorated,             // decorated
    compile_funcdef,               // funcdef
    compile_generic_all_nodes,     // simple_stmt_2
    compile_expr_stmt,             // expr_stmt
    compile_generic_tuple,         // testlist_star_expr
    compile_del_stmt,              // del_stmt
    compile_pass_stmt,             // pass_stmt
    compile_break_cont_stmt,       // break_stmt
    compile_break_cont_stmt,       // continue_stmt
    compile_return_stmt,           // return_stmt
    compile_yield_stmt,            // yield_stmt
    compile_raise_stmt,            // raise_stmt
    compile_import_name,           // import_name
    compile_import_from,           // import_from
    compile_global_nonlocal_stmt,  // global_stmt
    compile_global_nonlocal_stmt,  // nonlocal_stmt
    compile_assert_stmt,           // assert_stmt
    compile_async_stmt,            // async_stmt
    compile_if_stmt,               // if_stmt
    compile_while_stmt,            // while_stmt
    compile_for_stmt,              // for_stmt
    compile_try_stmt,              // try_stmt
    compile_with_stmt,             // with_stmt
    compile_generic_all_nodes,     // suite_block_stmts
    compile_namedexpr,             // namedexpr_test
    compile_test_if_expr,          // test_if_expr
    compile_lambdef,               // lambdef
    compile_lambdef,               // lambdef_nocond
    compile_or_and_test,           // or_test
    compile_or_and_test,           // and_test
    compile_not_test_2,            // not_test_2
    compile_comparison,            // comparison
    compile_star_expr,             // star_expr
    compile_binary_op,             // expr
    compile_binary_op,             // xor_expr
    compile_binary_op,             // and_expr
    compile_term,                  // shift_expr
    compile_term,                  // arith_expr
    compile_term,                  // term
    compile_factor_2,              // factor_2
    compile_power,                 // power
    compile_atom_expr_await,       // atom_expr_await
    compile_atom_expr_normal,      // atom_expr_normal
    compile_atom_paren,            // atom_paren
    compile_atom_bracket,          // atom_bracket
    compile_atom_brace,            // atom_brace
    compile_trailer_paren,         // trailer_paren
    compile_trailer_bracket,       // trailer_bracket
    compile_trailer_period,        // trailer_period
    compile_generic_tuple,         // subscriptlist
    compile_subscript,             // subscript_2
    compile_subscript,             // subscript_3
    compile_generic_tuple,         // testlist
    compile_dictorsetmaker_item,   // dictorsetmaker_item
    compile_classdef,              // classdef
    compile_yield_expr,            // yield_expr
    compile_const_object,          // const_object
};

}  // namespace

void compile_node(compiler_t *comp, vt_parse_node_t pn) {
    // An optional part that is absent, such as a missing child, produces no code.
    if (vt_parse_node_is_null(pn)) {
        return;
    }
    // Must come before the leaf switch, which has no case for small integers and would take one
    // for a token.
    if (vt_parse_node_is_small_int(pn)) {
        EMIT_ARG(load_const_small_int, vt_parse_node_leaf_small_int(pn));
        return;
    }
    if (vt_parse_node_is_leaf(pn)) {
        vt_uint_t arg = vt_parse_node_leaf_arg(pn);
        switch (vt_parse_node_leaf_kind(pn)) {
            case VT_PARSE_NODE_ID:
                compile_load_id(comp, arg);
                break;
            case VT_PARSE_NODE_STRING:
                EMIT_ARG(load_const_str, arg);
                break;
            default:
                // A stray newline in the tree is an empty statement and emits nothing; other
                // tokens here stand for constants.
                if (arg != VT_TOKEN_NEWLINE) {
                    EMIT_ARG(load_const_tok, static_cast<vt_token_kind_t>(arg));
                }
                break;
        }
        return;
    }
    // The tree is walked recursively: deep nesting must end in an exception, not a crash.
    vt_cstack_check();
    vt_parse_node_struct_t *pns = pns_of(pn);
    // The line is set before the node's own code, so that instructions emitted from here on are
    // attributed to it until a nested node sets another.
    EMIT_ARG(set_source_line, pns->source_line);
    size_t kind = pns_kind(pns);
    if (kind > VT_RULE_LAST_COMPILED) {
        // Only reachable from a malformed tree; report instead of crashing.
        compile_syntax_error(comp, pn, VT_ERROR_TEXT("invalid syntax"));
        return;
    }
    compile_function_table[kind](comp, pns);
}
