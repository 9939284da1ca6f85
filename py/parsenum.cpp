// Integer literals and int() text.
#include "py/parsenum.h"

#include "py/runtime.h"

namespace {

// A result of 99 is above base 36, so the test that refuses a digit too large for the base also
// refuses a character that is no digit. 'f' and 'F' both give 15.
int digit_value(byte c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

}  // namespace

// A prefix is skipped only if it agrees with the requested base. With base 16, "0b1" skips
// nothing: b stays a digit and the value is 0xb1 = 177.
size_t vt_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        char c = static_cast<char>(str[1] | 0x20);
        int prefixed = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (prefixed != 0) {
            if (*base == 0 || *base == prefixed) {
                *base = prefixed;
                return 2;
            }
        } else if (*base == 0) {
            *base = 1;
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

vt_obj_t vt_parse_num_integer(const char *str_in, size_t len, int base, vt_lexer_t *lex) {
    (void)lex;
    if (base != 0) {
        vt_arg_validate_int_range(base, 2, 36, VT_QSTR_base);
    }
    const byte *str = reinterpret_cast<const byte *>(str_in);
    const byte *top = str + len;
    while (str < top && unichar_isspace(*str)) {
        str++;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        str++;
    }
    size_t prefix = vt_parse_num_base(reinterpret_cast<const char *>(str), static_cast<size_t>(top - str), &base);
    str += prefix;

    const byte *digits = str;
    vt_int_t value = 0;
    bool any = false;
    bool big = false;
    size_t n_digits = 0;
    for (; str < top; str++) {
        if (*str == '_') {
            // One '_' between digits, or between the base prefix and the first digit.
            bool after = str == digits ? prefix != 0 : str[-1] != '_';
            if (after && str + 1 < top && digit_value(str[1]) < base) {
                continue;
            }
            break;
        }
        int d = digit_value(*str);
        if (d >= base) {
            break;
        }
        any = true;
        n_digits++;
        if (!big) {
            // True exactly when value * base + d would exceed the limit, tested without
            // overflowing. With a limit of 127, base 10 and d = 8, value 12 is above 119 / 10 =
            // 11, so 128 is big. From then on the loop just checks and counts digits.
            if (value > (VT_SMALL_INT_MAX - d) / base) {
                big = true;
            } else {
                value = value * base + d;
            }
        }
    }
    const byte *digits_end = str;
    while (str < top && unichar_isspace(*str)) {
        str++;
    }
    if (!any || str != top) {
        // Base 1 exists only inside the parser, for a leading zero under base 0, so the message
        // reports 0.
        vt_raise_ValueError_varg(VT_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base);
    }
    if (!big) {
        // The magnitude was held to the positive limit for both signs, so the negation can't
        // overflow.
        return VT_OBJ_NEW_SMALL_INT(neg ? -value : value);
    }
    // The big-integer reader stops at '_': hand it the digits alone.
    char *buf = static_cast<char *>(m_malloc_without_collect(n_digits + 1));
    size_t n = 0;
    for (const byte *p = digits; p < digits_end; p++) {
        if (*p != '_') {
            buf[n++] = static_cast<char>(*p);
        }
    }
    const char *p = buf;
    // The reader gets the address of p and may move it; buf keeps the start of the block for
    // m_free.
    vt_obj_t result = vt_obj_new_int_from_str_len(&p, n, neg, static_cast<unsigned>(base));
    m_free(buf);
    return result;
}
