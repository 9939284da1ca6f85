// Helpers on object words: type lookup, printing, truth, equality, conversions,
// lengths, subscription, buffers, identity and protocols.
#include "py/obj.h"

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/vtprint.h"
#include "supervisor/shared/background_callback.h"

// ---- Types ----

const vt_obj_type_t *vt_obj_get_type_of_word(vt_obj_t o_in) {
    // The small-integer test comes first because such a word carries its value in itself and needs
    // no lookup.
    if (vt_obj_is_small_int(o_in)) {
        return &vt_type_int;
    }
    // Only a word that passes this test is followed as a pointer. The type pointer is read from
    // the object's base, so a heap object must have its type set before it is handed to code here.
    if (vt_obj_is_obj(o_in)) {
        return VT_OBJ_TO_PTR<vt_obj_base_t>(o_in)->type;
    }
    // A word that is neither small integer nor pointer is a float unless bits 23-31 are all clear
    // and the low three bits are 110. For example 0x0e masks to 0x6 and is an immediate, while a
    // word with bit 23 set is a float whatever its low bits are.
    if ((o_in & 0xff800007) != 0x6) {
        return &vt_type_float;
    }
    // Bits 3-4: qstr 00 or 10, None 01, False/True 11.
    static const vt_obj_type_t *const immediate_types[4] = {&vt_type_str, &vt_type_NoneType, &vt_type_str,
                                                            &vt_type_bool};
    // For 0x0e the shift gives 1, so None; 0x1e gives 3, so bool; 0x16 gives 2, so an interned
    // string.
    return immediate_types[(o_in >> 3) & 3];
}

qstr vt_obj_get_type_qstr(vt_obj_t o_in) { return vt_obj_get_type(o_in)->name; }

const char *vt_obj_get_type_str(vt_obj_t o_in) { return qstr_str(vt_obj_get_type_qstr(o_in)); }

// num_bytes is the size of the whole object, base included. The flags ask for an exception on
// failure, which is why the result is used without a null check. Only the type is set here; the
// caller fills in the other fields.
void *vt_obj_malloc_helper(size_t num_bytes, const vt_obj_type_t *type) {
    vt_obj_base_t *base =
        static_cast<vt_obj_base_t *>(m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT));
    base->type = type;
    return base;
}

// Works as the helper above, but also asks the allocator to mark the block as having a finaliser.
void *vt_obj_malloc_with_finaliser_helper(size_t num_bytes, const vt_obj_type_t *type) {
    vt_obj_base_t *base = static_cast<vt_obj_base_t *>(
        m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER));
    base->type = type;
    return base;
}

// Having a call slot is normally enough. Instances of user classes share one call slot whether or
// not their class can be called, so for them the instance itself is asked.
bool vt_obj_is_callable(vt_obj_t o_in) {
    const vt_obj_type_t *type = vt_obj_get_type(o_in);
    if (!VT_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    if (VT_OBJ_TYPE_GET_SLOT(type, call) == vt_obj_instance_call) {
        return vt_obj_instance_is_callable(o_in);
    }
    return true;
}

// ---- Printing ----

void vt_obj_print_helper(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    // Print slots can come back here for nested items, so the C stack depth is checked at each
    // level before going deeper.
    vt_cstack_check();
    background_callback_run_all();
    // A pending ctrl-C stops the output of a huge structure early.
    if (VT_STATE_THREAD(vt_pending_exception) == VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception))) {
        return;
    }
    const vt_obj_type_t *type = vt_obj_get_type(o_in);
    // Types without the JSON flag are refused before their print slot runs, so nothing of this
    // object is written when the error is raised.
    if (kind == PRINT_JSON && !(type->flags & VT_TYPE_FLAG_JSON)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)VT_QSTR_json);
    }
    if (VT_OBJ_TYPE_HAS_SLOT(type, print)) {
        VT_OBJ_TYPE_GET_SLOT(type, print)(print, o_in, kind);
    } else {
        vt_printf(print, "<%q>", (qstr)type->name);
    }
}

