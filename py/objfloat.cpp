// float: single-precision values held in the object word (no allocation).
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "py/obj.h"
#include "py/parsenum_float.h"
#include "py/runtime.h"

// Real operands the float and complex operators accept without conversion methods.
static bool float_operand(vt_obj_t o, vt_float_t *value) {
    if (vt_obj_is_float(o)) {
        *value = vt_obj_float_get(o);
        return true;
    }
    if (vt_obj_is_small_int(o) || vt_obj_is_float(o) || vt_obj_is_bool(o) || vt_obj_is_exact_type(o, &vt_type_int)) {
        return vt_obj_get_float_maybe(o, value);
    }
    // False leaves *value unset; vt_obj_float_binary_op turns it into a null result instead of
    // raising.
    return false;
}

static vt_obj_t float_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return vt_obj_new_float(0);
    }
    vt_obj_t arg = args[0];
    if (vt_obj_is_float(arg)) {
        return arg;
    }
    if (vt_obj_is_str(arg) || vt_obj_is_exact_type(arg, &vt_type_bytes)) {
        size_t len;
        const char *s = vt_obj_str_get_data(arg, &len);
        return vt_parse_num_decimal(s, len, false, false, nullptr);
    }
    return vt_obj_new_float(vt_obj_get_float(arg));
}

static void float_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    char buf[32];
    // The formatter is offered 30 of the 32 bytes, which leaves room for the two characters
    // appended below.
    int n = vt_format_float(vt_obj_float_get(o_in), buf, sizeof(buf) - 2, 'g', 99, '\0');
    if (n < 0) {
        n = 0;
    }
    buf[n] = '\0';
    // Without a point, an exponent or the n of inf and nan, the text would read as an integer, so
    // 1 is printed as 1.0.
    if (strchr(buf, '.') == nullptr && strchr(buf, 'e') == nullptr && strchr(buf, 'n') == nullptr) {
        buf[n++] = '.';
        buf[n++] = '0';
    }
    // Appending overwrites the terminator, so the text is printed by its length.
    vt_print_strn(print, buf, n, 0, ' ', 0);
}

// Integral values hash like the equal integer: small integers by value, big ones
// by their low 32 bits (negated for negative values), as the int type does.
vt_int_t vt_float_hash(vt_float_t f) {
    // Infinity equals its own floor, so the finite test is what keeps it off the integer path.
    if (std::isfinite(f) && std::floor(f) == f) {
        if (f >= VT_SMALL_INT_MIN && f <= VT_SMALL_INT_MAX) {
            return static_cast<vt_int_t>(f);
        }
        // The remainder is the low 32 bits of the magnitude: 4294967808.0 is 2^32 + 512 and leaves
        // 512.
        vt_float_t mag = std::fmod(std::fabs(f), vt_float_t(4294967296.0));  // exact
        vt_uint_t low = static_cast<vt_uint_t>(mag);
        return static_cast<vt_int_t>(f < 0 ? 0u - low : low);
    }
    uint32_t bits = __builtin_bit_cast(uint32_t, f);
    // Fractions, infinities and NaNs hash by their bit pattern, with the upper bits folded into
    // the lower ones before masking: 1.5 is 0x3FC00000, and xor with 0x7F80 gives 0x3FC07F80.
    return static_cast<vt_int_t>((bits ^ (bits >> 15)) & VT_SMALL_INT_POSITIVE_MASK);
}

static vt_obj_t float_unary_op(vt_unary_op_t op, vt_obj_t o_in) {
    vt_float_t f = vt_obj_float_get(o_in);
    switch (op) {
        case VT_UNARY_OP_BOOL:
            return vt_obj_new_bool(f != 0);
        case VT_UNARY_OP_HASH:
            return VT_OBJ_NEW_SMALL_INT(vt_float_hash(f));
        case VT_UNARY_OP_POSITIVE:
        case VT_UNARY_OP_FLOAT_MAYBE:
            return o_in;
        case VT_UNARY_OP_NEGATIVE:
            return vt_obj_new_float(-f);
        case VT_UNARY_OP_ABS:
            return vt_obj_new_float(std::fabs(f));
        default:
            return VT_OBJ_NULL;
    }
}

