// The formatted-print engine and the predefined print destinations.
#include "py/vtprint.h"

#include "py/objint_format.h"
#include "py/runtime.h"

namespace {

// The console needs no state, so data is ignored and the print objects that use this function
// carry a null there.
void plat_print_strn(void *data, const char *str, size_t len) { vt_hal_stdout_tx_strn_cooked(str, len); }

constexpr int PAD_PIECE = 16;

// Accepts zero or negative counts and prints nothing, which lets callers pass a computed padding
// unchecked.
void print_fill(const vt_print_t *print, char fill, int n) {
    if (n > 0) {
        vt_print_fill(print, &fill, 1, static_cast<size_t>(n));
    }
}

// Zero padding that continues the digit grouping: counting positions from the
// right end of the padded field (1-based), every (group + 1)-th is the grouping
// character. Positions width - pad + 1 ... width are written.
void grouped_zeros(char *dest, char sep, int period, int n, int pos) {
    // For example sep ',', period 4, n = 5 and pos = 10 cover positions 10 down to 6. Only 8 is a
    // multiple of 4, giving "00,00", which in front of "1,234" reads "00,001,234".
    for (int i = 0; i < n; ++i, --pos) {
        dest[i] = (pos % period == 0) ? sep : '0';
    }
}

void print_grouped_zeros(const vt_print_t *print, char sep, int period, int pad, int width) {
    if (pad <= 0) {
        return;
    }
    if (vstr_t *vstr = vstr_of_print(print)) {
        grouped_zeros(vstr_add_len(vstr, static_cast<size_t>(pad)), sep, period, pad, width);  // one fill
        return;
    }
    char piece[PAD_PIECE];
    for (int done = 0; done < pad; done += PAD_PIECE) {
        int n = pad - done < PAD_PIECE ? pad - done : PAD_PIECE;
        // Each piece starts at the position where the previous one stopped, so the grouping runs
        // on unbroken across pieces.
        grouped_zeros(piece, sep, period, n, width - done);
        print->print_strn(print->data, piece, static_cast<size_t>(n));
    }
}

// Digits of an unsigned number, written backwards from the end of buf.
char *format_uint(char *end, vt_uint_t v, unsigned base, char base_char) {
    char *p = end;
    do {
        unsigned d = v % base;
        v /= base;
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
    } while (v != 0);
    return p;
}

// Signed or unsigned number with sign, zero padding and width (the %d %u %x %p directives).
int print_int(const vt_print_t *print, vt_uint_t v, bool is_signed, unsigned base, char base_char, int flags,
              char fill, int width) {
    char sign = 0;
    if (is_signed && static_cast<vt_int_t>(v) < 0) {
        sign = '-';
        // Negating the unsigned value is defined even for the most negative integer, whose
        // magnitude does not fit the signed type.
        v = -v;
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // Enough for the 10 decimal digits of a 32-bit value plus a sign; the callers use bases 10 and
    // 16 only.
    char buf[24];
    char *end = buf + sizeof(buf);
    char *p = format_uint(end, v, base, base_char);
    int chrs = 0;
    if (sign) {
        // With zero padding the sign goes out first and takes one column of the width, so -5 in
        // width 4 gives "-005". Otherwise the sign joins the digits and the padding goes around
        // both, giving "  -5".
        if (flags & PF_FLAG_PAD_AFTER_SIGN) {
            print->print_strn(print->data, &sign, 1);
            chrs = 1;
            if (width > 0) {
                width--;
            }
        } else {
            *--p = sign;
        }
    }
    return chrs + vt_print_strn(print, p, static_cast<size_t>(end - p), flags, fill, width);
}

// Print a message text, at most prec bytes (prec < 0: all).
int print_message(const vt_print_t *print, const compressed_string_t *text, int prec) {
    // decompress_length gives the size of the buffer, while the length to print is measured on the
    // decompressed text.
    char buf[decompress_length(text)];
    decompress(text, buf);
    size_t len = std::strlen(buf);
    if (prec >= 0 && static_cast<size_t>(prec) < len) {
        len = static_cast<size_t>(prec);
    }
    print->print_strn(print->data, buf, len);
    return static_cast<int>(len);
}

}  // namespace

// Prints n copies of unit. A vstr is filled in one go, growing at most once; other destinations
// receive a series of short writes.
void vt_print_fill(const vt_print_t *print, const char *unit, size_t unit_len, size_t n) {
    if (vstr_t *vstr = vstr_of_print(print)) {
        vstr_add_fill(vstr, unit, unit_len, n);
        return;
    }
    // Elsewhere (the console, streams) in pieces of up to PAD_PIECE characters.
    char piece[PAD_PIECE * 4];
    // Units of up to 4 bytes are laid out 16 to a piece, which takes at most the 64 bytes of the
    // array. Longer ones are sent one at a time.
    size_t per_piece = unit_len <= 4 ? PAD_PIECE : 1;
    for (size_t i = 0; i < per_piece; ++i) {
        std::memcpy(piece + i * unit_len, unit, unit_len);
    }
    while (n > 0) {
        size_t k = n < per_piece ? n : per_piece;
        print->print_strn(print->data, piece, k * unit_len);
        n -= k;
    }
}

const vt_print_t vt_plat_print = {nullptr, plat_print_strn};
// Until sys.stdout is routed through the stream protocol, it is the console.
const vt_print_t vt_sys_stdout_print = {nullptr, plat_print_strn};

int vt_print_str(const vt_print_t *print, const char *str) {
    size_t len = std::strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

// Prints str padded to width and returns the number of bytes printed, padding included. A text
// longer than width is printed whole. The width counts bytes, so a multi-byte character takes
// several columns of it.
int vt_print_strn(const vt_print_t *print, const char *str, size_t len, int flags, char fill, int width) {
    int left_pad = 0;
    int right_pad = 0;
    int pad = width - static_cast<int>(len);
    if (pad > 0) {
        if (flags & PF_FLAG_LEFT_ADJUST) {
            right_pad = pad;
        } else if (flags & PF_FLAG_CENTER_ADJUST) {
            // An odd column goes to the right: a pad of 5 splits into 2 and 3.
            left_pad = pad / 2;
            right_pad = pad - left_pad;
        } else {
            left_pad = pad;
        }
    }
    // The grouping character travels inside flags. Zero means no grouping.
    char sep = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    if (left_pad > 0) {
        if (fill == '0' && sep != 0) {
            // The zeros continue the digits' grouping: by four only for integers outside
            // base 10 ("_" with "x", "o", "b"), by three otherwise, whichever character.
            int period = ((flags & PF_FLAG_GROUP_OF_FOUR) ? 4 : 3) + 1;
            // With "1,234" in width 8, position 8 would be a separator, so one more zero is added
            // and the result is "0,001,234", nine characters. width grows with left_pad because
            // print_grouped_zeros counts its positions from it.
            if (width % period == 0) {
                // Never start the field with the grouping character.
                left_pad++;
                width++;
            }
            print_grouped_zeros(print, sep, period, left_pad, width);
        } else {
            print_fill(print, fill, left_pad);
        }
    }
    if (len) {
        print->print_strn(print->data, str, len);
    }
    if (right_pad > 0) {
        print_fill(print, fill, right_pad);
    }
    return static_cast<int>(len) + left_pad + right_pad;
}

// Formats a number from the end of the buffer backwards and returns the offset of its first
// character; fmt_size receives the length without the terminator. If *buf is too small it is
// replaced by a heap block and the old one is left alone, so the caller must compare pointers and
// free the new block.
size_t vt_obj_int_formatted_small(char **buf, size_t *buf_size, size_t *fmt_size, vt_int_t value, int base,
                                  const char *prefix, char base_char, char comma) {
    size_t prefix_len = prefix != nullptr ? std::strlen(prefix) : 0;
    vt_uint_t mag = value < 0 ? -static_cast<vt_uint_t>(value) : static_cast<vt_uint_t>(value);
    size_t n_digits = 1;
    for (vt_uint_t m = mag; m >= static_cast<vt_uint_t>(base); m /= static_cast<vt_uint_t>(base)) {
        n_digits++;
    }
    // No separator stands before the first digit, hence the minus one. -1234567 in base 10 has 7
    // digits and (7 - 1) / 3 = 2 separators, so need is 11 with the sign and terminator.
    size_t n_seps = comma ? (n_digits - 1) / (base == 10 ? 3 : 4) : 0;
    size_t need = n_digits + n_seps + prefix_len + 2;  // sign and NUL
    if (*buf_size < need) {
        *buf = static_cast<char *>(m_malloc_without_collect(need));
        *buf_size = need;
    }
    char *end = *buf + *buf_size - 1;
    *end = '\0';
    char *p = end;
    vt_uint_t v = mag;
    int group = base == 10 ? 3 : 4;
    int in_group = 0;
    do {
        // The separator is written only when another digit is about to follow, so the text never
        // begins with one.
        if (comma && in_group == group) {
            *--p = comma;
            in_group = 0;
        }
        unsigned d = v % static_cast<unsigned>(base);
        v /= static_cast<unsigned>(base);
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        in_group++;
    } while (v != 0);
    // The prefix is copied forwards into the space just before the digits, and the sign then goes
    // in front of it.
    p -= prefix_len;
    if (prefix_len) {
        std::memcpy(p, prefix, prefix_len);
    }
    if (value < 0) {
        *--p = '-';
    }
    *fmt_size = static_cast<size_t>(end - p);
    return static_cast<size_t>(p - *buf);
}

// Formats an integer of any size, then splits the result into sign, prefix and digits so that
// padding and precision zeros can go between them. Returns the number of characters printed.
int vt_print_vt_int(const vt_print_t *print, vt_obj_t x, int base, int base_char, int flags, char fill, int width,
                    int prec) {
    // Other objects are first converted through vt_obj_get_int, so the code below deals with
    // integer objects only.
    if (!vt_obj_is_int(x)) {
        x = vt_obj_new_int(vt_obj_get_int(x));
    }
    char prefix_buf[4];
    char *prefix = prefix_buf;
    *prefix = '\0';
    if (flags & PF_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            *prefix++ = '0';
            *prefix++ = static_cast<char>(base_char + 'b' - 'a');
        } else if (base == 8) {
            *prefix++ = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                *prefix++ = static_cast<char>(base_char + 'o' - 'a');
            }
        } else if (base == 16) {
            *prefix++ = '0';
            *prefix++ = static_cast<char>(base_char + 'x' - 'a');
        }
        *prefix = '\0';
    }
    size_t prefix_len = static_cast<size_t>(prefix - prefix_buf);

