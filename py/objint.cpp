// The int type: construction, conversions, operators, hashing, text and bytes.
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/objint_format.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// A small integer taking part in a multi-precision operation: a 2-digit stack buffer.
struct int_operand_t {
    // z is set up over dig in the same struct, so a copied struct would still refer to the digits
    // of the original.
    mpz_t z;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
};

// Gives small and heap integers one read-only form. The pointer leads into tmp or into the object
// itself, so it must not be freed or changed, and tmp has to outlive it. For a heap integer tmp
// stays unset.
const mpz_t *int_as_mpz(vt_obj_t o, int_operand_t *tmp) {
    if (vt_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(&tmp->z, tmp->dig, MPZ_NUM_DIG_FOR_INT, VT_OBJ_SMALL_INT_VALUE(o));
        return &tmp->z;
    }
    return &VT_OBJ_TO_PTR<vt_obj_int_t>(o)->mpz;
}

// Returns the object, or the small integer when the value fits.
vt_obj_t int_normalise(vt_obj_int_t *o) {
    vt_int_t v;
    // Two limits are tested, since a value can fit a machine word and still be too wide for a
    // small integer. The digits are then released at once, so o must be a fresh object that
    // nothing else refers to.
    if (mpz_as_int_checked(&o->mpz, &v) && VT_SMALL_INT_FITS(v)) {
        mpz_deinit(&o->mpz);
        return VT_OBJ_NEW_SMALL_INT(v);
    }
    return VT_OBJ_FROM_PTR(o);
}

// Raises OverflowError for a value beyond the float range (an int is never infinite).
vt_float_t int_as_float(vt_obj_t o) {
    vt_float_t f;
    if (!vt_obj_int_as_float_maybe(o, &f)) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("int too large to convert to float"));
    }
    return f;
}

// Comparisons with a float stay exact in order for ints beyond the float range.
bool is_comparison(vt_binary_op_t op) { return op <= VT_BINARY_OP_NOT_EQUAL; }
// Mirrors the operator for exchanged operands and does not negate it: 3 < 2.5 becomes 2.5 > 3, and
// both are false. Equality tests read the same both ways and pass through.
vt_binary_op_t comparison_swapped(vt_binary_op_t op) {
    switch (op) {
        case VT_BINARY_OP_LESS: return VT_BINARY_OP_MORE;
        case VT_BINARY_OP_MORE: return VT_BINARY_OP_LESS;
        case VT_BINARY_OP_LESS_EQUAL: return VT_BINARY_OP_MORE_EQUAL;
        case VT_BINARY_OP_MORE_EQUAL: return VT_BINARY_OP_LESS_EQUAL;
        default: return op;
    }
}

// a / b in floats. When an operand is beyond the float range, both are first shifted
// right by the same count (the quotient keeps far more bits than a float holds), so
// that huge ratios still divide; a quotient beyond the range raises OverflowError.
vt_float_t int_true_divide(const mpz_t *a, const mpz_t *b) {
    // b must not be zero; vt_obj_int_binary_op raises ZeroDivisionError before calling.
    vt_float_t fa = mpz_as_float(a);
    vt_float_t fb = mpz_as_float(b);
    // These are the exponent bits of a 32-bit float. All of them set means infinity or NaN, which
    // here marks a value beyond the float range.
    constexpr uint32_t EXP_MASK = 0x7f800000u;
    bool finite = (__builtin_bit_cast(uint32_t, fa) & EXP_MASK) != EXP_MASK &&
                  (__builtin_bit_cast(uint32_t, fb) & EXP_MASK) != EXP_MASK;
    vt_float_t q;
    if (finite) {
        q = fa / fb;
    } else {
        size_t la = mpz_bit_length(a), lb = mpz_bit_length(b);
        // The longer operand keeps 64 bits: with lengths of 200 and 190 the shift is 136, leaving
        // 64 and 54. The subtraction cannot wrap, because an operand beyond the float range has at
        // least 128 bits.
        size_t shift = (la > lb ? la : lb) - 64;
        mpz_t ta, tb;
        mpz_init_zero(&ta);
        mpz_init_zero(&tb);
        // Magnitudes are shifted because a right shift of a negative integer rounds down and not
        // towards zero. The sign is put back after the division.
        mpz_abs_inpl(&ta, a);
        mpz_abs_inpl(&tb, b);
        mpz_shr_inpl(&ta, &ta, shift);
        mpz_shr_inpl(&tb, &tb, shift);
        fa = mpz_as_float(&ta);
        fb = mpz_as_float(&tb);
        // Freed before the range test below, since the raise leaves the function without returning
        // to clean up.
        mpz_deinit(&ta);
        mpz_deinit(&tb);
        q = fb == 0 ? INFINITY : fa / fb;
        if (mpz_is_neg(a) != mpz_is_neg(b)) {
            q = -q;
        }
    }
    if ((__builtin_bit_cast(uint32_t, q) & EXP_MASK) == EXP_MASK) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("integer division result too large for a float"));
    }
    return q;
}

