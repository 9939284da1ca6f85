// math: the float functions of CPython's math module in single precision, and the
// integer ones (factorial, comb, perm, gcd, lcm, isqrt) on arbitrary-precision ints.
#include <cmath>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

// Provides Python's math functions over the C library and the interpreter's integer operations.
// Float functions convert their arguments, compute, and turn an unexpected NaN or infinity into a
// Python exception through this helper and the next; the one-argument ones share math_result for
// that. Integer functions first pass their arguments through int_arg and then calculate on
// objects, so results may outgrow a machine word. The rounding functions join the two sides,
// taking a float to an integer. The table at the end binds the Python names to the function
// objects and constants.
VT_NORETURN void math_domain_error() { vt_raise_ValueError(VT_ERROR_TEXT("math domain error")); }
VT_NORETURN void math_range_error() { vt_raise_OverflowError_varg(VT_ERROR_TEXT("math range error")); }

vt_float_t float_arg(vt_obj_t o) { return vt_obj_get_float(o); }

// CPython's rule for one-argument functions: a NaN from a number is a domain error;
// an infinity from a finite number a range error where the function can overflow,
// else a domain error (a pole).
vt_obj_t math_result(vt_float_t x, vt_float_t r, bool can_overflow) {
    // NaN and infinite arguments may pass through unchanged, as exp(inf) does. sqrt(-1) is a NaN
    // from a number and so a domain error. An infinite exp(1000) is a range error, while atanh(1),
    // whose flag is false, is a domain error.
    if (std::isnan(r) && !std::isnan(x)) {
        math_domain_error();
    }
    if (std::isinf(r) && std::isfinite(x)) {
        if (can_overflow) {
            math_range_error();
        }
        math_domain_error();
    }
    return vt_obj_new_float(r);
}

// Defines the function and its function object. The expression is evaluated with x in scope, and
// the flag merely chooses which error an infinite result from a finite argument raises.
#define MATH_FUN_1(name, expr, can_overflow)                          \
    vt_obj_t math_##name(vt_obj_t x_in) {                             \
        vt_float_t x = float_arg(x_in);                               \
        return math_result(x, (expr), (can_overflow));                \
    }                                                                 \
    VT_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name)

MATH_FUN_1(acos, std::acos(x), false);
MATH_FUN_1(acosh, std::acosh(x), false);
MATH_FUN_1(asin, std::asin(x), false);
MATH_FUN_1(asinh, std::asinh(x), false);
MATH_FUN_1(atan, std::atan(x), false);
MATH_FUN_1(atanh, std::atanh(x), false);
// An infinite angle is turned into NaN explicitly, which math_result reports as a domain error.
// The sine and tangent below do the same.
MATH_FUN_1(cos, std::isinf(x) ? NAN : std::cos(x), false);
MATH_FUN_1(cosh, std::cosh(x), true);
// The factor is above 1, so a large finite x can overflow; radians scales down and cannot.
MATH_FUN_1(degrees, x * (180.0f / static_cast<vt_float_t>(M_PI)), true);
MATH_FUN_1(erf, std::erf(x), false);
MATH_FUN_1(erfc, std::erfc(x), false);
MATH_FUN_1(exp, std::exp(x), true);
MATH_FUN_1(exp2, std::exp2(x), true);
MATH_FUN_1(expm1, std::expm1(x), true);
MATH_FUN_1(fabs, std::fabs(x), false);
// Zero and negative arguments become NaN, and so a domain error. The same guard serves log10, and
// log1p with its limit at -1.
MATH_FUN_1(log2, x <= 0 ? NAN : std::log2(x), false);
MATH_FUN_1(log10, x <= 0 ? NAN : std::log10(x), false);
MATH_FUN_1(log1p, x <= -1 ? NAN : std::log1p(x), false);
MATH_FUN_1(radians, x * (static_cast<vt_float_t>(M_PI) / 180.0f), false);
MATH_FUN_1(sin, std::isinf(x) ? NAN : std::sin(x), false);
MATH_FUN_1(sinh, std::sinh(x), true);
MATH_FUN_1(sqrt, std::sqrt(x), false);
MATH_FUN_1(tan, std::isinf(x) ? NAN : std::tan(x), false);
MATH_FUN_1(tanh, std::tanh(x), false);

// gamma and lgamma: poles at zero and the negative integers.
bool is_pole(vt_float_t x) { return x <= 0 && std::isfinite(x) && x == std::floor(x); }