    char comma = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    // Tells vt_print_strn to continue the zeros in fours, matching the digit groups the formatter
    // makes outside base 10.
    if (base != 10) {
        flags |= PF_FLAG_GROUP_OF_FOUR;
    }
    // Holds any small integer in base 10 without separators: -1073741824 has 10 digits and needs
    // 12 bytes. Longer results, such as many in base 2, make the formatter switch buf to the heap.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    size_t at;
    if (vt_obj_is_small_int(x)) {
        at = vt_obj_int_formatted_small(&buf, &buf_size, &fmt_size, VT_OBJ_SMALL_INT_VALUE(x), base, prefix_buf,
                                        static_cast<char>(base_char), comma);
    } else {
        at = vt_obj_int_formatted(&buf, &buf_size, &fmt_size, x, base, prefix_buf, static_cast<char>(base_char),
                                  comma);
    }
    char *str = buf + at;
    int len = static_cast<int>(fmt_size);

    // The formatter wrote [-]prefix digits; take the sign and prefix apart.
    char sign = 0;
    if (*str == '-') {
        sign = '-';
        str++;
        len--;
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // From here str and len cover the digits and any separators only. The prefix is printed again
    // from prefix_buf.
    str += prefix_len;
    len -= static_cast<int>(prefix_len);

    if (fill == '0' && !(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST))) {
        // The width is then a minimum digit count after sign and prefix.
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }

    int chrs = 0;
    char lead[8];
    int lead_len = 0;
    if (sign) {
        lead[lead_len++] = sign;
    }
    std::memcpy(lead + lead_len, prefix_buf, prefix_len);
    lead_len += static_cast<int>(prefix_len);

    // prec is a minimum digit count: 42 with prec 5 gets 3 zeros. A number that is already long
    // enough is never cut.
    int zeros = (prec > 1 && prec > len) ? prec - len : 0;
    // Sign and prefix come first and use up part of the width. -5 in base 16 with a prefix, fill
    // '0' and width 6 prints "-0x", leaving 3 columns for "005".
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        print->print_strn(print->data, lead, static_cast<size_t>(lead_len));
        chrs += lead_len;
        width -= lead_len;
        if (zeros) {
            // The fill stands between the lead and the precision zeros, since those zeros belong
            // to the number.
            int pad = width - zeros - len;
            if (pad > 0) {
                print_fill(print, fill, pad);
                chrs += pad;
            }
            print_fill(print, '0', zeros);
            chrs += zeros;
            print->print_strn(print->data, str, static_cast<size_t>(len));
            chrs += len;
        } else {
            chrs += vt_print_strn(print, str, static_cast<size_t>(len), flags, fill, width);
        }
    } else if (lead_len == 0 && zeros == 0) {
        chrs += vt_print_strn(print, str, static_cast<size_t>(len), flags, fill, width);
    } else {
        // Assemble lead, zeros and digits, then pad the whole.
        size_t total = static_cast<size_t>(lead_len + zeros + len);
        char small[64];
        char *whole = total <= sizeof(small) ? small : static_cast<char *>(m_malloc_without_collect(total));
        std::memcpy(whole, lead, static_cast<size_t>(lead_len));
        std::memset(whole + lead_len, '0', static_cast<size_t>(zeros));
        std::memcpy(whole + lead_len + zeros, str, static_cast<size_t>(len));
        chrs += vt_print_strn(print, whole, total, flags & ~PF_FLAG_PAD_AFTER_SIGN & 0x1ff, fill, width);
        if (whole != small) {
            m_free(whole);
        }
    }
    // A changed pointer means the formatter allocated a block, which is released here once the
    // digits have been printed.
    if (buf != stack_buf) {
        m_free(buf);
    }
    return chrs;
}