void vt_obj_print(vt_obj_t o_in, vt_print_kind_t kind) { vt_obj_print_helper(&vt_sys_stdout_print, o_in, kind); }

// ---- Truth and equality ----

bool vt_obj_is_true(vt_obj_t arg) {
    // The cheap cases are settled by comparing words. After them the type's own truth answer is
    // tried, then its length, and an object that offers neither is true.
    if (arg == vt_const_false || arg == vt_const_none) {
        return false;
    }
    if (arg == vt_const_true) {
        return true;
    }
    if (vt_obj_is_small_int(arg)) {
        return VT_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    const vt_obj_type_t *type = vt_obj_get_type(arg);
    if (VT_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        vt_obj_t result = VT_OBJ_TYPE_GET_SLOT(type, unary_op)(VT_UNARY_OP_BOOL, arg);
        // A null word means that the slot doesn't answer this operation, so the length is tried
        // next. A real answer counts as true only if it is the True word itself.
        if (result != VT_OBJ_NULL) {
            return result == vt_const_true;
        }
    }
    vt_obj_t len = vt_obj_len_maybe(arg);
    if (len != VT_OBJ_NULL) {
        // The length is decoded without a check, so a slot that answers the length operation must
        // return a small integer.
        return VT_OBJ_SMALL_INT_VALUE(len) != 0;
    }
    return true;
}

// Returns an object word, not a C bool: for ==, whatever the type's slot answers is passed on
// unchanged. Each operand gets at most one turn as the left side, and if neither type answers,
// identity decides.
vt_obj_t vt_obj_equal_not_equal(vt_binary_op_t op, vt_obj_t o1, vt_obj_t o2) {
    // These two words already take account of the operator, so the exits below needn't test it
    // again. For != the word for equal operands is False.
    vt_obj_t equal = op == VT_BINARY_OP_NOT_EQUAL ? vt_const_false : vt_const_true;
    vt_obj_t unequal = op == VT_BINARY_OP_NOT_EQUAL ? vt_const_true : vt_const_false;

    // The same word means equal, except for types flagged as irreflexive, whose values may differ
    // from themselves and must go on to their slot. Small integers skip the type lookup.
    if (o1 == o2 && (vt_obj_is_small_int(o1) || !(vt_obj_get_type(o1)->flags & VT_TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return equal;
    }
    bool swapped = false;
    if (vt_obj_is_str(o1)) {
        if (vt_obj_is_str(o2)) {
            if (vt_obj_is_qstr(o1) && vt_obj_is_qstr(o2)) {
                return unequal;  // distinct interned strings have distinct texts
            }
            // At least one of the two isn't interned, so different words may still hold the same
            // text and the contents must be compared.
            return vt_obj_str_equal(o1, o2) ? equal : unequal;
        }
        // A string against another type: the other operand moves to the left so that its type is
        // asked. Setting swapped makes this the only round of the loop.
        vt_obj_t t = o1;
        o1 = o2;
        o2 = t;
        swapped = true;
    } else if (vt_obj_is_small_int(o1)) {
        if (vt_obj_is_small_int(o2)) {
            // Equal small integers are equal words and have already returned above, so these two
            // must differ.
            return unequal;
        }
        vt_obj_t t = o1;
        o1 = o2;
        o2 = t;
        swapped = true;
    }
    for (;;) {
        const vt_obj_type_t *type = vt_obj_get_type(o1);
        // A slot sees a foreign operand only if its type accepts any type; otherwise both operands
        // must have exactly the same type.
        if (VT_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & VT_TYPE_FLAG_EQ_ANY_TYPE) || type == vt_obj_get_type(o2))) {
            vt_binary_op_fun_t binop = VT_OBJ_TYPE_GET_SLOT(type, binary_op);
            // A type with its own != is asked that first. If it gives no answer, the == result
            // below is negated instead.
            if (op == VT_BINARY_OP_NOT_EQUAL && (type->flags & VT_TYPE_FLAG_EQ_OWN_NE)) {
                vt_obj_t r = binop(VT_BINARY_OP_NOT_EQUAL, o1, o2);
                if (r != VT_OBJ_NULL) {
                    return r;
                }
            }
            vt_obj_t r = binop(VT_BINARY_OP_EQUAL, o1, o2);
            if (r != VT_OBJ_NULL) {
                if (op == VT_BINARY_OP_NOT_EQUAL) {
                    // Anything but the True word counts as not equal here, so an == answer of
                    // False makes != True.
                    return vt_obj_new_bool(r != vt_const_true);
                }
                return r;
            }
        }
        // Both sides have had their turn without an answer, so only identity is left.
        if (swapped) {
            return o1 == o2 ? equal : unequal;
        }
        // The left operand gave no answer, so the right one gets its turn with the operands
        // exchanged.
        vt_obj_t t = o1;
        o1 = o2;
        o2 = t;
        swapped = true;
    }
}

// Reduces the result to a C bool; an answer that isn't the True word counts as unequal.
bool vt_obj_equal(vt_obj_t o1, vt_obj_t o2) {
    return vt_obj_equal_not_equal(VT_BINARY_OP_EQUAL, o1, o2) == vt_const_true;
}

// ---- Number conversions ----

bool vt_obj_get_int_maybe(vt_obj_t arg, vt_int_t *value) {
    if (arg == vt_const_false) {
        *value = 0;
    } else if (arg == vt_const_true) {
        *value = 1;
    } else if (vt_obj_is_small_int(arg)) {
        *value = VT_OBJ_SMALL_INT_VALUE(arg);
    } else if (vt_obj_is_exact_type(arg, &vt_type_int)) {
        // False from this function only means that the type doesn't convert. An integer too wide
        // for a machine word raises OverflowError even in this "maybe" form.
        if (!vt_obj_int_get_checked_maybe(arg, value)) {
            vt_raise_OverflowError_varg(VT_ERROR_TEXT("overflow converting long int to machine word"));
        }
    } else {
        const vt_obj_type_t *type = vt_obj_get_type(arg);
        if (!VT_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        vt_obj_t res = VT_OBJ_TYPE_GET_SLOT(type, unary_op)(VT_UNARY_OP_INT_MAYBE, arg);
        // Only an integer answer is converted again, so an object answering itself cannot loop.
        if (res == VT_OBJ_NULL || !(vt_obj_is_int(res) || vt_obj_is_bool(res))) {
            return false;
        }
        // Recurses to unpack the answer, so a slot's integer that is too wide raises in the same
        // way.
        return vt_obj_get_int_maybe(res, value);
    }
    return true;
}

vt_int_t vt_obj_get_int(vt_obj_t arg) {
    vt_int_t value;
    if (!vt_obj_get_int_maybe(arg, &value)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %s to int"), vt_obj_get_type_str(arg));
    }
    return value;
}

// Only integer objects take the truncating path. Bools and objects that convert themselves go
// through vt_obj_get_int, where a value that is too wide still raises.
vt_int_t vt_obj_get_int_truncated(vt_obj_t arg) {
    if (vt_obj_is_small_int(arg)) {
        return VT_OBJ_SMALL_INT_VALUE(arg);
    }
    if (vt_obj_is_exact_type(arg, &vt_type_int)) {
        return vt_obj_int_get_truncated(arg);
    }
    return vt_obj_get_int(arg);
}

bool vt_obj_get_float_maybe(vt_obj_t arg, vt_float_t *value) {
    if (arg == vt_const_false) {
        *value = 0;
    } else if (arg == vt_const_true) {
        *value = 1;
    } else if (vt_obj_is_small_int(arg)) {
        *value = static_cast<vt_float_t>(VT_OBJ_SMALL_INT_VALUE(arg));
    } else if (vt_obj_is_float(arg)) {
        *value = vt_obj_float_get(arg);
    } else if (vt_obj_is_exact_type(arg, &vt_type_int)) {
        *value = vt_obj_int_as_float_impl(arg);
    } else {
        const vt_obj_type_t *type = vt_obj_get_type(arg);
        if (!VT_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            return false;
        }
        vt_obj_t res = VT_OBJ_TYPE_GET_SLOT(type, unary_op)(VT_UNARY_OP_FLOAT_MAYBE, arg);
        // The slot must answer with a float; an integer answer is treated as no conversion.
        if (res == VT_OBJ_NULL || !vt_obj_is_float(res)) {
            return false;
        }
        *value = vt_obj_float_get(res);
    }
    return true;
}

vt_float_t vt_obj_get_float(vt_obj_t arg) {
    vt_float_t value;
    if (!vt_obj_get_float_maybe(arg, &value)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %s to float"), vt_obj_get_type_str(arg));
    }
    return value;
}

bool vt_obj_get_complex_maybe(vt_obj_t arg, vt_float_t *real, vt_float_t *imag) {
    if (vt_obj_is_exact_type(arg, &vt_type_complex)) {
        vt_obj_complex_get(arg, real, imag);
        return true;
    }
    // Everything that converts to a float is accepted as a complex number with imaginary part 0.
    // The complex slot is asked only after that fails.
    if (vt_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    const vt_obj_type_t *type = vt_obj_get_type(arg);
    if (!VT_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return false;
    }
    vt_obj_t res = VT_OBJ_TYPE_GET_SLOT(type, unary_op)(VT_UNARY_OP_COMPLEX_MAYBE, arg);
    if (res == VT_OBJ_NULL || !vt_obj_is_exact_type(res, &vt_type_complex)) {
        return false;
    }
    vt_obj_complex_get(res, real, imag);
    return true;
}

void vt_obj_get_complex(vt_obj_t arg, vt_float_t *real, vt_float_t *imag) {
    if (!vt_obj_get_complex_maybe(arg, real, imag)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %s to complex"), vt_obj_get_type_str(arg));
    }
}

// ---- Sequences ----

void vt_obj_get_array(vt_obj_t o, size_t *len, vt_obj_t **items) {
    // The pointer test guards the tuple test against immediate words. Both branches hand out the
    // object's own item storage, not a copy, so the pointer holds only while the object keeps that
    // storage.
    if (vt_obj_is_obj(o) && vt_obj_is_tuple_compatible(o)) {
        vt_obj_tuple_t *t = VT_OBJ_TO_PTR<vt_obj_tuple_t>(o);
        *len = t->len;
        *items = t->items;
    } else if (vt_obj_is_exact_type(o, &vt_type_list)) {
        vt_obj_list_t *l = VT_OBJ_TO_PTR<vt_obj_list_t>(o);
        *len = l->len;
        *items = l->items;
    } else {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("object '%s' isn't a tuple or list"), vt_obj_get_type_str(o));
    }
}

void vt_obj_get_array_fixed_n(vt_obj_t o, size_t len, vt_obj_t **items) {
    size_t seq_len;
    vt_obj_get_array(o, &seq_len, items);
    // The length must match exactly; longer sequences are refused as well as shorter ones.
    if (seq_len != len) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("requested length %d but object has length %d"), (int)len,
                                 (int)seq_len);
    }
}

