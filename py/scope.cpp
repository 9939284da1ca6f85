/*
 * Builds the identifier table of each scope and works out which names an inner scope takes from an
 * enclosing one. Lookups go through the linear search in scope_find, and scope_find_or_add_id
 * appends when it finds nothing. scope_new leaves parent null, so the caller has to link scopes
 * before the functions that climb the parent chain can see past the scope they are given.
 */
#include "py/scope.h"

namespace {

// Indexed by scope_kind_t, so the order must follow that enum. The null entries are SCOPE_CLASS
// and SCOPE_FUNCTION, which scope_new names from the parse node.
constexpr uint16_t scope_simple_name_table[] = {
    VT_QSTR__lt_module_gt_,   VT_QSTR_NULL,             VT_QSTR__lt_lambda_gt_, VT_QSTR__lt_listcomp_gt_,
    VT_QSTR__lt_dictcomp_gt_, VT_QSTR__lt_setcomp_gt_, VT_QSTR__lt_genexpr_gt_, VT_QSTR_NULL,
};

}  // namespace

scope_t *scope_new(scope_kind_t kind, vt_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = kind;
    scope->pn = pn;
    scope->emit_options = emit_options;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // funcdef and classdef: the name is the second token.
        vt_parse_node_struct_t *pns = vt_parse_node_struct(pn);
        scope->simple_name = static_cast<uint16_t>(vt_parse_node_leaf_arg(pns->nodes[0]));
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = vt_emit_glue_new_raw_code();
    scope->id_info_alloc = 4;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    m_del(scope_t, scope, 1);
}

// An existing entry keeps its kind; the argument applies only to a new one.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (added != nullptr) {
        *added = id == nullptr;
    }
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        // Capacity goes 4, 10, 16 and so on. The array may move, so id_info_t pointers taken
        // earlier from this scope must not be used after an add.
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, scope->id_info_alloc + 6);
        scope->id_info_alloc += 6;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// The nearest enclosing scope that has the name decides, and if its entry is of a global kind, id
// stays unchanged. Example: f binds x, g inside f does not mention it, and h inside g reads it.
// Then x becomes FREE in h and g, and CELL in f.
void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    // Modules are never searched: a name bound only there stays global.
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        id_info_t *found = scope_find(s, id->qst);
        if (found == nullptr) {
            continue;
        }
        if (found->kind == ID_INFO_KIND_LOCAL || found->kind == ID_INFO_KIND_CELL ||
            found->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            for (scope_t *t = scope->parent; t != s; t = t->parent) {
                // Intermediate scopes pass the variable through. The lookup order
                // matters: `found` may move if t == s, which the loop excludes.
                id_info_t *mid = scope_find_or_add_id(t, id->qst, ID_INFO_KIND_FREE);
                (void)mid;
            }
            found = scope_find(s, id->qst);
            if (found->kind == ID_INFO_KIND_LOCAL) {
                found->kind = ID_INFO_KIND_CELL;
            }
        }
        return;
    }
}