vt_obj_t math_gamma(vt_obj_t x_in) {
    vt_float_t x = float_arg(x_in);
    // Tested before the call, since an infinite result at a pole would otherwise be reported by
    // math_result as a range error.
    if (is_pole(x) || (std::isinf(x) && x < 0)) {
        math_domain_error();
    }
    return math_result(x, std::tgamma(x), true);
}
VT_DEFINE_CONST_FUN_OBJ_1(math_gamma_obj, math_gamma);

vt_obj_t math_lgamma(vt_obj_t x_in) {
    vt_float_t x = float_arg(x_in);
    // Poles are ruled out first for the same reason as in math_gamma. Negative infinity is not a
    // pole and goes on to the library.
    if (is_pole(x)) {
        math_domain_error();
    }
    return math_result(x, std::lgamma(x), true);
}
VT_DEFINE_CONST_FUN_OBJ_1(math_lgamma_obj, math_lgamma);

// The natural logarithm of a number, big integers beyond the float range included.
vt_float_t log_of(vt_obj_t x_in) {
    if (vt_obj_is_exact_type(x_in, &vt_type_int)) {
        const mpz_t *z = &VT_OBJ_TO_PTR<vt_obj_int_t>(x_in)->mpz;
        if (mpz_is_neg(z)) {
            math_domain_error();
        }
        size_t bits = mpz_bit_length(z);
        // Such an integer may exceed the float range, so its top 32 bits are taken as m and the
        // rest is added as a power of two. For 2**200 there are 201 bits: the shift is 169, m is
        // 2**31, and the result is (31 + 169) * ln 2, about 138.6.
        if (bits > 64) {
            mpz_t top;
            mpz_init_zero(&top);
            mpz_shr_inpl(&top, z, bits - 32);
            vt_float_t m = mpz_as_float(&top);
            mpz_deinit(&top);
            return std::log(m) + static_cast<vt_float_t>(bits - 32) * static_cast<vt_float_t>(M_LN2);
        }
    }
    vt_float_t x = float_arg(x_in);
    if (x <= 0 || std::isnan(x)) {
        // A NaN argument is returned as it is; only zero and negative numbers are errors.
        if (std::isnan(x)) {
            return x;
        }
        math_domain_error();
    }
    return std::log(x);
}

vt_obj_t math_log(size_t n_args, const vt_obj_t *args) {
    vt_float_t l = log_of(args[0]);
    if (n_args == 2) {
        vt_float_t b = log_of(args[1]);
        // A base of 1 has logarithm 0, hence the division error. A base that is zero or negative
        // has already been refused by log_of.
        if (b == 0) {
            vt_raise_ZeroDivisionError();
        }
        l /= b;
    }
    return vt_obj_new_float(l);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

vt_obj_t math_atan2(vt_obj_t y, vt_obj_t x) { return vt_obj_new_float(std::atan2(float_arg(y), float_arg(x))); }
VT_DEFINE_CONST_FUN_OBJ_2(math_atan2_obj, math_atan2);

vt_obj_t math_copysign(vt_obj_t x, vt_obj_t y) {
    return vt_obj_new_float(std::copysign(float_arg(x), float_arg(y)));
}
VT_DEFINE_CONST_FUN_OBJ_2(math_copysign_obj, math_copysign);

vt_obj_t math_fmod(vt_obj_t x_in, vt_obj_t y_in) {
    vt_float_t x = float_arg(x_in), y = float_arg(y_in);
    // A finite x is its own remainder for an infinite divisor.
    if (std::isinf(y) && std::isfinite(x)) {
        return vt_obj_new_float(x);
    }
    vt_float_t r = std::fmod(x, y);
    // What is left here is a zero divisor or an infinite x, both without a remainder.
    if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) {
        math_domain_error();
    }
    return vt_obj_new_float(r);
}
VT_DEFINE_CONST_FUN_OBJ_2(math_fmod_obj, math_fmod);

vt_obj_t math_remainder(vt_obj_t x_in, vt_obj_t y_in) {
    vt_float_t x = float_arg(x_in), y = float_arg(y_in);
    // Unlike fmod, this rounds the quotient to the nearest integer: for 5 and 3 the quotient is 2
    // and the result -1, where fmod gives 2.
    vt_float_t r = std::remainder(x, y);
    if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) {
        math_domain_error();
    }
    return vt_obj_new_float(r);
}
VT_DEFINE_CONST_FUN_OBJ_2(math_remainder_obj, math_remainder);