// Values whose magnitude is below 2^63 (small integers, and int objects of at most 4
// digits with the top bit clear) are computed in 64-bit machine integers: the same
// results, without the digit loops.
bool int_as_ll(vt_obj_t o, long long *v) {
    if (vt_obj_is_small_int(o)) {
        *v = VT_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    const mpz_t *z = &VT_OBJ_TO_PTR<vt_obj_int_t>(o)->mpz;
    // Leaving out a set top bit keeps the magnitude at 2^63 - 1 or less, so the negation below
    // cannot overflow. The price is that -2^63, which a long long could hold, takes the general
    // path.
    if (z->len > MPZ_NUM_DIG_FOR_LL || (z->len == MPZ_NUM_DIG_FOR_LL && (z->dig[z->len - 1] & 0x8000) != 0)) {
        return false;
    }
    // Digits are stored lowest first, so the loop starts at the top: digits {1, 2} give 2 * 65536
    // + 1 = 131073. An empty digit array gives 0.
    long long m = 0;
    for (size_t i = z->len; i-- > 0;) {
        m = (m << MPZ_DIG_SIZE) | z->dig[i];
    }
    *v = z->neg ? -m : m;
    return true;
}

// The result, or VT_OBJ_NULL when the operation is not done here (or overflows 64 bits).
vt_obj_t int_binary_op_ll(vt_binary_op_t op, long long a, long long b) {
    long long r;
    switch (op) {
        case VT_BINARY_OP_LESS: return vt_obj_new_bool(a < b);
        case VT_BINARY_OP_MORE: return vt_obj_new_bool(a > b);
        case VT_BINARY_OP_EQUAL: return vt_obj_new_bool(a == b);
        case VT_BINARY_OP_LESS_EQUAL: return vt_obj_new_bool(a <= b);
        case VT_BINARY_OP_MORE_EQUAL: return vt_obj_new_bool(a >= b);
        case VT_BINARY_OP_NOT_EQUAL: return vt_obj_new_bool(a != b);
        case VT_BINARY_OP_ADD:
        case VT_BINARY_OP_INPLACE_ADD:
            // The builtin reports overflow instead of wrapping, and null then sends the caller to
            // the multi-precision path for the exact sum.
            if (__builtin_add_overflow(a, b, &r)) {
                return VT_OBJ_NULL;
            }
            break;
        case VT_BINARY_OP_SUBTRACT:
        case VT_BINARY_OP_INPLACE_SUBTRACT:
            if (__builtin_sub_overflow(a, b, &r)) {
                return VT_OBJ_NULL;
            }
            break;
        case VT_BINARY_OP_MULTIPLY:
        case VT_BINARY_OP_INPLACE_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return VT_OBJ_NULL;
            }
            break;
        case VT_BINARY_OP_FLOOR_DIVIDE:
        case VT_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case VT_BINARY_OP_MODULO:
        case VT_BINARY_OP_INPLACE_MODULO: {
            if (b == 0) {
                return VT_OBJ_NULL;  // the general path raises ZeroDivisionError
            }
            // Magnitudes below 2^63: a / b cannot overflow.
            long long q = a / b;
            long long m = a % b;
            // C++ division cuts towards zero, while Python rounds down and gives the remainder the
            // sign of the divisor. For -7 and 2, q is -3 and m is -1; their signs differ, so the
            // results become -4 and 1.
            if (m != 0 && ((m < 0) != (b < 0))) {
                q -= 1;
                m += b;
            }
            r = (op == VT_BINARY_OP_FLOOR_DIVIDE || op == VT_BINARY_OP_INPLACE_FLOOR_DIVIDE) ? q : m;
            break;
        }
        // Two's complement of exact values: the bitwise results are Python's.
        case VT_BINARY_OP_AND:
        case VT_BINARY_OP_INPLACE_AND:
            r = a & b;
            break;
        case VT_BINARY_OP_OR:
        case VT_BINARY_OP_INPLACE_OR:
            r = a | b;
            break;
        case VT_BINARY_OP_XOR:
        case VT_BINARY_OP_INPLACE_XOR:
            r = a ^ b;
            break;
        // Shifts, powers, true division and divmod are among the operators left to the
        // multi-precision path.
        default:
            return VT_OBJ_NULL;
    }
    // The result may be too wide for a small integer even though it fits 64 bits, and this call
    // picks the form.
    return vt_obj_new_int_from_ll(r);
}

bool is_repeatable_sequence(vt_obj_t o) {
    // An interned string is not a heap object and has no type field to read, so it is tested
    // before the pointer is followed.
    if (vt_obj_is_qstr(o)) {
        return true;
    }
    if (!vt_obj_is_obj(o)) {
        return false;
    }
    const vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_base_t>(o)->type;
    return t == &vt_type_str || t == &vt_type_bytes || t == &vt_type_tuple || t == &vt_type_list;
}

}  // namespace