int vt_print_float(const vt_print_t *print, vt_float_t f, char fmt, int flags, char fill, int width, int prec) {
    char buf[32];
    char sign = '\0';
    int chrs = 0;
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // The three bytes held back are for the ".0" and "%" that may be appended below. The
    // terminator is already within the size passed.
    int len = vt_format_float(f, buf, sizeof(buf) - 3, fmt, prec, sign);
    char *s = buf;
    // Adds ".0" to a plain whole number such as "5". Text with an exponent is left as it is, and
    // the test for 'n' keeps "inf" and "nan" unchanged.
    if ((flags & PF_FLAG_ALWAYS_DECIMAL) && std::strchr(buf, '.') == nullptr && std::strchr(buf, 'e') == nullptr &&
        std::strchr(buf, 'E') == nullptr && std::strchr(buf, 'n') == nullptr && std::strchr(buf, 'N') == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
        buf[len] = '\0';
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
        buf[len] = '\0';
    }
    // The "0" flag pads between the sign and the digits.
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && buf[0] < '0') {
        print->print_strn(print->data, buf, 1);
        s++;
        len--;
        width--;
        chrs = 1;
    }
    return chrs + vt_print_strn(print, s, static_cast<size_t>(len), flags, fill, width);
}

int vt_printf(const vt_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = vt_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

// Alternates between copying literal text up to the next '%' and handling one directive: flags,
// width, precision, an optional 'l', then the letter. The result counts all characters printed,
// padding included. Each argument must have the type its letter reads, since nothing here can
// check it.
int vt_vprintf(const vt_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, static_cast<size_t>(f - fmt));
            chrs += static_cast<int>(f - fmt);
            fmt = f;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // the '%'

        int flags = 0;
        char fill = ' ';
        // Flags may come in any order and repeat. A leading '0' is taken here, so in "%08x" it
        // sets the fill and the width that follows is 8.
        for (; *fmt != '\0'; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
            width = width * 10 + *fmt - '0';
        }
        // -1 means no precision was given. A '.' with no digits after it means 0, which prints
        // nothing of a string.
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
                // A negative count passed through '*' is treated as 0, so it does not lift the
                // limit.
                if (prec < 0) {
                    prec = 0;
                }
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + *fmt - '0';
                }
            }
        }
        if (*fmt == 'l') {
            ++fmt;  // every integer argument is one word
        }
        // A format that ends inside a directive stops here, without reading an argument or
        // printing the incomplete directive.
        if (*fmt == '\0') {
            break;
        }
        switch (*fmt) {
            case 'b':
                if (va_arg(args, int)) {
                    chrs += vt_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += vt_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char ch = static_cast<char>(va_arg(args, int));
                chrs += vt_print_strn(print, &ch, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr qst = va_arg(args, qstr);
                size_t len;
                const char *str = reinterpret_cast<const char *>(qstr_data(qst, &len));
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += vt_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'S': {
                const auto *text = va_arg(args, const compressed_string_t *);
                // Padding needs the length beforehand, so the text is unpacked here and passed to
                // vt_print_strn. Without a width print_message does the job.
                if (width > 0) {
                    char buf[decompress_length(text)];
                    decompress(text, buf);
                    size_t len = std::strlen(buf);
                    if (prec >= 0 && static_cast<size_t>(prec) < len) {
                        len = static_cast<size_t>(prec);
                    }
                    chrs += vt_print_strn(print, buf, len, flags, fill, width);
                } else {
                    chrs += print_message(print, text, prec);
                }
                break;
            }
            case 's': {
                const char *str = va_arg(args, const char *);
                if (str == nullptr) {
                    str = "(null)";
                }
                // The length is measured before the precision is applied, so the string must be
                // terminated even when "%.*s" is used to print only part of it.
                size_t len = std::strlen(str);
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += vt_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'd':
                chrs += print_int(print, static_cast<vt_uint_t>(va_arg(args, int)), true, 10, 'a', flags, fill, width);
                break;
            case 'u':
                chrs += print_int(print, va_arg(args, unsigned), false, 10, 'a', flags, fill, width);
                break;
            case 'x':
                chrs += print_int(print, va_arg(args, unsigned), false, 16, 'a', flags, fill, width);
                break;
            case 'X':
                chrs += print_int(print, va_arg(args, unsigned), false, 16, 'A', flags, fill, width);
                break;
            case 'p':
            case 'P': {
                auto v = reinterpret_cast<vt_uint_t>(va_arg(args, void *));
                // The "0x" is written ahead of the padding and is not counted in the width, which
                // applies to the digits alone.
                print->print_strn(print->data, "0x", 2);
                chrs += 2 + print_int(print, v, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                // Variable arguments arrive as double and are narrowed to the interpreter's float
                // before formatting.
                auto f = static_cast<vt_float_t>(va_arg(args, double));
                chrs += vt_print_float(print, f, *fmt, flags, fill, width, prec);
                break;
            }
            // No argument is consumed here, so the following directives still line up with theirs.
            default:
                // Unknown directive (including "%%"): the character itself.
                print->print_strn(print->data, fmt, 1);
                chrs += 1;
                break;
        }
        ++fmt;
    }
    return chrs;
}

// Same as vt_printf, for a format stored as compressed text.
int vt_cprintf(const vt_print_t *print, const compressed_string_t *compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int ret = vt_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}

int vt_vcprintf(const vt_print_t *print, const compressed_string_t *compressed_fmt, va_list args) {
    // The format is unpacked onto the stack and has to last only for the call below. The arguments
    // are passed through untouched.
    char fmt[decompress_length(compressed_fmt)];
    decompress(compressed_fmt, fmt);
    return vt_vprintf(print, fmt, args);
}