vt_obj_t math_pow(vt_obj_t x_in, vt_obj_t y_in) {
    vt_float_t x = float_arg(x_in), y = float_arg(y_in);
    // Caught before the call, because the infinity that pow gives for it would be taken for an
    // overflow below.
    if (x == 0 && y < 0) {
        math_domain_error();
    }
    vt_float_t r = std::pow(x, y);
    // Reached for a negative base with a fractional exponent, such as -8 to the power 0.5.
    if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) {
        math_domain_error();
    }
    if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) {
        math_range_error();
    }
    return vt_obj_new_float(r);
}
VT_DEFINE_CONST_FUN_OBJ_2(math_pow_obj, math_pow);

vt_obj_t math_ldexp(vt_obj_t x_in, vt_obj_t e_in) {
    vt_float_t x = float_arg(x_in);
    if (!vt_obj_is_int(e_in) && !vt_obj_is_bool(e_in)) {
        vt_raise_TypeError(VT_ERROR_TEXT("Expected an int as second argument to ldexp."));
    }
    vt_int_t e;
    // An exponent too big for a small int is replaced by a large one of the same sign, since its
    // exact size no longer matters.
    if (!vt_obj_get_int_maybe(e_in, &e) || !vt_obj_is_small_int(e_in)) {
        e = vt_obj_int_sign(e_in) > 0 ? 1000 : -1000;
    }
    // A thousand binary places exceed the whole single-precision range, so clamping does not
    // change the result: a finite non-zero x still overflows or shrinks to zero. It also keeps the
    // cast to int in range.
    if (e > 1000) {
        e = 1000;
    } else if (e < -1000) {
        e = -1000;
    }
    vt_float_t r = std::ldexp(x, static_cast<int>(e));
    if (std::isinf(r) && std::isfinite(x)) {
        math_range_error();
    }
    return vt_obj_new_float(r);
}
VT_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

vt_obj_t math_frexp(vt_obj_t x_in) {
    vt_float_t x = float_arg(x_in);
    int e = 0;
    // C leaves the exponent unspecified for infinities and NaN, so these return themselves with
    // exponent 0. For 8 the result is (0.5, 4).
    vt_float_t m = std::isfinite(x) ? std::frexp(x, &e) : x;
    vt_obj_t items[2] = {vt_obj_new_float(m), VT_OBJ_NEW_SMALL_INT(e)};
    return vt_obj_new_tuple(2, items);
}
VT_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

vt_obj_t math_modf(vt_obj_t x_in) {
    vt_float_t x = float_arg(x_in);
    vt_float_t i;
    // An infinity has a zero fraction of the same sign, and its whole part is set separately below
    // because modf is not called. For -2.5 the pair is (-0.5, -2.0).
    vt_float_t f = std::isinf(x) ? std::copysign(0.0f, x) : std::modf(x, &i);
    if (std::isinf(x)) {
        i = x;
    }
    vt_obj_t items[2] = {vt_obj_new_float(f), vt_obj_new_float(i)};
    return vt_obj_new_tuple(2, items);
}
VT_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

vt_obj_t math_isfinite(vt_obj_t x) { return vt_obj_new_bool(std::isfinite(float_arg(x))); }
VT_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);
vt_obj_t math_isinf(vt_obj_t x) { return vt_obj_new_bool(std::isinf(float_arg(x))); }
VT_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);
vt_obj_t math_isnan(vt_obj_t x) { return vt_obj_new_bool(std::isnan(float_arg(x))); }
VT_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);