size_t vt_get_index(const vt_obj_type_t *type, size_t len, vt_obj_t index, bool is_slice) {
    vt_int_t i;
    if (vt_obj_is_small_int(index)) {
        i = VT_OBJ_SMALL_INT_VALUE(index);
    } else if (!vt_obj_get_int_maybe(index, &i)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                vt_obj_get_type_str(index));
    }
    vt_int_t n = static_cast<vt_int_t>(len);
    // A negative index counts from the end and is adjusted once: with len 5, -2 becomes 3, but -9
    // becomes -4 and is still out of range.
    if (i < 0) {
        i += n;
    }
    if (is_slice) {
        // Slice bounds are clamped rather than refused, and n itself is allowed as an end
        // position. With len 5, -4 becomes 0 and 9 becomes 5.
        if (i < 0) {
            i = 0;
        } else if (i > n) {
            i = n;
        }
    } else {
        // A plain index must lie in 0 to n - 1. For an empty sequence the upper limit is -1, so no
        // index is accepted.
        i = vt_arg_validate_index_range(i, 0, n - 1, VT_QSTR_index);
    }
    return static_cast<size_t>(i);
}

vt_obj_t vt_obj_len_maybe(vt_obj_t o_in) {
    // The length of a bytes object is read straight from its header, without going through the
    // slot.
    if (vt_obj_is_exact_type(o_in, &vt_type_bytes)) {
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(VT_OBJ_TO_PTR<vt_obj_str_t>(o_in)->len));
    }
    const vt_obj_type_t *type = vt_obj_get_type(o_in);
    if (!VT_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return VT_OBJ_NULL;
    }
    // A null word from the slot is passed on, so callers see one result for both a missing slot
    // and a slot without a length.
    return VT_OBJ_TYPE_GET_SLOT(type, unary_op)(VT_UNARY_OP_LEN, o_in);
}