// ---- Construction ----

vt_obj_int_t *vt_obj_int_new_mpz() {
    // The new object holds zero, a value that belongs in a small integer. Callers either know
    // beforehand that the final value is too large for one, or pass the filled object through
    // int_normalise.
    vt_obj_int_t *o = vt_obj_malloc(vt_obj_int_t, &vt_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

vt_obj_t vt_obj_int_from_mpz(const mpz_t *z) {
    // The range is tested before allocating, so a value that fits costs no heap. z is copied
    // otherwise and stays the caller's.
    vt_int_t v;
    if (mpz_as_int_checked(z, &v) && VT_SMALL_INT_FITS(v)) {
        return VT_OBJ_NEW_SMALL_INT(v);
    }
    vt_obj_int_t *o = vt_obj_int_new_mpz();
    mpz_set(&o->mpz, z);
    return VT_OBJ_FROM_PTR(o);
}

vt_obj_t vt_obj_new_int(vt_int_t value) {
    if (VT_SMALL_INT_FITS(value)) {
        return VT_OBJ_NEW_SMALL_INT(value);
    }
    return vt_obj_new_int_from_ll(value);
}

vt_obj_t vt_obj_new_int_from_uint(vt_uint_t value) {
    // A bit outside the mask means that the value is above the largest small integer. There is no
    // lower bound to test because the type is unsigned.
    if ((value & ~VT_SMALL_INT_POSITIVE_MASK) == 0) {
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(value));
    }
    return vt_obj_new_int_from_ull(value);
}

vt_obj_t vt_obj_new_int_from_ll(long long val) {
    // The comparison is made at full width. Narrowing first could drop high bits and make a large
    // value look small.
    if (val >= VT_SMALL_INT_MIN && val <= VT_SMALL_INT_MAX) {
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(val));
    }
    vt_obj_int_t *o = vt_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, val, true);
    return VT_OBJ_FROM_PTR(o);
}

vt_obj_t vt_obj_new_int_from_ull(unsigned long long val) {
    if (val <= static_cast<unsigned long long>(VT_SMALL_INT_MAX)) {
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(val));
    }
    vt_obj_int_t *o = vt_obj_int_new_mpz();
    // The false flag has the bits read as unsigned. 2^63 turns negative in the cast to long long,
    // and would be stored as -2^63 if it were taken as signed.
    mpz_set_from_ll(&o->mpz, static_cast<long long>(val), false);
    return VT_OBJ_FROM_PTR(o);
}

vt_obj_t vt_obj_new_int_from_float(vt_float_t val) {
    // NaN is the one float that differs from itself. It has to be sorted out before the next test,
    // which would also be true for it and would report inf.
    if (val != val) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    // An infinity minus itself is NaN, which is unequal to 0, while a finite value gives exactly
    // 0.
    if (val - val != 0) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // Within 2^29 either way the cast cannot overflow, and it cuts towards zero: 2.9 gives 2 and
    // -2.9 gives -2. The limits themselves take the longer path, where int_normalise can still
    // produce a small integer.
    if (val > -536870912.0f && val < 536870912.0f) {
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(val));
    }
    vt_obj_int_t *o = vt_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, val);
    return int_normalise(o);
}

vt_obj_t vt_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    vt_obj_int_t *o = vt_obj_int_new_mpz();
    // The count of characters used moves the caller's pointer forward, so the caller can tell
    // whether any text was left unread.
    size_t used = mpz_set_from_str(&o->mpz, *str, len, neg, base);
    *str += used;
    return int_normalise(o);
}

vt_obj_t vt_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf) {
    // Skip the high zero bytes; three bytes or fewer always fit a small integer.
    size_t n = len;
    // n counts the bytes left once high zeros are dropped. They are at the front in big-endian
    // order and at the end otherwise: big-endian 00 00 01 02 leaves n == 2. Empty or all-zero
    // input leaves 0.
    while (n > 0 && buf[big_endian ? len - n : n - 1] == 0) {
        n--;
    }
    if (n <= 3) {
        vt_int_t v = 0;
        for (size_t i = 0; i < n; i++) {
            // Takes the highest remaining byte first in either order, so 01 02 in big-endian gives
            // 1 * 256 + 2 = 258. The bytes are read as an unsigned number.
            byte b = big_endian ? buf[len - n + i] : buf[n - 1 - i];
            v = (v << 8) | b;
        }
        return VT_OBJ_NEW_SMALL_INT(v);
    }
    vt_obj_int_t *o = vt_obj_int_new_mpz();
    mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
    return int_normalise(o);
}

// ---- Conversions ----