vt_obj_t math_isclose(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_a, ARG_b, ARG_rel_tol, ARG_abs_tol };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_a, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_b, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_rel_tol, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_abs_tol, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_float_t a = float_arg(vals[ARG_a].u_obj), b = float_arg(vals[ARG_b].u_obj);
    // An explicit None counts the same as an omitted tolerance.
    vt_float_t rel = vals[ARG_rel_tol].u_obj == vt_const_none ? 1e-9f : float_arg(vals[ARG_rel_tol].u_obj);
    vt_float_t abs_tol = vals[ARG_abs_tol].u_obj == vt_const_none ? 0.0f : float_arg(vals[ARG_abs_tol].u_obj);
    if (rel < 0 || abs_tol < 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("tolerances must be non-negative"));
    }
    // Handles equal infinities, whose difference would be NaN.
    if (a == b) {
        return vt_const_true;
    }
    // Without this test the scaled tolerance could be infinite and make an infinity close to every
    // number. A NaN gets past both tests and fails the comparisons below, so it is close to
    // nothing.
    if (std::isinf(a) || std::isinf(b)) {
        return vt_const_false;
    }
    vt_float_t diff = std::fabs(b - a);
    return vt_obj_new_bool(diff <= std::fabs(rel * b) || diff <= std::fabs(rel * a) || diff <= abs_tol);
}
VT_DEFINE_CONST_FUN_OBJ_KW(math_isclose_obj, 2, math_isclose);

vt_obj_t math_hypot(size_t n_args, const vt_obj_t *args) {
    // Squares are summed in double, where the square of a large single-precision value still fits.
    // With no arguments the result is 0.
    double sum = 0;
    bool inf = false, nan = false;
    for (size_t i = 0; i < n_args; i++) {
        vt_float_t v = float_arg(args[i]);
        inf |= std::isinf(v);
        nan |= std::isnan(v);
        sum += static_cast<double>(v) * v;
    }
    // Infinity is tested before NaN, so one infinite coordinate decides the result even beside a
    // NaN.
    if (inf) {
        return vt_obj_new_float(INFINITY);
    }
    if (nan) {
        return vt_obj_new_float(NAN);
    }
    vt_float_t r = static_cast<vt_float_t>(std::sqrt(sum));
    // The sum was finite, so an infinity here means that the length does not fit single precision.
    if (std::isinf(r)) {
        math_range_error();
    }
    return vt_obj_new_float(r);
}
VT_DEFINE_CONST_FUN_OBJ_VAR(math_hypot_obj, 0, math_hypot);

vt_obj_t math_dist(vt_obj_t p_in, vt_obj_t q_in) {
    // Converting to tuples lets the points be any iterables and gives lengths to compare before
    // the arithmetic starts.
    vt_obj_t p = vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_tuple), p_in);
    vt_obj_t q = vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_tuple), q_in);
    size_t np, nq;
    vt_obj_t *ps, *qs;
    vt_obj_tuple_get(p, &np, &ps);
    vt_obj_tuple_get(q, &nq, &qs);
    if (np != nq) {
        vt_raise_ValueError(VT_ERROR_TEXT("both points must have the same number of dimensions"));
    }
    double sum = 0;
    for (size_t i = 0; i < np; i++) {
        double d = static_cast<double>(float_arg(ps[i])) - float_arg(qs[i]);
        sum += d * d;
    }
    return vt_obj_new_float(static_cast<vt_float_t>(std::sqrt(sum)));
}
VT_DEFINE_CONST_FUN_OBJ_2(math_dist_obj, math_dist);

// ---- Rounding to integers ----

vt_obj_t round_to_int(vt_obj_t x_in, vt_float_t (*fn)(vt_float_t)) {
    // Integers are returned untouched; a detour through float would lose the low digits of large
    // ones.
    if (vt_obj_is_int(x_in)) {
        return x_in;
    }
    if (vt_obj_is_bool(x_in)) {
        return VT_OBJ_NEW_SMALL_INT(x_in == vt_const_true);
    }
    vt_float_t x = float_arg(x_in);
    if (std::isnan(x)) {
        vt_raise_ValueError(VT_ERROR_TEXT("cannot convert float NaN to integer"));
    }
    if (std::isinf(x)) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("cannot convert float infinity to integer"));
    }
    // NaN and infinity have no integer value and are refused above, so the conversion sees finite
    // numbers only.
    return vt_obj_new_int_from_float(fn(x));
}

// These three give round_to_int a plain function pointer of the type it takes; they differ only in
// direction. For -2.5 they yield -3, -2 and -2.
vt_float_t floor_f(vt_float_t x) { return std::floor(x); }
vt_float_t ceil_f(vt_float_t x) { return std::ceil(x); }
vt_float_t trunc_f(vt_float_t x) { return std::trunc(x); }

vt_obj_t math_floor(vt_obj_t x) { return round_to_int(x, floor_f); }
VT_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_floor);
vt_obj_t math_ceil(vt_obj_t x) { return round_to_int(x, ceil_f); }
VT_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_ceil);
vt_obj_t math_trunc(vt_obj_t x) { return round_to_int(x, trunc_f); }
VT_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_trunc);