vt_obj_t vt_obj_len(vt_obj_t o_in) {
    vt_obj_t len = vt_obj_len_maybe(o_in);
    if (len == VT_OBJ_NULL) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("object of type '%s' has no len()"), vt_obj_get_type_str(o_in));
    }
    return len;
}

// One entry point serves three operations, chosen by value: the sentinel reads the item, a null
// word deletes it and anything else is stored.
vt_obj_t vt_obj_subscr(vt_obj_t base, vt_obj_t index, vt_obj_t value) {
    const vt_obj_type_t *type = vt_obj_get_type(base);
    if (VT_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        vt_obj_t ret = VT_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        // A null result means that the type doesn't support this operation, and the error below is
        // picked by the same value test.
        if (ret != VT_OBJ_NULL) {
            return ret;
        }
    }
    if (value == VT_OBJ_SENTINEL) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%s' object isn't subscriptable"), vt_obj_get_type_str(base));
    } else if (value == VT_OBJ_NULL) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%s' object doesn't support item deletion"),
                                vt_obj_get_type_str(base));
    } else {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%s' object doesn't support item assignment"),
                                vt_obj_get_type_str(base));
    }
}

// Types whose unary_op slot answers nothing but the hash use this one.
vt_obj_t vt_generic_unary_op(vt_unary_op_t op, vt_obj_t o_in) {
    // The hash comes from the object word, so it suits only types compared by identity: two
    // objects with equal contents but different words would generally hash differently.
    if (op == VT_UNARY_OP_HASH) {
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(o_in));
    }
    return VT_OBJ_NULL;
}

