// complex: a heap record of two single-precision parts.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "py/obj.h"
#include "py/parsenum_float.h"
#include "py/runtime.h"

// Builds complex values from text or from one or two numbers and computes on their unpacked real
// and imaginary parts. Binary operators end in one shared function that takes the left operand as
// two plain numbers, converts the right operand, reduces in-place and reversed operators to the
// plain ones and then computes. Arithmetic results go into new records, and no record is written
// after it is created. A null result means the operator or operand type is not supported.
vt_int_t vt_float_hash(vt_float_t f);

vt_obj_t vt_obj_new_complex(vt_float_t real, vt_float_t imag) {
    vt_obj_complex_t *o = vt_obj_malloc(vt_obj_complex_t, &vt_type_complex);
    o->real = real;
    o->imag = imag;
    return VT_OBJ_FROM_PTR(o);
}

void vt_obj_complex_get(vt_obj_t self_in, vt_float_t *real, vt_float_t *imag) {
    const vt_obj_complex_t *self = VT_OBJ_TO_PTR<vt_obj_complex_t>(self_in);
    *real = self->real;
    *imag = self->imag;
}

static void complex_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    const vt_obj_complex_t *o = VT_OBJ_TO_PTR<vt_obj_complex_t>(o_in);
    char buf[32];
    // A positive zero real part is left out, so complex(0, 2) prints as 2j. Negative zero takes
    // the long form, because dropping it would lose its sign.
    if (o->real == 0 && !std::signbit(o->real)) {
        int n = vt_format_float(o->imag, buf, sizeof(buf), 'g', 99, '\0');
        vt_print_strn(print, buf, n < 0 ? 0 : n, 0, ' ', 0);
        vt_print_str(print, "j");
        return;
    }
    vt_print_str(print, "(");
    int n = vt_format_float(o->real, buf, sizeof(buf), 'g', 99, '\0');
    vt_print_strn(print, buf, n < 0 ? 0 : n, 0, ' ', 0);
    // The '+' makes a non-negative imaginary part carry a sign, which separates it from the real
    // part as in (1+2j).
    n = vt_format_float(o->imag, buf, sizeof(buf), 'g', 99, '+');
    vt_print_strn(print, buf, n < 0 ? 0 : n, 0, ' ', 0);
    vt_print_str(print, "j)");
}

static bool complex_is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// complex("1+2j"), complex("-3.5j"), complex(" (4) "): the Python text forms.
static vt_obj_t complex_parse(const char *text, size_t len) {
    // The first pass trims the outside and removes one pair of parentheses, the second trims what
    // was inside them: " ( 4 ) " becomes " 4 " and then "4". A second pair of parentheses is left
    // in the text for the number parser.
    for (int pass = 0; pass < 2; pass++) {
        while (len > 0 && complex_is_space(*text)) {
            ++text;
            --len;
        }
        while (len > 0 && complex_is_space(text[len - 1])) {
            --len;
        }
        if (pass == 0 && len >= 2 && text[0] == '(' && text[len - 1] == ')') {
            ++text;
            len -= 2;
        }
    }
    // Empty text, including what remains of "()", never reaches the parser and raises the same
    // ValueError as text it rejects.
    vt_obj_t o = len == 0 ? VT_OBJ_NULL : vt_parse_num_decimal_maybe(text, len, true, true);
    if (o == VT_OBJ_NULL) {
        vt_raise_ValueError(VT_ERROR_TEXT("complex() arg is a malformed string"));
    }
    return o;
}

static vt_obj_t complex_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 2, false));
    vt_float_t re = 0, im = 0;
    // Only a lone string is parsed as text; a string followed by a second argument is refused
    // below.
    if (n_args == 1 && vt_obj_is_str(args[0])) {
        size_t len;
        const char *text = vt_obj_str_get_data(args[0], &len);
        return complex_parse(text, len);
    }
    if (n_args == 2 && vt_obj_is_str(args[0])) {
        vt_raise_TypeError(VT_ERROR_TEXT("complex() can't take second arg if first is a string"));
    }
    if (n_args >= 1) {
        vt_obj_get_complex(args[0], &re, &im);
    }
    if (n_args == 2) {
        // complex(a, b) is a + b * 1j.
        vt_float_t re2, im2;
        vt_obj_get_complex(args[1], &re2, &im2);
        // With b = re2 + im2 * 1j, b * 1j is -im2 + re2 * 1j, hence the subtraction. For
        // complex(1, 2j), re2 is 0 and im2 is 2, so the result is -1+0j.
        re -= im2;
        im += re2;
    }
    return vt_obj_new_complex(re, im);
}