// ---- Integer functions ----

vt_obj_t int_arg(vt_obj_t o) {
    // A bool becomes a real 0 or 1, so the arithmetic that follows sees integers alone. Floats are
    // refused, even whole ones such as 3.0.
    if (vt_obj_is_bool(o)) {
        return VT_OBJ_NEW_SMALL_INT(o == vt_const_true);
    }
    if (!vt_obj_is_int(o)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                vt_obj_get_type_str(o));
    }
    return o;
}

vt_obj_t int_op(vt_binary_op_t op, vt_obj_t a, vt_obj_t b) { return vt_binary_op(op, a, b); }
bool int_is_neg(vt_obj_t o) { return vt_obj_int_sign(o) < 0; }
bool int_is_zero(vt_obj_t o) { return vt_obj_int_sign(o) == 0; }

// Product of the integers lo..hi (inclusive), split in halves so big multiplications
// stay balanced.
vt_obj_t range_product(vt_int_t lo, vt_int_t hi) {
    // An empty range has product 1, which is how factorial(0), asking for 1..0, comes to 1.
    if (lo > hi) {
        return VT_OBJ_NEW_SMALL_INT(1);
    }
    // Up to eight factors are multiplied in a row. Longer ranges are halved, 1..20 into 1..10 and
    // 11..20, so the recursion depth grows only with the logarithm of the length.
    if (hi - lo < 8) {
        vt_obj_t r = VT_OBJ_NEW_SMALL_INT(lo);
        for (vt_int_t i = lo + 1; i <= hi; i++) {
            r = int_op(VT_BINARY_OP_MULTIPLY, r, vt_obj_new_int(i));
        }
        return r;
    }
    vt_int_t mid = lo + (hi - lo) / 2;
    return int_op(VT_BINARY_OP_MULTIPLY, range_product(lo, mid), range_product(mid + 1, hi));
}

// Limits the number of loop steps or factors to a million and reports a larger count under the
// given argument name. There is no lower bound here: callers must refuse negative values first, as
// both do.
vt_int_t small_count(vt_obj_t n, qstr name) {
    vt_int_t v;
    if (!vt_obj_is_small_int(n) || (v = VT_OBJ_SMALL_INT_VALUE(n)) > 1000000) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("%q must not exceed %d"), name, 1000000);
    }
    return v;
}

vt_obj_t math_factorial(vt_obj_t n_in) {
    vt_obj_t n = int_arg(n_in);
    if (int_is_neg(n)) {
        vt_raise_ValueError(VT_ERROR_TEXT("factorial() not defined for negative values"));
    }
    return range_product(1, small_count(n, VT_QSTR_n));
}
VT_DEFINE_CONST_FUN_OBJ_1(math_factorial_obj, math_factorial);

// perm(n, k) = n! / (n - k)!, comb(n, k) = perm(n, k) / k!.
vt_obj_t perm_comb(vt_obj_t n_in, vt_obj_t k_in, bool comb) {
    vt_obj_t n = int_arg(n_in);
    // With k left out, perm(n) runs over all n factors and gives n!.
    vt_obj_t k = k_in == vt_const_none ? n : int_arg(k_in);
    if (int_is_neg(n)) {
        vt_raise_ValueError(VT_ERROR_TEXT("n must be a non-negative integer"));
    }
    if (int_is_neg(k)) {
        vt_raise_ValueError(VT_ERROR_TEXT("k must be a non-negative integer"));
    }
    if (vt_obj_is_true(int_op(VT_BINARY_OP_MORE, k, n))) {
        return VT_OBJ_NEW_SMALL_INT(0);
    }
    if (comb) {
        vt_obj_t nk = int_op(VT_BINARY_OP_SUBTRACT, n, k);
        // Choosing k or n - k of n items gives the same count, so the smaller is used. This
        // happens before the limit is applied: comb(2000000, 1999999) needs a single step.
        if (vt_obj_is_true(int_op(VT_BINARY_OP_LESS, nk, k))) {
            k = nk;
        }
    }
    vt_int_t kk = small_count(k, VT_QSTR_k);
    vt_obj_t r = VT_OBJ_NEW_SMALL_INT(1);
    // Starts one below the first factor because the loop adds 1 before multiplying; the factors
    // run from n - k + 1 to n.
    vt_obj_t factor = int_op(VT_BINARY_OP_SUBTRACT, n, vt_obj_new_int(kk));
    for (vt_int_t i = 1; i <= kk; i++) {
        factor = int_op(VT_BINARY_OP_ADD, factor, VT_OBJ_NEW_SMALL_INT(1));
        r = int_op(VT_BINARY_OP_MULTIPLY, r, factor);
        if (comb) {
            // The division is exact at each step, as r is then itself a binomial coefficient, but
            // only if the multiplication comes first. For comb(5, 2) r goes 1, 4 / 1 = 4, then 4 *
            // 5 / 2 = 10.
            r = int_op(VT_BINARY_OP_FLOOR_DIVIDE, r, vt_obj_new_int(i));
        }
    }
    return r;
}