static vt_obj_t float_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    return vt_obj_float_binary_op(op, vt_obj_float_get(lhs_in), rhs_in);
}

static vt_obj_t float_is_integer(vt_obj_t self_in) {
    vt_float_t f = vt_obj_float_get(self_in);
    return vt_obj_new_bool(std::isfinite(f) && std::floor(f) == f);
}
static VT_DEFINE_CONST_FUN_OBJ_1(float_is_integer_obj, float_is_integer);

static const vt_rom_map_elem_t float_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_is_integer), VT_ROM_PTR(&float_is_integer_obj)},
};
static VT_DEFINE_CONST_DICT(float_locals_dict, float_locals_table);

// A NaN is unequal to itself, and a float may equal an int, a bool or a complex; the two equality
// flags declare this.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_float, VT_QSTR_float,
    VT_TYPE_FLAG_EQ_IRREFLEXIVE | VT_TYPE_FLAG_EQ_ANY_TYPE | VT_TYPE_FLAG_JSON,
    make_new, float_make_new,
    print, float_print,
    unary_op, float_unary_op,
    binary_op, float_binary_op,
    locals_dict, VT_DICT_PTR(&float_locals_dict));

// Python's floor division and modulo on floats.
static void float_divmod(vt_float_t a, vt_float_t b, vt_float_t *div_out, vt_float_t *mod_out) {
    // The divisor must not be zero; vt_obj_float_binary_op raises before calling.
    vt_float_t mod = std::fmod(a, b);
    vt_float_t div = (a - mod) / b;
    if (mod != 0) {
        // fmod gives the remainder the sign of a, but Python wants that of b. For -7 and 2, mod is
        // -1 and div is -3, which become 1 and -4.
        if ((b < 0) != (mod < 0)) {
            mod += b;
            div -= 1;
        }
    } else {
        // A zero remainder takes its sign from the divisor too, so 4.0 % -2.0 is -0.0.
        mod = std::copysign(vt_float_t(0), b);
    }
    vt_float_t floordiv;
    if (div != 0) {
        floordiv = std::floor(div);
        // Rounding can leave div just under a whole number, where floor alone would be one too
        // low: 2.9999998 floors to 2 and is moved up to 3.
        if (div - floordiv > vt_float_t(0.5)) {
            floordiv += 1;
        }
    } else {
        // A zero quotient keeps the sign of the true quotient, so -0.0 // 2.0 is -0.0.
        floordiv = std::copysign(vt_float_t(0), a / b);
    }
    *div_out = floordiv;
    *mod_out = mod;
}

VT_NORETURN static void float_zero_division() { vt_raise_msg(&vt_type_ZeroDivisionError, VT_ERROR_TEXT("division by zero")); }

