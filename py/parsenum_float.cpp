// Decimal text to single-precision values. The digits are gathered into a 64-bit
// mantissa (19 significant digits) and scaled in double precision, so that the
// result is correctly rounded to single precision in all but rare double-rounding
// cases.
#include "py/parsenum_float.h"

#include <cmath>

#include "py/runtime.h"

namespace {

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

const char *skip_space(const char *s, const char *top) {
    while (s < top && is_space(*s)) {
        ++s;
    }
    return s;
}

// Case-insensitive match of a lower-case word at s.
bool match_word(const char *s, const char *top, const char *word) {
    // Text that ends inside the word fails before s is read, so a caller may try a longer ending
    // such as "inity" without checking the length first.
    for (; *word; ++word, ++s) {
        if (s >= top || (*s | 0x20) != *word) {
            return false;
        }
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the '_' at s groups digits: one digit before it (after start) and one after.
bool digit_between(const char *s, const char *start, const char *top) {
    // Each bound is tested before its neighbour is read, so a '_' at either end of the text is
    // refused without reading outside it.
    return s > start && is_digit(s[-1]) && s + 1 < top && is_digit(s[1]);
}

double pow10_double(int e) {
    // 10^22 is the largest power of ten that a double holds exactly, so scaling by a table entry
    // rounds once, in the multiplication or division itself.
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e >= 0 && e <= 22) {
        return exact[e];
    }
    return std::pow(10.0, e);
}

}  // namespace

void vt_parse_num_raise(vt_lexer_t *lex, const compressed_string_t *msg, vt_int_t arg) {
    if (lex == nullptr) {
        vt_raise_ValueError_varg(msg, arg);
    }
    vt_obj_t exc = vt_obj_new_exception_msg_varg(&vt_type_SyntaxError, msg, arg);
    vt_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    nlr_raise(exc);
}

// On failure *pstr stays where it was, and vt_parse_num_decimal_maybe relies on that to look for a
// bare j at the same place. For "12.5e1" the digits give mant 125 and exp10 -1, the exponent
// raises exp10 to 0, and the value is 125.
bool vt_parse_float_internal(const char **pstr, const char *top, vt_float_t *value) {
    const char *s = *pstr;
    const char *start = s;
    uint64_t mant = 0;
    int n_sig = 0;         // significant digits taken into mant
    int32_t exp10 = 0;     // decimal exponent of mant
    bool any_digit = false;
    bool in_frac = false;

    for (; s < top; ++s) {
        char c = *s;
        if (c >= '0' && c <= '9') {
            any_digit = true;
            // Leading zeros use up none of the 19 digits. "0.05" ends with mant 5 and exp10 -2.
            if (mant == 0 && c == '0') {
                if (in_frac) {
                    --exp10;  // leading zero of the fraction
                }
            } else if (n_sig < 19) {
                // Nineteen nines fit in 64 bits, but a twentieth digit could overflow. Later
                // fraction digits are dropped with exp10 unchanged, as they only add precision.
                mant = mant * 10 + static_cast<unsigned>(c - '0');
                ++n_sig;
                if (in_frac) {
                    --exp10;
                }
            } else if (!in_frac) {
                ++exp10;  // integer digit beyond the mantissa
            }
        } else if (c == '_' && digit_between(s, start, top)) {
        } else if (c == '.' && !in_frac) {
            in_frac = true;
        } else {
            break;
        }
    }
    if (!any_digit) {
        return false;
    }
    if (s < top && (*s | 0x20) == 'e') {
        ++s;
        bool exp_neg = false;
        if (s < top && (*s == '+' || *s == '-')) {
            exp_neg = *s == '-';
            ++s;
        }
        if (s >= top || !(*s >= '0' && *s <= '9')) {
            return false;  // `e` or a sign at the end
        }
        int32_t e = 0;
        const char *e_start = s;
        for (; s < top && (is_digit(*s) || (*s == '_' && digit_between(s, e_start, top))); ++s) {
            // Past this bound digits are consumed but no longer added. The largest possible e is
            // 107374180 * 10 + 9 = 1073741809, which fits int32_t and is far beyond the cut-offs
            // of 400 below.
            if (*s != '_' && e <= 107374180) {
                e = e * 10 + (*s - '0');
            }
        }
        exp10 += exp_neg ? -e : e;
    }

    double d = static_cast<double>(mant);
    if (mant != 0 && exp10 != 0) {
        // mant is below 10^19, so here the value is under 10^-381, less than the smallest double.
        // Above 400, a mant of at least 1 is already past the largest double.
        if (exp10 < -400) {
            d = 0.0;
        } else if (exp10 > 400) {
            d = HUGE_VAL;
        } else if (exp10 < 0) {
            // A power above about 10^308 would be infinite and turn the quotient into 0 too early,
            // so the division is split: exp10 -350 divides by 1e100, then by 10^250.
            if (exp10 < -300) {
                d /= 1e100;
                exp10 += 100;
            }
            d /= pow10_double(-exp10);
        } else {
            d *= pow10_double(exp10);
        }
    }
    *value = static_cast<vt_float_t>(d);
    *pstr = s;
    return true;
}

vt_obj_t vt_parse_num_decimal_maybe(const char *str, size_t len, bool allow_imag, bool force_complex) {
    const char *top = str + len;
    vt_float_t real = 0;
    bool have_real = false;
    vt_float_t value = 0;
    bool imag = false;

    // Runs at most twice: have_real is set before the continue and rules out another round.
    for (;;) {
        str = skip_space(str, top);
        bool neg = false;
        if (str < top && (*str == '+' || *str == '-')) {
            neg = *str == '-';
            ++str;
        }
        if (top - str >= 3 && match_word(str, top, "inf")) {
            str += 3;
            if (match_word(str, top, "inity")) {
                str += 5;
            }
            value = INFINITY;
        } else if (top - str >= 3 && match_word(str, top, "nan")) {
            str += 3;
            value = NAN;
        } else if (!vt_parse_float_internal(&str, top, &value)) {
            if (!(allow_imag && str < top && (*str | 0x20) == 'j')) {
                goto fail;
            }
            value = 1;  // a bare j
        }
        if (allow_imag && str < top && (*str | 0x20) == 'j') {
            ++str;
            imag = true;
        }
        if (neg) {
            value = -value;
        }
        // White space is not skipped before this test, so "1+2j" goes round again, while "1 +2j"
        // leaves the loop and fails the end check.
        if (force_complex && !imag && !have_real && str < top && (*str == '+' || *str == '-')) {
            real = value;
            have_real = true;
            continue;  // the imaginary part follows
        }
        break;
    }
    str = skip_space(str, top);
    // "1+2" is refused here: its second number has no j, so it can't be an imaginary part.
    if (str != top || (have_real && !imag)) {
        goto fail;
    }
    if (imag) {
        // real is still 0 for text such as "2j", which has no real part.
        return vt_obj_new_complex(real, value);
    }
    if (force_complex) {
        return vt_obj_new_complex(value, 0);
    }
    return vt_obj_new_float(value);

fail:
    return VT_OBJ_NULL;
}

vt_obj_t vt_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, vt_lexer_t *lex) {
    vt_obj_t o = vt_parse_num_decimal_maybe(str, len, allow_imag, force_complex);
    if (o == VT_OBJ_NULL) {
        vt_parse_num_raise(lex, VT_ERROR_TEXT("invalid syntax for number"), 0);
    }
    return o;
}