vt_obj_t math_comb(vt_obj_t n, vt_obj_t k) { return perm_comb(n, k, true); }
VT_DEFINE_CONST_FUN_OBJ_2(math_comb_obj, math_comb);

vt_obj_t math_perm(size_t n_args, const vt_obj_t *args) {
    return perm_comb(args[0], n_args > 1 ? args[1] : vt_const_none, false);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_perm_obj, 1, 2, math_perm);

vt_obj_t int_abs(vt_obj_t a) { return int_is_neg(a) ? int_op(VT_BINARY_OP_SUBTRACT, VT_OBJ_NEW_SMALL_INT(0), a) : a; }

// Euclid's method on absolute values, so the result is not negative. For 12 and 18 the pairs are
// (18, 12), (12, 6) and (6, 0), giving 6. A zero on either side returns the other number.
vt_obj_t gcd2(vt_obj_t a, vt_obj_t b) {
    a = int_abs(a);
    b = int_abs(b);
    while (!int_is_zero(b)) {
        vt_obj_t t = int_op(VT_BINARY_OP_MODULO, a, b);
        a = b;
        b = t;
    }
    return a;
}

vt_obj_t math_gcd(size_t n_args, const vt_obj_t *args) {
    // Zero is neutral for gcd2, so it can start the chain, and it is the result when there are no
    // arguments.
    vt_obj_t g = VT_OBJ_NEW_SMALL_INT(0);
    for (size_t i = 0; i < n_args; i++) {
        g = gcd2(g, int_arg(args[i]));
    }
    return g;
}
VT_DEFINE_CONST_FUN_OBJ_VAR(math_gcd_obj, 0, math_gcd);

vt_obj_t math_lcm(size_t n_args, const vt_obj_t *args) {
    vt_obj_t l = VT_OBJ_NEW_SMALL_INT(1);
    for (size_t i = 0; i < n_args; i++) {
        vt_obj_t a = int_abs(int_arg(args[i]));
        if (int_is_zero(a) || int_is_zero(l)) {
            l = VT_OBJ_NEW_SMALL_INT(0);
            // The loop goes on after a zero so that the remaining arguments still have their types
            // checked; l stays 0.
            continue;
        }
        // Dividing before multiplying keeps the intermediate value small and is exact, since the
        // gcd divides l. For 4 and 6 this is 4 / 2 * 6 = 12.
        l = int_op(VT_BINARY_OP_MULTIPLY, int_op(VT_BINARY_OP_FLOOR_DIVIDE, l, gcd2(l, a)), a);
    }
    return l;
}
VT_DEFINE_CONST_FUN_OBJ_VAR(math_lcm_obj, 0, math_lcm);