// ---- Buffers ----

bool vt_get_buffer(vt_obj_t obj, vt_buffer_info_t *bufinfo, vt_uint_t flags) {
    const vt_obj_type_t *type = vt_obj_get_type(obj);
    if (VT_OBJ_TYPE_HAS_SLOT(type, buffer)) {
        // Zero from the slot means success. Only the access bits are passed to it; the raise flag
        // is handled here.
        if (VT_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & VT_BUFFER_RW) == 0) {
            return true;
        }
    }
    if (flags & VT_BUFFER_RAISE_IF_UNSUPPORTED) {
        vt_raise_TypeError(VT_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void vt_get_buffer_raise(vt_obj_t obj, vt_buffer_info_t *bufinfo, vt_uint_t flags) {
    // The result can be ignored because the added flag turns failure into an exception.
    vt_get_buffer(obj, bufinfo, flags | VT_BUFFER_RAISE_IF_UNSUPPORTED);
}

// ---- Identity, protocols ----

vt_obj_t vt_obj_id(vt_obj_t o_in) {
    // An immediate's own word serves as its id. It is taken as signed, so a word with the top bit
    // set gives a negative id.
    if (!vt_obj_is_obj(o_in)) {
        return vt_obj_new_int(static_cast<vt_int_t>(o_in));
    }
    if (o_in < VT_OBJ_WORD_MSBIT_HIGH) {
        return vt_obj_new_int(static_cast<vt_int_t>(o_in));
    }
    // Addresses from 2^31 up stay positive and never meet the small-integer range.
    return vt_obj_new_int_from_uint(o_in);
}

vt_obj_t vt_identity(vt_obj_t self) { return self; }
VT_DEFINE_CONST_FUN_OBJ_1(vt_identity_obj, vt_identity);

const void *vt_proto_get(uint16_t name, vt_obj_t obj) {
    const vt_obj_type_t *type = vt_obj_get_type(obj);
    if (!VT_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *proto = VT_OBJ_TYPE_GET_SLOT(type, protocol);
    // A protocol table must begin with its 16-bit name, since that is read before the real layout
    // is known. An object whose type has a different protocol is treated as having none.
    if (proto == nullptr || *static_cast<const uint16_t *>(proto) != name) {
        return nullptr;
    }
    return proto;
}

const void *vt_proto_get_or_throw(uint16_t name, vt_obj_t obj) {
    const void *proto = vt_proto_get(name, obj);
    if (proto == nullptr) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%q' object does not support '%q'"), vt_obj_get_type_qstr(obj),
                                (qstr)name);
    }
    return proto;
}

// ---- Small-integer arithmetic ----

vt_int_t vt_small_int_floor_divide(vt_int_t num, vt_int_t denom) {
    // C division rounds toward zero, so when the signs differ the numerator is first moved away
    // from zero by |denom| - 1. For -7 // 2, -7 + (1 - 2) = -8 gives -4; for 7 // -2, ~(-2) is 1
    // and 8 / -2 gives -4. An exact quotient is unaffected: -6 becomes -7 and still gives -3.
    // denom must not be 0, and the moved numerator must fit a machine word.
    if (num < 0 && denom >= 0) {
        num += 1 - denom;
    } else if (num >= 0 && denom < 0) {
        num += ~denom;
    }
    return num / denom;
}

vt_int_t vt_small_int_modulo(vt_int_t dividend, vt_int_t divisor) {
    vt_int_t r = dividend % divisor;
    // C's remainder takes the sign of the dividend, so it is shifted by one divisor when the signs
    // disagree: -7 % 2 goes from -1 to 1, matching the quotient -4 above. The zero test is needed
    // because 4 % -2 would otherwise become -2. The divisor must not be 0.
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

bool vt_small_int_mul_overflow(vt_int_t x, vt_int_t y) {
    // Widening one operand first makes this a 64-bit product, which two 32-bit factors can't
    // overflow. The limits tested are those of a small integer, not of a machine word.
    int64_t p = static_cast<int64_t>(x) * y;
    return p < VT_SMALL_INT_MIN || p > VT_SMALL_INT_MAX;
}

// ---- Item methods for local-name tables (dict's __getitem__ and kin) ----

static vt_obj_t op_getitem(vt_obj_t self_in, vt_obj_t key_in) { return vt_obj_subscr(self_in, key_in, VT_OBJ_SENTINEL); }
VT_DEFINE_CONST_FUN_OBJ_2(vt_op_getitem_obj, op_getitem);

static vt_obj_t op_setitem(vt_obj_t self_in, vt_obj_t key_in, vt_obj_t value_in) {
    return vt_obj_subscr(self_in, key_in, value_in);
}
VT_DEFINE_CONST_FUN_OBJ_3(vt_op_setitem_obj, op_setitem);

// The null value is what selects deletion in vt_obj_subscr.
static vt_obj_t op_delitem(vt_obj_t self_in, vt_obj_t key_in) { return vt_obj_subscr(self_in, key_in, VT_OBJ_NULL); }
VT_DEFINE_CONST_FUN_OBJ_2(vt_op_delitem_obj, op_delitem);

// Called as a method, the container comes first, so it is the left operand here and the key the
// right one, the reverse of how "key in d" is written.
static vt_obj_t op_contains(vt_obj_t lhs_in, vt_obj_t rhs_in) {
    return vt_binary_op(VT_BINARY_OP_CONTAINS, lhs_in, rhs_in);
}
VT_DEFINE_CONST_FUN_OBJ_2(vt_op_contains_obj, op_contains);