vt_int_t vt_obj_int_get_truncated(vt_obj_t self_in) {
    if (vt_obj_is_small_int(self_in)) {
        return VT_OBJ_SMALL_INT_VALUE(self_in);
    }
    // Uses the same function as the int hash operator, so a large integer returned by a user's
    // __hash__ gives the same hash as the integer itself.
    return mpz_hash(&VT_OBJ_TO_PTR<vt_obj_int_t>(self_in)->mpz);
}

// Reports a value too wide for a machine word by returning false, for callers that have another
// way to go on. vt_obj_int_get_checked turns the same case into an OverflowError.
bool vt_obj_int_get_checked_maybe(vt_obj_t self_in, vt_int_t *value) {
    if (vt_obj_is_small_int(self_in)) {
        *value = VT_OBJ_SMALL_INT_VALUE(self_in);
        return true;
    }
    return mpz_as_int_checked(&VT_OBJ_TO_PTR<vt_obj_int_t>(self_in)->mpz, value);
}

vt_int_t vt_obj_int_get_checked(vt_obj_t self_in) {
    vt_int_t v;
    if (!vt_obj_int_get_checked_maybe(self_in, &v)) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

vt_float_t vt_obj_int_as_float_impl(vt_obj_t self_in) { return int_as_float(self_in); }

bool vt_obj_int_as_float_maybe(vt_obj_t self_in, vt_float_t *value) {
    // A small integer is always within the float range, but it can lose low bits: 16777217 becomes
    // 16777216.0.
    if (vt_obj_is_small_int(self_in)) {
        *value = static_cast<vt_float_t>(VT_OBJ_SMALL_INT_VALUE(self_in));
        return true;
    }
    *value = mpz_as_float(&VT_OBJ_TO_PTR<vt_obj_int_t>(self_in)->mpz);
    // Tested on the stored bits: x87 registers keep a wider range than a float.
    return (__builtin_bit_cast(uint32_t, *value) & 0x7f800000u) != 0x7f800000u;
}

int vt_obj_int_sign(vt_obj_t self_in) {
    if (vt_obj_is_small_int(self_in)) {
        vt_int_t v = VT_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = &VT_OBJ_TO_PTR<vt_obj_int_t>(self_in)->mpz;
    // Zero has no digits, so the length is tested before the sign flag.
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

// ---- Text ----

size_t vt_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    // Counts the whole bits that one digit is sure to cover, rounded down, so the number of digits
    // comes out too high and not too low. Base 10 counts as 3 bits: 64 bits give 64 / 3 + 1 = 22
    // digits, where 20 are enough.
    size_t per_digit = base >= 32 ? 5 : base >= 16 ? 4 : base >= 8 ? 3 : base >= 4 ? 2 : 1;
    size_t digits = num_bits / per_digit + 1;
    // Separators stand every three digits in base 10 and every four in other bases. The 22 digits
    // above give 22 / 3 + 1 = 8.
    size_t groups = comma ? digits / (base == 10 ? 3 : 4) + 1 : 0;
    size_t prefix_len = prefix != nullptr ? std::strlen(prefix) : 0;
    return digits + groups + prefix_len + 2;
}

size_t vt_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, vt_obj_t self_in, int base,
                            const char *prefix, char base_char, char comma) {
    if (vt_obj_is_small_int(self_in)) {
        return vt_obj_int_formatted_small(buf, buf_size, fmt_size, VT_OBJ_SMALL_INT_VALUE(self_in), base, prefix,
                                          base_char, comma);
    }
    // An integer-like object that is not exactly an int has no digit array to read, so its value
    // is fetched as a machine integer.
    if (!vt_obj_is_exact_type(self_in, &vt_type_int)) {
        return vt_obj_int_formatted_small(buf, buf_size, fmt_size, vt_obj_get_int(self_in), base, prefix, base_char,
                                          comma);
    }
    const mpz_t *z = &VT_OBJ_TO_PTR<vt_obj_int_t>(self_in)->mpz;
    size_t need = vt_int_format_size(mpz_max_num_bits(z), base, prefix, comma);
    // *buf is replaced when it is too small and the old buffer is not freed. The caller has to
    // keep its first pointer, compare it afterwards and free the new one. The return value is the
    // offset at which the text starts, 0 on this path.
    if (*buf_size < need) {
        *buf = static_cast<char *>(m_malloc_without_collect(need));
        *buf_size = need;
    }
    *fmt_size = mpz_as_str_inpl(z, static_cast<unsigned>(base), prefix, base_char, comma, *buf);
    return 0;
}

void vt_obj_int_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    // Short numbers are printed without using the heap; a long one makes vt_obj_int_formatted
    // point buf at a new block.
    char stack_buf[48];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    size_t at = vt_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, "", 'a', 0);
    // The text need not start at the beginning of the buffer, so the returned offset is added.
    print->print_strn(print->data, buf + at, fmt_size);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- Operators ----