// Integer square root by Newton's method from an upper bound.
vt_obj_t math_isqrt(vt_obj_t n_in) {
    vt_obj_t n = int_arg(n_in);
    if (int_is_neg(n)) {
        vt_raise_ValueError(VT_ERROR_TEXT("isqrt() argument must be nonnegative"));
    }
    // Zero must leave early: the bit count below is undefined for it.
    if (int_is_zero(n)) {
        return n;
    }
    size_t bits = vt_obj_is_small_int(n) ? 32 - __builtin_clz(static_cast<uint32_t>(VT_OBJ_SMALL_INT_VALUE(n)))
                                         : mpz_bit_length(&VT_OBJ_TO_PTR<vt_obj_int_t>(n)->mpz);
    // This power of two is above the true root, as n has fewer than bits + 1 binary digits. The
    // descent needs such a start: from below the root, the first step could rise and end the loop
    // too soon.
    vt_obj_t x = int_op(VT_BINARY_OP_LSHIFT, VT_OBJ_NEW_SMALL_INT(1), vt_obj_new_int((bits + 1) / 2));
    for (;;) {
        vt_obj_t y = int_op(VT_BINARY_OP_RSHIFT, int_op(VT_BINARY_OP_ADD, x, int_op(VT_BINARY_OP_FLOOR_DIVIDE, n, x)),
                            VT_OBJ_NEW_SMALL_INT(1));
        // The estimates fall until they reach the rounded-down root, and the first that does not
        // fall ends the search. For 10 the start is 4, the next is 3, and 3 again stops it.
        if (!vt_obj_is_true(int_op(VT_BINARY_OP_LESS, y, x))) {
            return x;
        }
        x = y;
    }
}
VT_DEFINE_CONST_FUN_OBJ_1(math_isqrt_obj, math_isqrt);

// The word of a float constant, computed at compile time (as vt_obj_new_float does at run time).
constexpr vt_obj_t float_word(vt_float_t f) {
    // The two lowest bits of the float are given up for the tag 2, and the offset is added in
    // unsigned arithmetic. Pi, 0x40490fdb, becomes 0x40490fda before the offset. It must stay in
    // step with the run-time encoding, or the module's constants would be misread.
    return ((__builtin_bit_cast(uint32_t, f) & ~3u) | 2u) + VT_OBJ_FLOAT_OFFSET;
}