static vt_obj_t complex_unary_op(vt_unary_op_t op, vt_obj_t o_in) {
    const vt_obj_complex_t *o = VT_OBJ_TO_PTR<vt_obj_complex_t>(o_in);
    switch (op) {
        case VT_UNARY_OP_BOOL:
            // A NaN part compares unequal to zero, so such a value is true.
            return vt_obj_new_bool(o->real != 0 || o->imag != 0);
        case VT_UNARY_OP_HASH:
        {
            // Mixed in unsigned words: the product overflows, which signed words may not do.
            // With no imaginary part the hash is the real part's, as for the equal float or int.
            vt_uint_t h = static_cast<vt_uint_t>(vt_float_hash(o->real)) ^
                          (static_cast<vt_uint_t>(vt_float_hash(o->imag)) * 1000003u);
            return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(h));
        }
        case VT_UNARY_OP_POSITIVE:
        case VT_UNARY_OP_COMPLEX_MAYBE:
            // The object itself can be returned because its parts never change.
            return o_in;
        case VT_UNARY_OP_NEGATIVE:
            return vt_obj_new_complex(-o->real, -o->imag);
        case VT_UNARY_OP_ABS:
            // hypot avoids overflow in the intermediate squares; for 3+4j the result is the float
            // 5.0.
            return vt_obj_new_float(std::hypot(o->real, o->imag));
        default:
            return VT_OBJ_NULL;
    }
}

static vt_obj_t complex_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    const vt_obj_complex_t *lhs = VT_OBJ_TO_PTR<vt_obj_complex_t>(lhs_in);
    return vt_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

static vt_obj_t complex_attr_value(vt_obj_t self_in, qstr attr) {
    const vt_obj_complex_t *o = VT_OBJ_TO_PTR<vt_obj_complex_t>(self_in);
    if (attr == VT_QSTR_real) {
        return vt_obj_new_float(o->real);
    }
    if (attr == VT_QSTR_imag) {
        return vt_obj_new_float(o->imag);
    }
    return VT_OBJ_NULL;
}

static void complex_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    // Stores and deletes arrive with a non-null dest[0] and are left unhandled, which makes real
    // and imag read-only.
    if (dest[0] == VT_OBJ_NULL) {
        dest[0] = complex_attr_value(self_in, attr);
        if (dest[0] == VT_OBJ_NULL) {
            dest[1] = VT_OBJ_SENTINEL;  // methods are in the local names
        }
    }
}

static vt_obj_t complex_conjugate(vt_obj_t self_in) {
    const vt_obj_complex_t *o = VT_OBJ_TO_PTR<vt_obj_complex_t>(self_in);
    return vt_obj_new_complex(o->real, -o->imag);
}
static VT_DEFINE_CONST_FUN_OBJ_1(complex_conjugate_obj, complex_conjugate);

static const vt_rom_map_elem_t complex_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_conjugate), VT_ROM_PTR(&complex_conjugate_obj)},
};
static VT_DEFINE_CONST_DICT(complex_locals_dict, complex_locals_table);

VT_DEFINE_CONST_OBJ_TYPE(vt_type_complex, VT_QSTR_complex, VT_TYPE_FLAG_EQ_IRREFLEXIVE | VT_TYPE_FLAG_EQ_ANY_TYPE,
    make_new, complex_make_new,
    print, complex_print,
    unary_op, complex_unary_op,
    binary_op, complex_binary_op,
    attr, complex_attr,
    locals_dict, VT_DICT_PTR(&complex_locals_dict));