vt_obj_t vt_obj_int_unary_op(vt_unary_op_t op, vt_obj_t o_in) {
    // Backs a small operand, so that one set of multi-precision calls serves both forms of int.
    int_operand_t tmp;
    const mpz_t *z = int_as_mpz(o_in, &tmp);
    switch (op) {
        case VT_UNARY_OP_BOOL:
            return vt_obj_new_bool(z->len != 0);
        case VT_UNARY_OP_HASH:
            return VT_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case VT_UNARY_OP_POSITIVE:
        case VT_UNARY_OP_INT_MAYBE:
            // Integers do not change, so the operand itself can be the result.
            return o_in;
        case VT_UNARY_OP_NEGATIVE: {
            // Negation can carry a value across the small-integer limit in either direction, so
            // the result goes through int_normalise.
            vt_obj_int_t *r = vt_obj_int_new_mpz();
            mpz_neg_inpl(&r->mpz, z);
            return int_normalise(r);
        }
        case VT_UNARY_OP_INVERT: {
            vt_obj_int_t *r = vt_obj_int_new_mpz();
            // Inversion is -x - 1, as in two's complement of unlimited width: 5 gives -6.
            mpz_not_inpl(&r->mpz, z);
            return int_normalise(r);
        }
        case VT_UNARY_OP_ABS: {
            if (!mpz_is_neg(z)) {
                return o_in;
            }
            vt_obj_int_t *r = vt_obj_int_new_mpz();
            mpz_abs_inpl(&r->mpz, z);
            return int_normalise(r);
        }
        default:
            return VT_OBJ_NULL;
    }
}