// Unpacks the right operand, maps in-place and reversed operators onto the plain ones, then
// computes. Null reports an operand type or operator that is not handled here.
vt_obj_t vt_obj_float_binary_op(vt_binary_op_t op, vt_float_t lhs_val, vt_obj_t rhs_in) {
    if (vt_obj_is_exact_type(rhs_in, &vt_type_complex)) {
        return vt_obj_complex_binary_op(op, lhs_val, 0, rhs_in);
    }
    vt_float_t rhs_val;
    // The range test relies on the comparison operators being numbered up to
    // VT_BINARY_OP_NOT_EQUAL.
    if (op <= VT_BINARY_OP_NOT_EQUAL && vt_obj_is_exact_type(rhs_in, &vt_type_int)) {
        // An int beyond the float range still compares in order: beyond every finite
        // float, and below an infinity of its own sign.
        if (!vt_obj_int_as_float_maybe(rhs_in, &rhs_val) && std::isinf(lhs_val)) {
            // Read as an infinity, a huge int would equal an infinite left operand. At FLT_MAX
            // with its own sign it stays below, so inf > 10**400 holds.
            rhs_val = std::copysign(FLT_MAX, rhs_val);
        }
    } else if (!float_operand(rhs_in, &rhs_val)) {
        return VT_OBJ_NULL;
    }
    int code = op;
    // A fixed offset maps one group onto another, so the plain, in-place and reversed operators
    // must be numbered in the same order.
    if (code >= VT_BINARY_OP_INPLACE_OR && code <= VT_BINARY_OP_INPLACE_POWER) {
        code += VT_BINARY_OP_OR - VT_BINARY_OP_INPLACE_OR;
    } else if (code >= VT_BINARY_OP_REVERSE_OR && code <= VT_BINARY_OP_REVERSE_POWER) {
        code -= VT_BINARY_OP_REVERSE_OR - VT_BINARY_OP_OR;
        // In a reversed operation the float is the right-hand operand: 2 - 0.5 arrives with
        // lhs_val 0.5 and rhs_val 2, and the swap restores the order.
        vt_float_t t = lhs_val;
        lhs_val = rhs_val;
        rhs_val = t;
    }
    vt_float_t a = lhs_val, b = rhs_val;
    switch (code) {
        case VT_BINARY_OP_ADD:
            return vt_obj_new_float(a + b);
        case VT_BINARY_OP_SUBTRACT:
            return vt_obj_new_float(a - b);
        case VT_BINARY_OP_MULTIPLY:
            return vt_obj_new_float(a * b);
        case VT_BINARY_OP_TRUE_DIVIDE:
            // Negative zero compares equal to zero, so it raises as well.
            if (b == 0) {
                float_zero_division();
            }
            return vt_obj_new_float(a / b);
        case VT_BINARY_OP_FLOOR_DIVIDE:
        case VT_BINARY_OP_MODULO:
        case VT_BINARY_OP_DIVMOD: {
            if (b == 0) {
                float_zero_division();
            }
            vt_float_t div, mod;
            float_divmod(a, b, &div, &mod);
            if (code == VT_BINARY_OP_FLOOR_DIVIDE) {
                return vt_obj_new_float(div);
            }
            if (code == VT_BINARY_OP_MODULO) {
                return vt_obj_new_float(mod);
            }
            vt_obj_t pair[2] = {vt_obj_new_float(div), vt_obj_new_float(mod)};
            return vt_obj_new_tuple(2, pair);
        }
        case VT_BINARY_OP_POWER:
            if (a == 0 && b < 0) {
                vt_raise_msg(&vt_type_ZeroDivisionError, VT_ERROR_TEXT("0.0 cannot be raised to a negative power"));
            }
            // A NaN exponent differs from its own floor, so the finite test is needed to send it
            // on to pow. As examples, (-8.0) ** 0.5 goes to the complex code and (-8.0) ** 2.0
            // stays real.
            if (a < 0 && b != std::floor(b) && std::isfinite(b)) {
                // A negative base with a fractional exponent gives a complex result.
                return vt_obj_complex_binary_op(VT_BINARY_OP_POWER, a, 0, vt_obj_new_float(b));
            }
            return vt_obj_new_float(std::pow(a, b));
        case VT_BINARY_OP_LESS:
            return vt_obj_new_bool(a < b);
        case VT_BINARY_OP_MORE:
            return vt_obj_new_bool(a > b);
        case VT_BINARY_OP_EQUAL:
            return vt_obj_new_bool(a == b);
        case VT_BINARY_OP_LESS_EQUAL:
            return vt_obj_new_bool(a <= b);
        case VT_BINARY_OP_MORE_EQUAL:
            return vt_obj_new_bool(a >= b);
        default:
            // Not-equal has no case above, so it ends here with null, as the bitwise operators do.
            return VT_OBJ_NULL;
    }
}
