// Argument counts, keyword parsing and the standard validation messages.
#include "py/obj.h"
#include "py/runtime.h"

// Unpacks the accepted counts from one word: bit 0 says whether keywords are allowed, bits 1 to 16
// hold the maximum and the bits from 17 up the minimum. One to two positionals without keywords is
// (1 << 17) | (2 << 1) = 131076. Returns quietly when the counts fit.
void vt_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;
    if (n_kw > 0 && !takes_kw) {
        vt_raise_TypeError(VT_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)n_args_min, (int)n_args);
        }
    } else {
        // The message gives the shortfall, not the minimum: 1 argument against a minimum of 3
        // reports 2 missing.
        if (n_args < n_args_min) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("function missing %d required positional arguments"),
                                    (int)(n_args_min - n_args));
        }
        if (n_args > n_args_max) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                    (int)n_args_max, (int)n_args);
        }
    }
}

// Fills out_vals[i] for the parameters in table order: by position first, then by keyword, then
// from the default. A raise can leave earlier entries already written. Arguments used are counted
// on the way, and the totals at the end expose those that no parameter took.
void vt_arg_parse_all(size_t n_pos, const vt_obj_t *pos, vt_map_t *kws, size_t n_allowed, const vt_arg_t *allowed,
                      vt_arg_val_t *out_vals) {
    size_t pos_found = 0, kws_found = 0;
    for (size_t i = 0; i < n_allowed; ++i) {
        vt_obj_t given;
        if (i < n_pos) {
            // Positionals are matched by index, so reaching a keyword-only entry here means too
            // many were given.
            if (allowed[i].flags & VT_ARG_KW_ONLY) {
                vt_raise_TypeError(VT_ERROR_TEXT("extra positional arguments given"));
            }
            pos_found++;
            given = pos[i];
        } else {
            // Runs only for parameters not filled by position, so a keyword repeating a positional
            // stays uncounted and fails the check at the end.
            vt_map_elem_t *kw = kws == nullptr
                                    ? nullptr
                                    : vt_map_lookup(kws, VT_OBJ_NEW_QSTR(allowed[i].qst), VT_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & VT_ARG_REQUIRED) {
                    vt_raise_TypeError_varg(VT_ERROR_TEXT("'%q' argument required"), (qstr)allowed[i].qst);
                }
                // The default is copied as it stands, without the conversion below, so the table
                // must already hold it in the right member.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // The kind bits choose which member of out_vals[i] is written; any other kind keeps the
        // object unconverted.
        switch (allowed[i].flags & VT_ARG_KIND_MASK) {
            case VT_ARG_BOOL:
                out_vals[i].u_bool = vt_obj_is_true(given);
                break;
            case VT_ARG_INT:
                out_vals[i].u_int = vt_obj_get_int(given);
                break;
            default:
                out_vals[i].u_obj = given;
                break;
        }
    }
    // The loop counts at most n_allowed positionals, so a longer list shows up here.
    if (pos_found < n_pos) {
        vt_raise_TypeError(VT_ERROR_TEXT("extra positional arguments given"));
    }
    // Fewer keywords used than present means an unknown name, a repeat of a positional, or the
    // same key twice.
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that matches no parameter after the positionals.
        for (size_t j = 0; j < kws->alloc; ++j) {
            if (!vt_map_slot_is_filled(kws, j)) {
                continue;
            }
            vt_obj_t key = kws->table[j].key;
            bool matched = false;
            // Starting at n_pos makes a repeated positional count as unmatched: with parameters a
            // and b, one positional plus a=2 searches b alone and names a.
            for (size_t i = n_pos; i < n_allowed && !matched; ++i) {
                matched = key == VT_OBJ_NEW_QSTR(allowed[i].qst);
            }
            if (!matched) {
                if (vt_obj_is_qstr(key)) {
                    vt_raise_TypeError_varg(VT_ERROR_TEXT("unexpected keyword argument '%q'"),
                                            VT_OBJ_QSTR_VALUE(key));
                }
                vt_raise_TypeError_varg(VT_ERROR_TEXT("unexpected keyword argument '%q'"),
                                        vt_obj_str_get_qstr(key));
            }
        }
        // Reached when each key has a parameter but the totals still differ, as with a key given
        // twice in an array of pairs.
        vt_raise_TypeError(VT_ERROR_TEXT("extra keyword arguments given"));
    }
}