vt_obj_t vt_obj_int_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    if (!vt_obj_is_int(rhs_in)) {
        // A bool on the right acts as 0 or 1. The call repeats once with a small integer, which
        // then takes the int path below.
        if (rhs_in == vt_const_false || rhs_in == vt_const_true) {
            return vt_obj_int_binary_op(op, lhs_in, VT_OBJ_NEW_SMALL_INT(rhs_in == vt_const_true));
        }
        if (vt_obj_is_float(rhs_in)) {
            if (is_comparison(op)) {
                // The float type compares with any int without converting it into range.
                return vt_obj_float_binary_op(comparison_swapped(op), vt_obj_float_get(rhs_in), lhs_in);
            }
            // Arithmetic needs the int as a float, so one beyond the float range raises
            // OverflowError here, which the comparisons above avoid.
            return vt_obj_float_binary_op(op, int_as_float(lhs_in), rhs_in);
        }
        if (vt_obj_is_exact_type(rhs_in, &vt_type_complex)) {
            return vt_obj_complex_binary_op(op, int_as_float(lhs_in), 0, rhs_in);
        }
        // Handles 3 * 'ab' by letting the sequence do the repeating with the operands exchanged.
        // The in-place form uses the plain operator as well, since the int on the left cannot be
        // changed in place.
        if ((op == VT_BINARY_OP_MULTIPLY || op == VT_BINARY_OP_INPLACE_MULTIPLY) && is_repeatable_sequence(rhs_in)) {
            return vt_binary_op(VT_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
        return VT_OBJ_NULL;
    }

    long long ll, lr;
    // Both operands have to fit. If the first does not, lr is never set, and it is not used
    // either.
    if (int_as_ll(lhs_in, &ll) && int_as_ll(rhs_in, &lr)) {
        vt_obj_t res = int_binary_op_ll(op, ll, lr);
        // Null covers overflow, a zero divisor and operators that the fast path lacks. All of them
        // go on below, where the exact result or the error is produced.
        if (res != VT_OBJ_NULL) {
            return res;
        }
    }

    // zl and zr may point into these buffers, so both must stay in scope until the last use below.
    int_operand_t lt, rt;
    const mpz_t *zl = int_as_mpz(lhs_in, &lt);
    const mpz_t *zr = int_as_mpz(rhs_in, &rt);

    switch (op) {
        case VT_BINARY_OP_LESS: return vt_obj_new_bool(mpz_cmp(zl, zr) < 0);
        case VT_BINARY_OP_MORE: return vt_obj_new_bool(mpz_cmp(zl, zr) > 0);
        case VT_BINARY_OP_EQUAL: return vt_obj_new_bool(mpz_cmp(zl, zr) == 0);
        case VT_BINARY_OP_LESS_EQUAL: return vt_obj_new_bool(mpz_cmp(zl, zr) <= 0);
        case VT_BINARY_OP_MORE_EQUAL: return vt_obj_new_bool(mpz_cmp(zl, zr) >= 0);
        case VT_BINARY_OP_NOT_EQUAL: return vt_obj_new_bool(mpz_cmp(zl, zr) != 0);
        default: break;
    }
    // Comparisons have returned by now. Of the rest, the operators from INPLACE_OR to DIVMOD are
    // handled, and null reports the others as unsupported.
    if (op < VT_BINARY_OP_INPLACE_OR || op > VT_BINARY_OP_DIVMOD) {
        return VT_OBJ_NULL;
    }
    // Folds each in-place operator onto its plain one, since both produce a new integer. This
    // needs the two enum groups to have the same order.
    if (op <= VT_BINARY_OP_INPLACE_POWER) {
        op = static_cast<vt_binary_op_t>(op + (VT_BINARY_OP_OR - VT_BINARY_OP_INPLACE_OR));
    }

    switch (op) {
        case VT_BINARY_OP_TRUE_DIVIDE:
            if (zr->len == 0) {
                vt_raise_ZeroDivisionError();
            }
            return vt_obj_new_float(int_true_divide(zl, zr));
        case VT_BINARY_OP_POWER:
            // A negative exponent gives a fraction, so the float type computes it: 2 ** -1 is 0.5.
            if (mpz_is_neg(zr)) {
                return vt_obj_float_binary_op(VT_BINARY_OP_POWER, int_as_float(lhs_in), rhs_in);
            }
            break;
        case VT_BINARY_OP_MAT_MULTIPLY:
            return VT_OBJ_NULL;
        case VT_BINARY_OP_FLOOR_DIVIDE:
        case VT_BINARY_OP_MODULO:
        case VT_BINARY_OP_DIVMOD:
            // Tested before any result object is allocated, and ahead of the division, which needs
            // a nonzero divisor.
            if (zr->len == 0) {
                vt_raise_ZeroDivisionError();
            }
            break;
        default:
            break;
    }

    if (op == VT_BINARY_OP_LSHIFT || op == VT_BINARY_OP_RSHIFT) {
        // A count too wide for a machine word raises OverflowError here, before its sign is looked
        // at.
        vt_int_t count = vt_obj_int_get_checked(rhs_in);
        // Has to come before the casts to size_t, which would turn -1 into an enormous count.
        if (count < 0) {
            vt_raise_ValueError(VT_ERROR_TEXT("negative shift count"));
        }
        vt_obj_int_t *r = vt_obj_int_new_mpz();
        if (op == VT_BINARY_OP_LSHIFT) {
            mpz_shl_inpl(&r->mpz, zl, static_cast<size_t>(count));
        } else {
            mpz_shr_inpl(&r->mpz, zl, static_cast<size_t>(count));
        }
        return int_normalise(r);
    }

    if (op == VT_BINARY_OP_DIVMOD) {
        vt_obj_int_t *q = vt_obj_int_new_mpz();
        vt_obj_int_t *m = vt_obj_int_new_mpz();
        // One division yields both halves, rounded down as in the fast path, and each is
        // normalised on its own because either may be small.
        mpz_divmod_inpl(&q->mpz, &m->mpz, zl, zr);
        vt_obj_t items[2] = {int_normalise(q), int_normalise(m)};
        return vt_obj_new_tuple(2, items);
    }

    vt_obj_int_t *r = vt_obj_int_new_mpz();
    mpz_t *d = &r->mpz;
    switch (op) {
        case VT_BINARY_OP_OR: mpz_or_inpl(d, zl, zr); break;
        case VT_BINARY_OP_XOR: mpz_xor_inpl(d, zl, zr); break;
        case VT_BINARY_OP_AND: mpz_and_inpl(d, zl, zr); break;
        case VT_BINARY_OP_ADD: mpz_add_inpl(d, zl, zr); break;
        case VT_BINARY_OP_SUBTRACT: mpz_sub_inpl(d, zl, zr); break;
        case VT_BINARY_OP_MULTIPLY: mpz_mul_inpl(d, zl, zr); break;
        // The half that is not wanted is passed as null, so no object is made for it.
        case VT_BINARY_OP_FLOOR_DIVIDE: mpz_divmod_inpl(d, nullptr, zl, zr); break;
        case VT_BINARY_OP_MODULO: mpz_divmod_inpl(nullptr, d, zl, zr); break;
        case VT_BINARY_OP_POWER: mpz_pow_inpl(d, zl, zr); break;
        default: return VT_OBJ_NULL;
    }
    return int_normalise(r);
}

vt_obj_t vt_obj_int_pow3(vt_obj_t base, vt_obj_t exponent, vt_obj_t modulus) {
    if (!vt_obj_is_int(base) || !vt_obj_is_int(exponent) || !vt_obj_is_int(modulus)) {
        vt_raise_TypeError(VT_ERROR_TEXT("pow() 3rd argument not allowed unless all arguments are integers"));
    }
    int_operand_t bt, et, mt;
    // Each operand has its own buffer, because all three can be small integers at the same time.
    const mpz_t *zb = int_as_mpz(base, &bt);
    const mpz_t *ze = int_as_mpz(exponent, &et);
    const mpz_t *zm = int_as_mpz(modulus, &mt);
    if (zm->len == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    // A negative exponent is refused here, unlike in the two-argument power, which falls back to
    // floats.
    if (mpz_is_neg(ze)) {
        vt_raise_ValueError(VT_ERROR_TEXT("pow() 2nd argument cannot be negative"));
    }
    vt_obj_int_t *r = vt_obj_int_new_mpz();
    // Computes the power reduced by the modulus: 3, 4 and 5 give 81 mod 5 = 1.
    mpz_pow3_inpl(&r->mpz, zb, ze, zm);
    return int_normalise(r);
}

// ---- Bytes ----

void vt_obj_int_to_bytes_impl(vt_obj_t self_in, bool big_endian, bool is_signed, size_t len, byte *buf) {
    int_operand_t tmp;
    const mpz_t *z = int_as_mpz(self_in, &tmp);
    bool fits;
    // The bit length is that of the magnitude, so the sign has to be considered separately in each
    // case below. buf must have room for len bytes, and nothing is written to it before the range
    // test has passed.
    size_t bits = mpz_bit_length(z);
    if (!is_signed) {
        // 255 has 8 bits and fits one byte, while 256 has 9 and does not. Zero has no bits and
        // fits even a length of 0.
        fits = !mpz_is_neg(z) && bits <= 8 * len;
    } else if (vt_obj_is_small_int(self_in) && len >= 4) {
        fits = true;
    } else if (!mpz_is_neg(z)) {
        // One bit is kept for the sign: 127 has 7 bits and fits one byte, but 128 has 8 and does
        // not. Zero is named separately because 0 < 0 fails for a length of 0.
        fits = bits < 8 * len || z->len == 0;
    } else {
        // -2^(8*len-1) is the most negative that fits: bits == 8*len exactly only for that power of two.
        fits = bits < 8 * len;
        // For one byte, -128 has the magnitude 128 with 8 bits and a single bit set, so it fits.
        // -129 also has 8 bits, but two of them are set, so it does not.
        if (!fits && bits == 8 * len && len > 0) {
            fits = true;
            for (size_t i = 0; i + 1 < z->len && fits; i++) {
                fits = z->dig[i] == 0;
            }
            // A power of two has one set bit, so all lower digits must be zero and clearing the
            // lowest set bit of the top digit must leave nothing: 0x80 & 0x7f is 0, while 0x81 &
            // 0x80 is not.
            mpz_dig_t top = z->dig[z->len - 1];
            fits = fits && (top & (top - 1)) == 0;
        }
    }
    if (!fits) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(len));
    }
    mpz_as_bytes(z, big_endian, len, buf);
}

