// Binding a call's arguments into a fresh code state.
#include <cstring>

#include "py/bc_frame.h"

VT_NORETURN static void raise_positional_count(size_t expected, size_t given) {
    vt_raise_TypeError_varg(VT_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                            static_cast<int>(expected), static_cast<int>(given));
}

// Turns a key that is not yet a qstr into one, so that names can be compared as numbers.
static qstr keyword_qstr(vt_obj_t key) {
    return vt_obj_is_qstr(key) ? VT_OBJ_QSTR_VALUE(key) : vt_obj_str_get_qstr(key);
}

// May raise TypeError (and MemoryError).
void vt_setup_code_state(vt_code_state_t *code_state, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // The caller must have set fun_bc and n_state, with room for n_state objects, before this
    // runs.
    vt_obj_fun_bc_t *self = code_state->fun_bc;
    const byte *ip = self->bytecode;
    size_t n_state_sig, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args;
    if (VT_LIKELY(!(ip[0] & 0x80))) {
        // One signature byte: no flags, keyword-only or default parameters.
        n_pos_args = ip[0] & 3;
        scope_flags = n_kwonly_args = n_def_pos_args = 0;
        ip += 1;
    } else {
        vt_bc_decode_signature(&ip, &n_state_sig, &n_exc_stack, &scope_flags, &n_pos_args, &n_kwonly_args,
                               &n_def_pos_args);
    }
    size_t n_info, n_cell;
    if (VT_LIKELY(!(ip[0] & 0x80))) {
        n_info = (ip[0] >> 1) & 0x3f;
        n_cell = ip[0] & 1;
        ip += 1;
    } else {
        vt_bc_decode_size(&ip, &n_info, &n_cell);
    }
    const byte *code_info = ip;

    size_t n_state = code_state->n_state;
    // The value stack grows up from state[0] and starts empty, one below it, while locals fill the
    // same array downwards from its end.
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // Cleared slots read as VT_OBJ_NULL, which the code below takes to mean "not yet bound".
    std::memset(code_state->state, 0, n_state * sizeof(vt_obj_t));
    vt_obj_t *var = &code_state->state[n_state - 1];  // slot k is var[-k]

    const size_t n_params = n_pos_args + n_kwonly_args;
    const size_t star_slot = n_params;
    // Slots run: parameters, the extra-positionals tuple if any, then the keyword dict. With 2
    // positional and 1 keyword-only parameters the tuple is slot 3 and the dict slot 4, or 3
    // without a tuple.
    const size_t dstar_slot = n_params + ((scope_flags & VT_SCOPE_FLAG_VARARGS) ? 1 : 0);
    // Must be taken before n_args is cut down below, or it would point into the surplus
    // positionals.
    const vt_obj_t *kwargs = args + n_args;

    if (n_args > n_pos_args) {
        if (!(scope_flags & VT_SCOPE_FLAG_VARARGS)) {
            raise_positional_count(n_pos_args, n_args);
        }
        var[-static_cast<ptrdiff_t>(star_slot)] = vt_obj_new_tuple(n_args - n_pos_args, args + n_pos_args);
        // The surplus is in the tuple now, so the copy loop must stop at the declared parameters.
        n_args = n_pos_args;
    } else {
        if (scope_flags & VT_SCOPE_FLAG_VARARGS) {
            var[-static_cast<ptrdiff_t>(star_slot)] = vt_const_empty_tuple;
        }
        // Defaults are filled early only when no keyword can arrive; otherwise a default would
        // look like a bound value and make a valid keyword a duplicate.
        if (n_kw == 0 && !(scope_flags & VT_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args + n_def_pos_args < n_pos_args) {
                raise_positional_count(n_pos_args - n_def_pos_args, n_args);
            }
            for (size_t i = n_args; i < n_pos_args; ++i) {
                // Defaults belong to the last parameters: with 3 parameters, 2 defaults and 2
                // arguments, slot 2 takes extra_args[2 - (3 - 2)], the second default.
                var[-static_cast<ptrdiff_t>(i)] = self->extra_args[n_def_pos_args - (n_pos_args - i)];
            }
        }
    }
    for (size_t i = 0; i < n_args; ++i) {
        var[-static_cast<ptrdiff_t>(i)] = args[i];
    }

    if (n_kw != 0 || (scope_flags & VT_SCOPE_FLAG_DEFKWARGS)) {
        vt_obj_t dict = VT_OBJ_NULL;
        if (scope_flags & VT_SCOPE_FLAG_VARKEYWORDS) {
            // Created even when no keywords were passed, so the parameter is always bound to a
            // dict.
            dict = vt_obj_new_dict(n_kw);
            var[-static_cast<ptrdiff_t>(dstar_slot)] = dict;
        }
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        for (size_t k = 0; k < n_kw; ++k) {
            qstr name = keyword_qstr(kwargs[2 * k]);
            // Names are variable-length, so the list is walked afresh for each keyword; the
            // position of the match is also the slot number.
            const byte *p = vt_decode_uint_skip(code_info);  // past the scope's name
            size_t j = 0;
            for (; j < n_params; ++j) {
                if (qstr_table[vt_decode_uint(&p)] == name) {
                    break;
                }
            }
            if (j == n_params) {
                if (dict == VT_OBJ_NULL) {
                    vt_raise_TypeError_varg(VT_ERROR_TEXT("unexpected keyword argument '%q'"), name);
                }
                vt_map_elem_t *elem =
                    vt_map_lookup(vt_obj_dict_get_map(dict), kwargs[2 * k], VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
                // A newly added entry has no value yet, so one already present means the same
                // extra keyword came twice.
                if (elem->value != VT_OBJ_NULL) {
                    vt_raise_TypeError_varg(VT_ERROR_TEXT("function got multiple values for argument '%q'"), name);
                }
                elem->value = kwargs[2 * k + 1];
                continue;
            }
            // The slot may have been bound by a positional or by an earlier keyword.
            if (var[-static_cast<ptrdiff_t>(j)] != VT_OBJ_NULL) {
                vt_raise_TypeError_varg(VT_ERROR_TEXT("function got multiple values for argument '%q'"), name);
            }
            var[-static_cast<ptrdiff_t>(j)] = kwargs[2 * k + 1];
        }
        // Positional defaults for the last D parameters, then what is still missing.
        for (size_t i = 0; i < n_def_pos_args; ++i) {
            // Fills just the slots still unbound: with 3 parameters and 2 defaults, extra_args[0]
            // goes to slot 1 and extra_args[1] to slot 2.
            vt_obj_t *slot = &var[-static_cast<ptrdiff_t>(n_pos_args - n_def_pos_args + i)];
            if (*slot == VT_OBJ_NULL) {
                *slot = self->extra_args[i];
            }
        }
        for (size_t i = n_pos_args; i-- > 0;) {
            if (var[-static_cast<ptrdiff_t>(i)] == VT_OBJ_NULL) {
                vt_raise_TypeError_varg(VT_ERROR_TEXT("function missing required positional argument #%d"),
                                        static_cast<int>(i));
            }
        }
        if (n_kwonly_args != 0) {
            // The dict of keyword-only defaults is stored right after the positional defaults.
            vt_obj_t kw_defaults = (scope_flags & VT_SCOPE_FLAG_DEFKWARGS) ? self->extra_args[n_def_pos_args]
                                                                           : VT_OBJ_NULL;
            // Skips the scope's name and the positional names to reach the first keyword-only
            // name.
            const byte *p = vt_decode_uint_skip(code_info);
            for (size_t i = 0; i < n_pos_args; ++i) {
                p = vt_decode_uint_skip(p);
            }
            for (size_t i = n_pos_args; i < n_params; ++i) {
                qstr name = qstr_table[vt_decode_uint(&p)];
                vt_obj_t *slot = &var[-static_cast<ptrdiff_t>(i)];
                if (*slot != VT_OBJ_NULL) {
                    continue;
                }
                vt_map_elem_t *elem = nullptr;
                if (kw_defaults != VT_OBJ_NULL) {
                    elem = vt_map_lookup(vt_obj_dict_get_map(kw_defaults), VT_OBJ_NEW_QSTR(name), VT_MAP_LOOKUP);
                }
                // Without a default dict, or without an entry in it, the parameter was required.
                if (elem == nullptr) {
                    vt_raise_TypeError_varg(VT_ERROR_TEXT("function missing required keyword argument '%q'"),
                                            name);
                }
                *slot = elem->value;
            }
        }
    } else {
        // With neither keywords nor a default dict, nothing could bind a keyword-only parameter.
        if (n_kwonly_args != 0) {
            vt_raise_TypeError(VT_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (scope_flags & VT_SCOPE_FLAG_VARKEYWORDS) {
            var[-static_cast<ptrdiff_t>(dstar_slot)] = vt_obj_new_dict(0);
        }
    }

    // Cells for the locals that closures capture.
    const byte *cells = code_info + n_info;
    // Each cell byte is a local's slot number. Wrapping comes last because the binding above tests
    // and stores plain values; a local still unbound gets a cell holding VT_OBJ_NULL.
    for (size_t i = 0; i < n_cell; ++i) {
        vt_obj_t *slot = &var[-static_cast<ptrdiff_t>(cells[i])];
        *slot = vt_obj_new_cell(*slot);
    }
    // Execution starts at the first instruction, just past the cell bytes.
    code_state->ip = cells + n_cell;
}