// Taking the left operand as two numbers lets a caller with a real left operand pass a zero
// imaginary part without allocating a complex first.
vt_obj_t vt_obj_complex_binary_op(vt_binary_op_t op, vt_float_t lhs_real, vt_float_t lhs_imag, vt_obj_t rhs_in) {
    vt_float_t rhs_real, rhs_imag;
    if (vt_obj_is_exact_type(rhs_in, &vt_type_complex)) {
        vt_obj_complex_get(rhs_in, &rhs_real, &rhs_imag);
    } else if (vt_obj_is_small_int(rhs_in) || vt_obj_is_float(rhs_in) || vt_obj_is_bool(rhs_in) ||
               vt_obj_is_exact_type(rhs_in, &vt_type_int)) {
        vt_obj_get_float_maybe(rhs_in, &rhs_real);
        rhs_imag = 0;
    } else {
        return VT_OBJ_NULL;
    }
    int code = op;
    // The shift relies on the in-place and reversed operators being numbered in the same order as
    // the plain ones, so one offset maps a whole family. Operators outside both ranges, such as
    // equality, pass through unchanged.
    if (code >= VT_BINARY_OP_INPLACE_OR && code <= VT_BINARY_OP_INPLACE_POWER) {
        code += VT_BINARY_OP_OR - VT_BINARY_OP_INPLACE_OR;
    } else if (code >= VT_BINARY_OP_REVERSE_OR && code <= VT_BINARY_OP_REVERSE_POWER) {
        code -= VT_BINARY_OP_REVERSE_OR - VT_BINARY_OP_OR;
        // For a reversed operator the left parts belong to the right-hand operand in the source.
        // In 1 - z the function gets z first, and the swap restores 1 as ar so that subtraction,
        // division and power come out in the right order.
        vt_float_t t = lhs_real;
        lhs_real = rhs_real;
        rhs_real = t;
        t = lhs_imag;
        lhs_imag = rhs_imag;
        rhs_imag = t;
    }
    vt_float_t ar = lhs_real, ai = lhs_imag, br = rhs_real, bi = rhs_imag;
    switch (code) {
        case VT_BINARY_OP_ADD:
            return vt_obj_new_complex(ar + br, ai + bi);
        case VT_BINARY_OP_SUBTRACT:
            return vt_obj_new_complex(ar - br, ai - bi);
        case VT_BINARY_OP_MULTIPLY:
            // (1+2j) * (3+4j) gives 3 - 8 = -5 and 4 + 6 = 10.
            return vt_obj_new_complex(ar * br - ai * bi, ar * bi + ai * br);
        case VT_BINARY_OP_TRUE_DIVIDE: {
            if (br == 0 && bi == 0) {
                vt_raise_msg(&vt_type_ZeroDivisionError, VT_ERROR_TEXT("complex division by zero"));
            }
            // The divisor is the squared modulus of the right operand: for (1+2j) / (3+4j) it is
            // 25, giving 11/25 = 0.44 and 2/25 = 0.08.
            vt_float_t d = br * br + bi * bi;
            return vt_obj_new_complex((ar * br + ai * bi) / d, (ai * br - ar * bi) / d);
        }
        case VT_BINARY_OP_POWER: {
            // The zero exponent is tested before the zero base, so 0 ** 0 is 1.
            if (br == 0 && bi == 0) {
                return vt_obj_new_complex(1, 0);
            }
            // A zero base has no finite logarithm and must be settled before the general formula.
            // Only a positive real exponent gives zero.
            if (ar == 0 && ai == 0) {
                if (bi != 0 || br < 0) {
                    vt_raise_msg(&vt_type_ZeroDivisionError, VT_ERROR_TEXT("0.0 to a complex power"));
                }
                return vt_obj_new_complex(0, 0);
            }
            // z ** w = exp(w * log z)
            vt_float_t ln_mod = std::log(std::hypot(ar, ai));
            vt_float_t arg = std::atan2(ai, ar);
            // x and y are the real and imaginary parts of w * log z. For 1j ** 2 the logarithm of
            // the modulus is 0 and the angle is pi/2, so x is 0, y is pi and the result is close
            // to -1, with a small rounding error possible in the imaginary part.
            vt_float_t x = br * ln_mod - bi * arg;
            vt_float_t y = bi * ln_mod + br * arg;
            vt_float_t r = std::exp(x);
            return vt_obj_new_complex(r * std::cos(y), r * std::sin(y));
        }
        case VT_BINARY_OP_EQUAL:
            // Both parts must match exactly, so 2+0j equals the integer 2, and a value with a NaN
            // part is unequal even to itself.
            return vt_obj_new_bool(ar == br && ai == bi);
        default:
            return VT_OBJ_NULL;
    }
}