namespace {

vt_obj_t int_bit_length(vt_obj_t self_in) {
    if (vt_obj_is_small_int(self_in)) {
        vt_int_t v = VT_OBJ_SMALL_INT_VALUE(self_in);
        // The negation is done in unsigned arithmetic, which cannot overflow.
        vt_uint_t mag = v < 0 ? 0u - static_cast<vt_uint_t>(v) : static_cast<vt_uint_t>(v);
        // Zero has no highest bit to find and is answered directly. For -5 the magnitude is binary
        // 101 with 29 leading zeros, so the result is 32 - 29 = 3.
        return VT_OBJ_NEW_SMALL_INT(mag == 0 ? 0 : 32 - vt_clz(mag));
    }
    return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(mpz_bit_length(&VT_OBJ_TO_PTR<vt_obj_int_t>(self_in)->mpz)));
}
VT_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

bool byteorder_is_little(vt_obj_t o) {
    // The value can be read as a name only if the object is an interned string, so that test comes
    // first.
    return vt_obj_is_qstr(o) && VT_OBJ_QSTR_VALUE(o) == VT_QSTR_little;
}

// The order must match allowed_args in int_to_bytes, since these are indexes into its parsed
// arguments.
enum { ARG_length, ARG_byteorder, ARG_signed };

vt_obj_t int_to_bytes(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    // With all defaults, (5).to_bytes() gives a single big-endian unsigned byte.
    static const vt_arg_t allowed_args[] = {
        {VT_QSTR_length, VT_ARG_INT, {.u_int = 1}},
        {VT_QSTR_byteorder, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_QSTR(VT_QSTR_big)}},
        {VT_QSTR_signed, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
    };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is the integer itself and is not parsed. At least one argument is required by
    // the function object, so n_args - 1 cannot wrap.
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed_args), allowed_args, args);
    vt_obj_t self_in = pos_args[0];
    vt_int_t len = args[ARG_length].u_int;
    // Checked while the length is still signed, because the casts below would turn a negative one
    // into a huge size.
    if (len < 0) {
        nlr_raise(vt_obj_new_exception(&vt_type_ValueError));
    }
    bool little = byteorder_is_little(args[ARG_byteorder].u_obj);
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(len));
    vt_obj_int_to_bytes_impl(self_in, !little, args[ARG_signed].u_bool, static_cast<size_t>(len),
                             reinterpret_cast<byte *>(vstr.buf));
    return vt_obj_new_bytes_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