// Expects args to hold n_pos values followed by n_kw key/value pairs: 1 positional and 2 keywords
// take 5 slots, with the pairs starting at args + 1.
void vt_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const vt_obj_t *args, size_t n_allowed,
                               const vt_arg_t *allowed, vt_arg_val_t *out_vals) {
    // The key/value pairs after the positionals, as a fixed map (not copied).
    vt_map_t kw_args;
    kw_args.all_keys_are_qstrs = 1;
    kw_args.is_fixed = 1;
    kw_args.is_ordered = 1;
    kw_args.used = n_kw;
    kw_args.alloc = n_kw;
    // Two adjacent objects are read as one map element, key first. The const is cast away just to
    // fit the field; the parser looks keys up without adding any.
    kw_args.table = reinterpret_cast<vt_map_elem_t *>(const_cast<vt_obj_t *>(args + n_pos));
    vt_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

VT_NORETURN void vt_arg_error_unimpl_kw() {
    vt_raise_NotImplementedError(VT_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

VT_NORETURN void vt_arg_error_invalid(qstr arg_name) {
    vt_raise_ValueError_varg(VT_ERROR_TEXT("Invalid %q"), arg_name);
}

vt_int_t vt_arg_validate_int_min(vt_int_t i, vt_int_t min, qstr arg_name) {
    if (i < min) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

// Both bounds are inclusive; the accepted value is returned so that a check can sit inside an
// expression.
vt_int_t vt_arg_validate_int_range(vt_int_t i, vt_int_t min, vt_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

vt_float_t vt_arg_validate_float_range(vt_float_t f, vt_int_t min, vt_int_t max, qstr arg_name) {
    // Written as a negated "in range" test so that NaN, which fails both comparisons, is rejected
    // too.
    if (!(f >= static_cast<vt_float_t>(min) && f <= static_cast<vt_float_t>(max))) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return f;
}

vt_float_t vt_arg_validate_type_float(vt_obj_t obj, qstr arg_name) {
    vt_float_t value;
    if (!vt_obj_get_float_maybe(obj, &value)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)VT_QSTR_float,
                                vt_obj_get_type_qstr(obj));
    }
    return value;
}

// VT_OBJ_NULL selects the default, which then goes through the same sign check. None is a real
// object and takes the type check instead.
vt_float_t vt_arg_validate_obj_float_non_negative(vt_obj_t float_in, vt_float_t default_for_null, qstr arg_name) {
    vt_float_t f = float_in == VT_OBJ_NULL ? default_for_null : vt_arg_validate_type_float(float_in, arg_name);
    if (!(f >= 0)) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}

size_t vt_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

size_t vt_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

size_t vt_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q length must be <= %d"), arg_name, (int)max);
    }
    return length;
}

size_t vt_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    if (length < min || length > max) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q length must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return length;
}

// Both ends are inclusive, so a sequence of n items passes max = n - 1. When it is empty, the
// range 0 to -1 rejects each index.
vt_int_t vt_arg_validate_index_range(vt_int_t index, vt_int_t min, vt_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        vt_raise_IndexError_varg(VT_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

// Compares type pointers for identity, so an instance of a subclass is refused.
vt_obj_t vt_arg_validate_type(vt_obj_t obj, const vt_obj_type_t *type, qstr arg_name) {
    if (vt_obj_get_type(obj) != type) {  // also the words that encode their value (str, int, float)
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)type->name,
                                vt_obj_get_type_qstr(obj));
    }
    return obj;
}

vt_obj_t vt_arg_validate_type_or_none(vt_obj_t obj, const vt_obj_type_t *type, qstr arg_name) {
    if (obj != vt_const_none && !vt_obj_is_exact_type(obj, type)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)VT_QSTR_None, vt_obj_get_type_qstr(obj));
    }
    return obj;
}

// Returns the converted integer rather than the object, unlike the two checks above.
vt_int_t vt_arg_validate_type_int(vt_obj_t obj, qstr arg_name) {
    vt_int_t value;
    if (!vt_obj_get_int_maybe(obj, &value)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)VT_QSTR_int,
                                vt_obj_get_type_qstr(obj));
    }
    return value;
}