// Constants are stored as ready object words, so they need no allocation. NaN has a word of its
// own and does not go through float_word. Functions are listed by the objects that the macros
// above define.
const vt_rom_map_elem_t math_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_math)},
    {VT_ROM_QSTR(VT_QSTR_e), vt_rom_obj_t(float_word(static_cast<vt_float_t>(M_E)))},
    {VT_ROM_QSTR(VT_QSTR_inf), vt_rom_obj_t(float_word(INFINITY))},
    {VT_ROM_QSTR(VT_QSTR_nan), vt_rom_obj_t(VT_OBJ_FLOAT_NAN_WORD)},
    {VT_ROM_QSTR(VT_QSTR_pi), vt_rom_obj_t(float_word(static_cast<vt_float_t>(M_PI)))},
    {VT_ROM_QSTR(VT_QSTR_tau), vt_rom_obj_t(float_word(static_cast<vt_float_t>(2 * M_PI)))},
    {VT_ROM_QSTR(VT_QSTR_acos), VT_ROM_PTR(&math_acos_obj)},
    {VT_ROM_QSTR(VT_QSTR_acosh), VT_ROM_PTR(&math_acosh_obj)},
    {VT_ROM_QSTR(VT_QSTR_asin), VT_ROM_PTR(&math_asin_obj)},
    {VT_ROM_QSTR(VT_QSTR_asinh), VT_ROM_PTR(&math_asinh_obj)},
    {VT_ROM_QSTR(VT_QSTR_atan), VT_ROM_PTR(&math_atan_obj)},
    {VT_ROM_QSTR(VT_QSTR_atan2), VT_ROM_PTR(&math_atan2_obj)},
    {VT_ROM_QSTR(VT_QSTR_atanh), VT_ROM_PTR(&math_atanh_obj)},
    {VT_ROM_QSTR(VT_QSTR_ceil), VT_ROM_PTR(&math_ceil_obj)},
    {VT_ROM_QSTR(VT_QSTR_comb), VT_ROM_PTR(&math_comb_obj)},
    {VT_ROM_QSTR(VT_QSTR_copysign), VT_ROM_PTR(&math_copysign_obj)},
    {VT_ROM_QSTR(VT_QSTR_cos), VT_ROM_PTR(&math_cos_obj)},
    {VT_ROM_QSTR(VT_QSTR_cosh), VT_ROM_PTR(&math_cosh_obj)},
    {VT_ROM_QSTR(VT_QSTR_degrees), VT_ROM_PTR(&math_degrees_obj)},
    {VT_ROM_QSTR(VT_QSTR_dist), VT_ROM_PTR(&math_dist_obj)},
    {VT_ROM_QSTR(VT_QSTR_erf), VT_ROM_PTR(&math_erf_obj)},
    {VT_ROM_QSTR(VT_QSTR_erfc), VT_ROM_PTR(&math_erfc_obj)},
    {VT_ROM_QSTR(VT_QSTR_exp), VT_ROM_PTR(&math_exp_obj)},
    {VT_ROM_QSTR(VT_QSTR_exp2), VT_ROM_PTR(&math_exp2_obj)},
    {VT_ROM_QSTR(VT_QSTR_expm1), VT_ROM_PTR(&math_expm1_obj)},
    {VT_ROM_QSTR(VT_QSTR_fabs), VT_ROM_PTR(&math_fabs_obj)},
    {VT_ROM_QSTR(VT_QSTR_factorial), VT_ROM_PTR(&math_factorial_obj)},
    {VT_ROM_QSTR(VT_QSTR_floor), VT_ROM_PTR(&math_floor_obj)},
    {VT_ROM_QSTR(VT_QSTR_fmod), VT_ROM_PTR(&math_fmod_obj)},
    {VT_ROM_QSTR(VT_QSTR_frexp), VT_ROM_PTR(&math_frexp_obj)},
    {VT_ROM_QSTR(VT_QSTR_gamma), VT_ROM_PTR(&math_gamma_obj)},
    {VT_ROM_QSTR(VT_QSTR_gcd), VT_ROM_PTR(&math_gcd_obj)},
    {VT_ROM_QSTR(VT_QSTR_hypot), VT_ROM_PTR(&math_hypot_obj)},
    {VT_ROM_QSTR(VT_QSTR_isclose), VT_ROM_PTR(&math_isclose_obj)},
    {VT_ROM_QSTR(VT_QSTR_isfinite), VT_ROM_PTR(&math_isfinite_obj)},
    {VT_ROM_QSTR(VT_QSTR_isinf), VT_ROM_PTR(&math_isinf_obj)},
    {VT_ROM_QSTR(VT_QSTR_isnan), VT_ROM_PTR(&math_isnan_obj)},
    {VT_ROM_QSTR(VT_QSTR_isqrt), VT_ROM_PTR(&math_isqrt_obj)},
    {VT_ROM_QSTR(VT_QSTR_lcm), VT_ROM_PTR(&math_lcm_obj)},
    {VT_ROM_QSTR(VT_QSTR_ldexp), VT_ROM_PTR(&math_ldexp_obj)},
    {VT_ROM_QSTR(VT_QSTR_lgamma), VT_ROM_PTR(&math_lgamma_obj)},
    {VT_ROM_QSTR(VT_QSTR_log), VT_ROM_PTR(&math_log_obj)},
    {VT_ROM_QSTR(VT_QSTR_log10), VT_ROM_PTR(&math_log10_obj)},
    {VT_ROM_QSTR(VT_QSTR_log1p), VT_ROM_PTR(&math_log1p_obj)},
    {VT_ROM_QSTR(VT_QSTR_log2), VT_ROM_PTR(&math_log2_obj)},
    {VT_ROM_QSTR(VT_QSTR_modf), VT_ROM_PTR(&math_modf_obj)},
    {VT_ROM_QSTR(VT_QSTR_perm), VT_ROM_PTR(&math_perm_obj)},
    {VT_ROM_QSTR(VT_QSTR_pow), VT_ROM_PTR(&math_pow_obj)},
    {VT_ROM_QSTR(VT_QSTR_radians), VT_ROM_PTR(&math_radians_obj)},
    {VT_ROM_QSTR(VT_QSTR_remainder), VT_ROM_PTR(&math_remainder_obj)},
    {VT_ROM_QSTR(VT_QSTR_sin), VT_ROM_PTR(&math_sin_obj)},
    {VT_ROM_QSTR(VT_QSTR_sinh), VT_ROM_PTR(&math_sinh_obj)},
    {VT_ROM_QSTR(VT_QSTR_sqrt), VT_ROM_PTR(&math_sqrt_obj)},
    {VT_ROM_QSTR(VT_QSTR_tan), VT_ROM_PTR(&math_tan_obj)},
    {VT_ROM_QSTR(VT_QSTR_tanh), VT_ROM_PTR(&math_tanh_obj)},
    {VT_ROM_QSTR(VT_QSTR_trunc), VT_ROM_PTR(&math_trunc_obj)},
};
VT_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

}  // namespace

extern const vt_obj_module_t vt_module_math;
const vt_obj_module_t vt_module_math = {{&vt_type_module}, VT_DICT_PTR(&math_module_globals)};