vt_obj_t int_from_bytes(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    static const vt_arg_t allowed_args[] = {
        {VT_QSTR_bytes, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_byteorder, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_QSTR(VT_QSTR_big)}},
        {VT_QSTR_signed, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
    };
    // Indexes into this function's own table, so they must follow its order.
    enum { ARG_bytes, ARG_order, ARG_sgn };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed_args)];
    // The first argument is the class, supplied by the classmethod wrapper, so parsing starts at
    // the second.
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The conversion below reads the bytes as unsigned, so a request for signed is refused instead
    // of giving a wrong value.
    if (args[ARG_sgn].u_bool) {
        vt_raise_NotImplementedError_varg(VT_ERROR_TEXT("%q=%q"), VT_QSTR_signed, VT_QSTR_True);
    }
    vt_obj_t order = args[ARG_order].u_obj;
    // The type test has to come before the two name tests, which read the object as an interned
    // string.
    if (!vt_obj_is_qstr(order) ||
        (VT_OBJ_QSTR_VALUE(order) != VT_QSTR_little && VT_OBJ_QSTR_VALUE(order) != VT_QSTR_big)) {
        vt_arg_error_invalid(VT_QSTR_byteorder);
    }
    vt_buffer_info_t bufinfo;
    vt_get_buffer_raise(args[ARG_bytes].u_obj, &bufinfo, VT_BUFFER_READ);
    return vt_obj_int_from_bytes_impl(VT_OBJ_QSTR_VALUE(order) == VT_QSTR_big, bufinfo.len,
                                      static_cast<const byte *>(bufinfo.buf));
}
VT_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
VT_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, &int_from_bytes_fun_obj);

const vt_rom_map_elem_t int_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_bit_length), VT_ROM_PTR(&int_bit_length_obj)},
    {VT_ROM_QSTR(VT_QSTR_from_bytes), VT_ROM_PTR(&int_from_bytes_obj)},
    {VT_ROM_QSTR(VT_QSTR_to_bytes), VT_ROM_PTR(&int_to_bytes_obj)},
};
VT_DEFINE_CONST_DICT(int_locals_dict, int_locals_table);

// Text of a str, bytes or readable buffer, or false.
bool int_text_of(vt_obj_t o, const char **data, size_t *len) {
    // The pointer refers to memory that belongs to the object. The caller does not free it, and
    // the object has to stay alive while the text is read.
    if (vt_obj_is_str_or_bytes(o)) {
        *data = vt_obj_str_get_data(o, len);
        return true;
    }
    vt_buffer_info_t bufinfo;
    // This form of the buffer request returns false instead of raising, so the caller can try
    // other conversions or word its own error.
    if (vt_get_buffer(o, &bufinfo, VT_BUFFER_READ)) {
        *data = static_cast<const char *>(bufinfo.buf);
        *len = bufinfo.len;
        return true;
    }
    return false;
}

}  // namespace

// Tries the sources in a fixed order: an int as it is, then the object's own integer conversion,
// then text, then a float. With a base given, text is the one form accepted, so int(5, 10) raises
// TypeError.
vt_obj_t vt_obj_int_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return VT_OBJ_NEW_SMALL_INT(0);
    }
    const char *data;
    size_t len;
    if (n_args == 2) {
        vt_int_t base = vt_obj_get_int(args[1]);
        if (!int_text_of(args[0], &data, &len)) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %s to int"), vt_obj_get_type_str(args[0]));
        }
        return vt_parse_num_integer(data, len, static_cast<int>(base), nullptr);
    }
    vt_obj_t x = args[0];
    if (vt_obj_is_int(x)) {
        return x;
    }
    // For an instance of a user class this is where its __int__ runs. Null means that no such
    // conversion exists, and the search goes on.
    vt_obj_t as_int = vt_unary_op(VT_UNARY_OP_INT_MAYBE, x);
    if (as_int != VT_OBJ_NULL && (vt_obj_is_int(as_int) || vt_obj_is_bool(as_int))) {
        // A bool is turned into a real 0 or 1, so int(True) gives 1 and not True.
        return vt_obj_is_bool(as_int) ? VT_OBJ_NEW_SMALL_INT(as_int == vt_const_true) : as_int;
    }
    // Comes after the integer conversion, so an object that has both __int__ and a readable buffer
    // is converted by __int__.
    if (int_text_of(x, &data, &len)) {
        return vt_parse_num_integer(data, len, 10, nullptr);
    }
    if (vt_obj_is_float(x)) {
        // Cuts towards zero, and raises for NaN and infinity.
        return vt_obj_new_int_from_float(vt_obj_float_get(x));
    }
    vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %s to int"), vt_obj_get_type_str(x));
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_int, VT_QSTR_int, VT_TYPE_FLAG_JSON,
    make_new, vt_obj_int_make_new,
    print, vt_obj_int_print,
    unary_op, vt_obj_int_unary_op,
    binary_op, vt_obj_int_binary_op,
    locals_dict, VT_DICT_PTR(&int_locals_dict));
