// The two string formatters: the % operator and str.format with its format-spec
// mini language. Numbers are printed by vt_print_vt_int / vt_print_float, text
// is padded by vt_print_strn.
#include <climits>
#include <cstring>

#include "py/gc.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// ---- Shared helpers ----

static size_t fmt_count_chars(const byte *data, size_t len) {
    // Every code point in valid UTF-8 has exactly one byte that is not a continuation byte, so
    // counting those counts characters: the three bytes 68 c3 a9 give 2.
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        n += !utf8_is_cont_byte(data[i]);
    }
    return n;
}

// Text cut to prec characters and padded to width characters. For UTF-8 text a
// character is a code point, so a cut never splits one and padding counts what
// is seen.
static void fmt_print_text(const vt_print_t *print, const byte *data, size_t len, bool utf8, int flags, char fill,
                           int width, int prec) {
    // A negative prec means no cut, while 0 cuts the text to nothing.
    if (prec >= 0) {
        if (utf8) {
            size_t pos = 0;
            for (int n = 0; n < prec && pos < len; ++n) {
                ++pos;
                // Taking the continuation bytes along with their first byte keeps the cut on a
                // character boundary.
                while (pos < len && utf8_is_cont_byte(data[pos])) {
                    ++pos;
                }
            }
            len = pos;
        } else if (static_cast<size_t>(prec) < len) {
            len = static_cast<size_t>(prec);
        }
    }
    // Padding is worked out in bytes, so the width grows by the number of continuation bytes left
    // after the cut. A two-byte character with width 5 is passed on with width 6, which leaves the
    // wanted 4 pad characters.
    if (utf8 && width > 0) {
        width += static_cast<int>(len - fmt_count_chars(data, len));
    }
    vt_print_strn(print, reinterpret_cast<const char *>(data), len, flags, fill, width);
}

// Prints o with the kind into a scratch buffer, then cut and padded.
static void fmt_print_obj_text(const vt_print_t *print, vt_obj_t o, vt_print_kind_t kind, bool utf8, int flags,
                               char fill, int width, int prec) {
    // The length must be known before text can be cut or left-padded, so the object is printed in
    // full first and copied afterwards.
    vt_print_t scratch_print;
    vstr_t scratch;
    vstr_init_print(&scratch, 16, &scratch_print);
    vt_obj_print_helper(&scratch_print, o, kind);
    fmt_print_text(print, reinterpret_cast<const byte *>(scratch.buf), scratch.len, utf8, flags, fill, width, prec);
    vstr_clear(&scratch);
}

// One character given by a code point: UTF-8 in a str, one byte in bytes.
static void fmt_print_code_point(const vt_print_t *print, vt_int_t cp, bool utf8, int flags, char fill, int width) {
    // Four bytes hold the longest UTF-8 sequence, and no terminator is stored because the length
    // is passed along.
    char buf[4];
    size_t n;
    if (!utf8) {
        // For bytes the value wraps to its low eight bits: 300 becomes 44.
        buf[0] = static_cast<char>(cp & 0xff);
        n = 1;
    } else {
        // Values beyond Unicode keep only their low byte; encoded as a code point
        // the result stays valid UTF-8.
        unichar c = (cp >= 0 && cp <= 0x10ffff) ? static_cast<unichar>(cp) : static_cast<unichar>(cp & 0xff);
        if (c < 0x80) {
            buf[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            // The first byte carries the length mark and the top bits, and each later byte carries
            // six more bits: 0xe9 becomes c3 a9.
            buf[0] = static_cast<char>(0xc0 | (c >> 6));
            buf[1] = static_cast<char>(0x80 | (c & 0x3f));
            n = 2;
        } else if (c < 0x10000) {
            buf[0] = static_cast<char>(0xe0 | (c >> 12));
            buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            buf[2] = static_cast<char>(0x80 | (c & 0x3f));
            n = 3;
        } else {
            buf[0] = static_cast<char>(0xf0 | (c >> 18));
            buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            buf[3] = static_cast<char>(0x80 | (c & 0x3f));
            n = 4;
        }
        // One character takes one column but n bytes, so the n - 1 extra bytes are added to the
        // byte-based width.
        if (width > 0) {
            width += static_cast<int>(n) - 1;
        }
    }
    vt_print_strn(print, buf, n, flags, fill, width);
}

// Decimal digits at *s, saturating at the int limit (a huge width then fails cleanly
// with MemoryError when the padding is written).
template <typename C>
static int fmt_parse_digits(const C **s, const C *top) {
    // With no digit at *s the result is 0 and *s does not move, so a caller that needs at least
    // one digit has to check that beforehand.
    int v = 0;
    for (; *s < top && **s >= '0' && **s <= '9'; ++*s) {
        int d = **s - '0';
        // The limit is tested before multiplying, so the signed arithmetic never overflows. Once v
        // is INT_MAX it stays there, and the remaining digits are still consumed.
        v = v > (INT_MAX - d) / 10 ? INT_MAX : v * 10 + d;
    }
    return v;
}

// ---- The % operator ----

VT_NORETURN static void fmt_raise_incomplete() { vt_raise_ValueError(VT_ERROR_TEXT("incomplete format")); }
VT_NORETURN static void fmt_raise_needs_more() {
    vt_raise_TypeError(VT_ERROR_TEXT("format string needs more arguments"));
}

// Makes one pass over the format, copying literal bytes and printing each conversion into the same
// buffer. After the '%' a conversion is read in a fixed order: key, flags, width, precision,
// letter. Arguments are taken from left to right through arg_i.
vt_obj_t vt_str_modulo_format(vt_obj_t pattern, vt_obj_t rhs) {
    const vt_obj_type_t *type = vt_obj_get_type(pattern);
    // Decides whether widths and precisions count code points or bytes, and how %c stores a
    // character.
    bool utf8 = type == &vt_type_str;
    size_t n_args;
    vt_obj_t *args;
    vt_obj_t dict = VT_OBJ_NULL;
    // A tuple supplies the arguments one by one, while any other value is a single argument. To
    // format a tuple itself, the caller has to wrap it in another tuple.
    if (vt_obj_is_type(rhs, &vt_type_tuple)) {
        vt_obj_tuple_get(rhs, &n_args, &args);
    } else {
        n_args = 1;
        // This points at the local parameter, so args is valid just for the duration of this call.
        args = &rhs;
        // A dict is still argument 0, so a plain %s prints the whole dict, while %(key)s looks
        // inside it.
        if (vt_obj_is_dict_or_ordereddict(rhs)) {
            dict = rhs;
        }
    }

    size_t fmt_len;
    const byte *fmt = vt_obj_str_data_len(pattern, &fmt_len);
    const byte *top = fmt + fmt_len;
    vt_print_t print;
    vstr_t vstr;
    // print and vstr share one buffer, so bytes added directly and text printed through print stay
    // in order.
    vstr_init_print(&vstr, fmt_len + 16, &print);
    size_t arg_i = 0;

    // After a conversion s rests on its letter, and the loop increment moves past it.
    for (const byte *s = fmt; s < top; ++s) {
        if (*s != '%') {
            vstr_add_byte(&vstr, *s);
            continue;
        }
        if (++s >= top) {
            fmt_raise_incomplete();
        }
        // A doubled percent sign takes no argument, and it is recognised only when the two signs
        // are adjacent.
        if (*s == '%') {
            vstr_add_byte(&vstr, '%');
            continue;
        }
        vt_obj_t arg = VT_OBJ_NULL;
        if (*s == '(') {
            if (dict == VT_OBJ_NULL) {
                vt_raise_TypeError(VT_ERROR_TEXT("format needs a dict"));
            }
            const byte *key = ++s;
            // The key ends at the first ')', so a key cannot contain that character.
            while (s < top && *s != ')') {
                ++s;
            }
            if (s >= top) {
                vt_raise_ValueError(VT_ERROR_TEXT("incomplete format key"));
            }
            vt_obj_t key_obj = vt_obj_new_str_via_qstr(reinterpret_cast<const char *>(key), s - key);
            arg = vt_obj_dict_get(dict, key_obj);
            arg_i = 1;  // the final count check passes with a mapping
            ++s;
        }

        int flags = 0;
        char fill = ' ';
        bool alt = false;
        // Flags may come in any order and may repeat. A '0' met here is a flag, so "%05d" has the
        // zero flag and width 5.
        for (; s < top; ++s) {
            if (*s == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*s == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*s == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*s == '#') {
                alt = true;
            } else if (*s == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        // Tested after the loop so that "%-05d" and "%0-5d" behave alike.
        if ((flags & PF_FLAG_LEFT_ADJUST) && fill == '0') {
            // Left justification pads with spaces behind the text, as Python does.
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }
        int width = 0;
        // A '*' takes its number from the arguments before the value itself is taken: "%*.*f"
        // reads width, precision, value. After a %(key) arg_i already equals n_args, so a '*'
        // there raises.
        if (s < top && *s == '*') {
            if (arg_i >= n_args) {
                fmt_raise_needs_more();
            }
            vt_int_t w = vt_obj_get_int(args[arg_i++]);
            if (w < 0) {
                // A negative width from the arguments left-justifies, as in Python.
                flags |= PF_FLAG_LEFT_ADJUST;
                // The check on left adjustment above has already run, so the zero fill must be
                // dropped again here.
                fill = ' ';
                flags &= ~PF_FLAG_PAD_AFTER_SIGN;
                w = -w;
            }
            width = w > INT_MAX ? INT_MAX : static_cast<int>(w);  // then MemoryError
            ++s;
        } else {
            width = fmt_parse_digits(&s, top);
        }
        // -1 stands for no precision at all, and a '.' without digits means 0.
        int prec = -1;
        if (s < top && *s == '.') {
            ++s;
            prec = 0;
            if (s < top && *s == '*') {
                if (arg_i >= n_args) {
                    fmt_raise_needs_more();
                }
                vt_int_t p = vt_obj_get_int(args[arg_i++]);
                // The value is clamped before it is narrowed to int. A negative precision counts
                // as 0, not as missing.
                prec = p < 0 ? 0 : (p > 0x1000000 ? 0x1000000 : static_cast<int>(p));
                ++s;
            } else {
                prec = fmt_parse_digits(&s, top);
            }
        }
        // The format ended before a conversion letter, as in "%5" or "%(key)".
        if (s >= top) {
            fmt_raise_incomplete();
        }
        // The value is taken last, after any '*' arguments. It is already set when a %(key)
        // supplied it.
        if (arg == VT_OBJ_NULL) {
            if (arg_i >= n_args) {
                fmt_raise_needs_more();
            }
            arg = args[arg_i++];
        }

        switch (*s) {
            case 'c':
                if (vt_obj_is_str(arg)) {
                    size_t len;
                    const byte *d = vt_obj_str_data_len(arg, &len);
                    // Characters are counted rather than bytes, so a single character of several
                    // UTF-8 bytes is accepted.
                    if (fmt_count_chars(d, len) != 1) {
                        vt_raise_TypeError_varg(VT_ERROR_TEXT("%%c needs int or char"));
                    }
                    // The fill is a fixed space, so the '0' flag puts no zeros in front of a
                    // character. The text conversions below do the same.
                    fmt_print_text(&print, d, len, utf8, flags, ' ', width, -1);
                } else if (vt_obj_is_int(arg)) {
                    fmt_print_code_point(&print, vt_obj_get_int_truncated(arg), utf8, flags, ' ', width);
                } else {
                    vt_raise_TypeError_varg(VT_ERROR_TEXT("%%c needs int or char"));
                }
                break;
            case 'd':
            case 'i':
            case 'u':
                // A float is turned into an int object first, so the integer printer does not
                // receive a float here.
                if (vt_obj_is_float(arg)) {
                    arg = vt_obj_new_int_from_float(vt_obj_float_get(arg));
                }
                vt_print_vt_int(&print, arg, 10, 'a', flags, fill, width, prec);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                vt_print_float(&print, vt_obj_get_float(arg), static_cast<char>(*s), flags, fill, width, prec);
                break;
            case 'o':
                // The '#' flag has an effect for o, x and X alone. The other conversions accept it
                // and ignore it.
                if (alt) {
                    flags |= PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER;
                }
                vt_print_vt_int(&print, arg, 8, 'a', flags, fill, width, prec);
                break;
            case 'x':
            case 'X':
                if (alt) {
                    flags |= PF_FLAG_SHOW_PREFIX;
                }
                vt_print_vt_int(&print, arg, 16, *s == 'x' ? 'a' : 'A', flags, fill, width, prec);
                break;
            case 'r':
            case 's':
                // Formatting bytes with %s copies the raw bytes of a bytes argument, where the
                // general path would insert its printed form. The exact type test sends subclasses
                // down the general path.
                if (!utf8 && *s == 's' && vt_obj_is_exact_type(arg, &vt_type_bytes)) {
                    size_t len;
                    const byte *d = vt_obj_str_data_len(arg, &len);
                    fmt_print_text(&print, d, len, false, flags, ' ', width, prec);
                } else {
                    fmt_print_obj_text(&print, arg, *s == 'r' ? PRINT_REPR : PRINT_STR, utf8, flags, ' ', width, prec);
                }
                break;
            default:
                // The reported index is a byte offset into the format, which differs from the
                // character index after non-ASCII text.
                vt_raise_ValueError_varg(VT_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), *s,
                                         static_cast<unsigned>(*s), static_cast<int>(s - fmt));
        }
    }

    // Each tuple item must have been used: "%d" with (1, 2) raises. A dict is exempt, so a format
    // without conversions accepts one.
    if (dict == VT_OBJ_NULL && arg_i != n_args) {
        vt_raise_TypeError(VT_ERROR_TEXT("format string didn't convert all arguments"));
    }
    // The new object takes over the buffer, so vstr is not cleared here.
    return vt_obj_new_str_type_from_vstr(type, &vstr);
}

// ---- str.format ----

namespace {
// Automatic (> 0 after use) or manual (< 0) field numbering, shared by the
// nested expansion of format specs.
struct fmt_args_t {
    size_t n_args;  // positional arguments, self excluded
    const vt_obj_t *args;
    // May be null, in which case a keyword field raises KeyError.
    vt_map_t *kwargs;
    // Also the index of the next automatic argument. It starts at 0, meaning that neither
    // numbering style has been used yet, and manual numbering sets it to -1.
    vt_int_t arg_i;
};
}  // namespace

VT_NORETURN static void fmt_raise_unmatched(char c) {
    vt_raise_ValueError_varg(VT_ERROR_TEXT("unmatched '%c' in format"), c);
}
VT_NORETURN static void fmt_raise_invalid_spec() { vt_raise_ValueError(VT_ERROR_TEXT("invalid format specifier")); }

static bool fmt_is_align(char c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

// Resolves the three kinds of field: empty takes the next positional argument, all digits is an
// explicit index, and other text is a keyword name. Keyword fields leave arg_i alone, so they can
// be mixed with either numbering style.
static vt_obj_t fmt_lookup_field(fmt_args_t *fa, const char *name, size_t len) {
    if (std::memchr(name, '.', len) != nullptr || std::memchr(name, '[', len) != nullptr) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("attributes not supported"));
    }
    if (len == 0) {
        if (fa->arg_i < 0) {
            vt_raise_ValueError(
                VT_ERROR_TEXT("can't switch from manual field speci" "fication to automatic field numbering"));
        }
        if (static_cast<size_t>(fa->arg_i) >= fa->n_args) {
            vt_raise_IndexError_varg(VT_ERROR_TEXT("%q index out of range"), (qstr)VT_QSTR_tuple);
        }
        // The increment makes arg_i positive from the first use on, which is how a later "{0}"
        // detects the clash.
        return fa->args[fa->arg_i++];
    }
    bool all_digits = true;
    for (size_t i = 0; i < len; ++i) {
        all_digits = all_digits && name[i] >= '0' && name[i] <= '9';
    }
    if (all_digits) {
        if (fa->arg_i > 0) {
            vt_raise_ValueError(
                VT_ERROR_TEXT("can't switch from automatic field numbering to manual field speci" "fication"));
        }
        fa->arg_i = -1;
        size_t index = 0;
        for (size_t i = 0; i < len; ++i) {
            index = index * 10 + (name[i] - '0');
            // Checking after each digit keeps index below n_args before the next multiplication,
            // so a long run of digits raises instead of wrapping round. Leading zeros are
            // harmless: "007" is index 7.
            if (index >= fa->n_args) {
                vt_raise_IndexError_varg(VT_ERROR_TEXT("%q index out of range"), (qstr)VT_QSTR_tuple);
            }
        }
        if (index >= fa->n_args) {
            vt_raise_IndexError_varg(VT_ERROR_TEXT("%q index out of range"), (qstr)VT_QSTR_tuple);
        }
        return fa->args[index];
    }
    // Keyword names are interned words: a text that is not interned names none.
    qstr q = len <= VT_MAX_QSTR_LEN ? qstr_find_strn(name, len) : 0;
    vt_map_elem_t *e = nullptr;
    if (q != 0 && fa->kwargs != nullptr) {
        e = vt_map_lookup(fa->kwargs, VT_OBJ_NEW_QSTR(q), VT_MAP_LOOKUP);
    }
    // Reached for an unknown name, a name too long to be interned, or missing kwargs; the
    // exception carries the name as written.
    if (e == nullptr) {
        vt_raise_type_arg(&vt_type_KeyError, vt_obj_new_str(name, len));
    }
    return e->value;
}

namespace {
// A fill character of a format spec: one code point, up to four UTF-8 bytes.
struct fmt_fill_t {
    char bytes[4];
    // 0 while a spec is being parsed means that no fill was given.
    size_t len;
};
}  // namespace

// Bytes of the UTF-8 character that starts with c (1 for a byte that starts none).
static size_t fmt_char_len(byte c) {
    // The high bits of the first byte give the length of the sequence. Nothing after c is
    // examined, so the caller must check that those bytes exist.
    if (c >= 0xc0 && c < 0xe0) {
        return 2;
    }
    if (c >= 0xe0 && c < 0xf0) {
        return 3;
    }
    if (c >= 0xf0 && c < 0xf8) {
        return 4;
    }
    return 1;
}

static void fmt_print_fill(const vt_print_t *print, const fmt_fill_t &fill, size_t n) {
    vt_print_fill(print, fill.bytes, fill.len, n);
}

// Formatted text of n_chars characters, padded to width as the flags align it;
// with PAD_AFTER_SIGN ('=') the padding follows the first `lead` bytes (sign, prefix).
static void fmt_print_padded(const vt_print_t *print, const char *s, size_t len, size_t lead, size_t n_chars,
                             int flags, const fmt_fill_t &fill, int width) {
    // The sign is tested before the cast, so a width of -1 gives no padding instead of a huge
    // unsigned number.
    size_t pad = (width > 0 && static_cast<size_t>(width) > n_chars) ? static_cast<size_t>(width) - n_chars : 0;
    size_t left = pad;
    size_t right = 0;
    // Left adjustment wins over centring, and centring over padding after the sign. With none of
    // these flags all the padding goes in front, which is right alignment.
    if (flags & PF_FLAG_LEFT_ADJUST) {
        left = 0;
        right = pad;
    } else if (flags & PF_FLAG_CENTER_ADJUST) {
        // With an odd amount the extra fill goes on the right: 5 splits into 2 and 3.
        left = pad / 2;
        right = pad - left;
    } else if ((flags & PF_FLAG_PAD_AFTER_SIGN) && lead > 0) {
        // The sign and prefix go out before the padding, so "-42" at width 6 with fill '*' becomes
        // "-***42".
        print->print_strn(print->data, s, lead);
        s += lead;
        len -= lead;
    }
    fmt_print_fill(print, fill, left);
    print->print_strn(print->data, s, len);
    fmt_print_fill(print, fill, right);
}

// A float with the digits before its decimal point grouped in threes by sep.
// Zero padding with '=' alignment continues the grouping through the padding
// (never starting with a separator), so the result may exceed the width by one.
static void fmt_print_float_grouped(const vt_print_t *print, vt_float_t f, char type, int flags, char fill,
                                    int width, int prec, char sep) {
    vt_print_t text_print;
    vstr_t text;
    vstr_init_print(&text, 16, &text_print);
    // Only flags that change the text itself are passed on. Alignment, fill and width wait until
    // the separators are in place.
    constexpr int kept = PF_FLAG_SHOW_SIGN | PF_FLAG_SPACE_SIGN | PF_FLAG_ALWAYS_DECIMAL | PF_FLAG_ADD_PERCENT;
    vt_print_float(&text_print, f, type, flags & kept, ' ', 0, prec);
    const char *t = text.buf;
    size_t lead = (text.len > 0 && (t[0] == '-' || t[0] == '+' || t[0] == ' ')) ? 1 : 0;
    size_t n_digits = 0;
    // The run stops at the decimal point, exponent or percent sign. Text without leading digits,
    // such as inf, has n_digits 0 and gets no separators.
    while (lead + n_digits < text.len && t[lead + n_digits] >= '0' && t[lead + n_digits] <= '9') {
        ++n_digits;
    }
    size_t rest = text.len - lead - n_digits;
    size_t d = n_digits;  // digits written, padding zeros included
    if (n_digits > 0 && fill == '0' && (flags & PF_FLAG_PAD_AFTER_SIGN) && width > 0 &&
        static_cast<size_t>(width) > lead + rest) {
        // The fewest digits that, with their separators, fill want places.
        size_t want = static_cast<size_t>(width) - lead - rest;
        // Places taken by a group of digits with its separators; digits must be at least 1, since
        // the subtraction is unsigned.
        auto places = [](size_t digits) { return digits + (digits - 1) / 3; };
        // About three of every four places hold digits, so this starts close and the two loops
        // settle on the exact count. For 1234.5 at width 10, want is 8 and the guess 6 fills 7
        // places, so d becomes 7 and the result is "0,001,234.5", 11 characters.
        size_t guess = want - want / 4;
        d = guess > d ? guess : d;
        while (places(d) < want) {
            ++d;
        }
        while (d > n_digits && places(d - 1) >= want) {
            --d;
        }
    }
    // The test for 0 keeps the unsigned d - 1 from wrapping round.
    size_t n_int = d == 0 ? 0 : d + (d - 1) / 3;
    vstr_t out;
    vstr_init_len(&out, lead + n_int + rest);
    std::memcpy(out.buf, t, lead);
    // The integer part is written backwards from here, because groups are counted from the decimal
    // point.
    char *p = out.buf + lead + n_int;
    std::memcpy(p, t + lead + n_digits, rest);
    for (size_t i = 0; i < d; ++i) {
        // A separator goes in only when another digit follows to its left, so the result cannot
        // begin with one.
        if (i > 0 && i % 3 == 0) {
            *--p = sep;
        }
        *--p = i < n_digits ? t[lead + n_digits - 1 - i] : '0';
    }
    fmt_fill_t f1 = {{fill}, 1};
    fmt_print_padded(print, out.buf, out.len, lead, out.len, flags, f1, width);
    vstr_clear(&out);
    vstr_clear(&text);
}

// Prints arg by a parsed format spec with a one-byte fill. Returns the length of the
// base prefix printed after any sign (for padding that follows it).
static size_t fmt_print_spec_value(const vt_print_t *print, vt_obj_t arg, char type, bool alt, int flags, char fill,
                                   int width, int prec) {
    // Starts from the type of the argument and is switched on below for an integer printed with a
    // float code.
    bool is_float = vt_obj_is_float(arg);
    if (vt_obj_is_int(arg) || vt_obj_is_bool(arg)) {
        int base = 0;
        int base_char = 'a';
        size_t prefix_len = 0;
        switch (type) {
            case '\0':
            case 'd':
            case 'n':
                base = 10;
                break;
            case 'b':
                base = 2;
                prefix_len = 2;
                break;
            case 'o':
                base = 8;
                prefix_len = 1;
                if (alt) {
                    flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                    prefix_len = 2;
                }
                break;
            case 'x':
                base = 16;
                prefix_len = 2;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                prefix_len = 2;
                break;
            case 'c':
                // An 'c' field is encoded as UTF-8 and has no base prefix, hence the 0.
                fmt_print_code_point(print, vt_obj_get_int(arg), true, flags, fill, width);
                return 0;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                is_float = true;
                break;
            default:
                vt_raise_ValueError_varg(VT_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                                         vt_obj_get_type_qstr(arg));
        }
        if (!is_float) {
            // The spec's precision is not passed on for integers. The prefix itself is printed
            // because the caller put SHOW_PREFIX into flags.
            vt_print_vt_int(print, arg, base, base_char, flags, fill, width, 0);
            return alt ? prefix_len : 0;
        }
    }

    if (is_float) {
        // Integers with a float code arrive here too, so "{:.1f}" accepts the int 3.
        vt_float_t f = vt_obj_get_float(arg);
        switch (type) {
            case '\0':
                // As str() when no precision is given; a fixed-point result keeps
                // at least one decimal.
                type = 'g';
                flags |= PF_FLAG_ALWAYS_DECIMAL;
                if (prec < 0) {
                    prec = 99;
                }
                break;
            case 'n':
                type = 'g';
                break;
            case '%':
                // Scaled before printing, so 0.25 with ".0%" comes out as 25%.
                f *= 100.0f;
                type = 'f';
                flags |= PF_FLAG_ADD_PERCENT;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                vt_raise_ValueError_varg(VT_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                                         vt_obj_get_type_qstr(arg));
        }
        // The separator character travels inside flags, where fmt_apply_spec stored it. 0 means no
        // grouping.
        char sep = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
        if (sep != '\0') {
            fmt_print_float_grouped(print, f, type, flags, fill, width, prec, sep);
        } else {
            vt_print_float(print, f, type, flags, fill, width, prec);
        }
        return 0;
    }

    // Everything that is not a number is printed as text, and a numeric code such as 'd' is an
    // error for it.
    if (type != '\0' && type != 's') {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                                 vt_obj_get_type_qstr(arg));
    }
    fmt_print_obj_text(print, arg, PRINT_STR, true, flags, fill, width, prec);
    return 0;
}

// Prints arg by a format spec that has been expanded already.
static void fmt_apply_spec(const vt_print_t *print, vt_obj_t arg, const char *s, const char *end) {
    fmt_fill_t fill = {{'\0'}, 0};
    char align = '\0';
    char sign = '\0';
    bool alt = false;
    bool zero = false;
    int width = -1;
    int prec = -1;
    char type = '\0';
    int flags = 0;

    // [[fill]align]: the fill is any one character, of one or several bytes.
    // A bytes format may have a fill byte that only looks like the start of a character.
    size_t fill_len = s < end ? fmt_char_len(static_cast<byte>(*s)) : 1;
    // The length guess is kept only if an alignment character follows it. Otherwise a one-byte
    // fill is tried, and the length comparison also keeps s[fill_len] inside the spec.
    if (!(static_cast<size_t>(end - s) > fill_len && fmt_is_align(s[fill_len]))) {
        fill_len = 1;
    }
    // Tested before a lone alignment character, so in "<<5" the first '<' is the fill and the
    // second the alignment.
    if (static_cast<size_t>(end - s) > fill_len && fmt_is_align(s[fill_len])) {
        std::memcpy(fill.bytes, s, fill_len);
        fill.len = fill_len;
        align = s[fill_len];
        s += fill_len + 1;
    } else if (s < end && fmt_is_align(s[0])) {
        align = *s++;
    }
    if (s < end && (*s == '+' || *s == '-' || *s == ' ')) {
        sign = *s++;
    }
    if (s < end && *s == '#') {
        alt = true;
        ++s;
    }
    // Taken off before the width is read: "010" means zero padding at width 10, and "0" alone
    // leaves the width unset.
    if (s < end && *s == '0') {
        zero = true;
        ++s;
    }
    if (s < end && *s >= '0' && *s <= '9') {
        width = fmt_parse_digits(&s, end);
    }
    if (s < end && (*s == ',' || *s == '_')) {
        flags |= static_cast<unsigned char>(*s) << PF_FLAG_SEP_POS;
        ++s;
    }
    if (s < end && *s == '.') {
        ++s;
        // Unlike the % operator, a '.' here must be followed by a digit.
        if (s >= end || *s < '0' || *s > '9') {
            fmt_raise_invalid_spec();
        }
        prec = fmt_parse_digits(&s, end);
    }
    if (s < end && std::strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        type = *s++;
    }
    // The parts are accepted in one fixed order, so anything out of place or left over, as in
    // "5dx", ends up here.
    if (s != end) {
        fmt_raise_invalid_spec();
    }

    bool is_num = vt_obj_is_int(arg) || vt_obj_is_bool(arg) || vt_obj_is_float(arg);
    // The '0' supplies defaults and never overrides an explicit fill or alignment. A number gets
    // '=', so -5 with "05" gives "-0005", while text keeps its left alignment and "ab" gives
    // "ab000".
    if (zero) {
        if (fill.len == 0) {
            fill = {{'0'}, 1};
        }
        if (align == '\0' && is_num) {
            align = '=';
        }
    }
    if (fill.len == 0) {
        fill = {{' '}, 1};
    }
    if (!is_num || type == 'c') {
        if (sign != '\0') {
            if (type == 'c') {
                vt_raise_ValueError(VT_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
            }
            vt_raise_ValueError(VT_ERROR_TEXT("sign not allowed in string format specifier"));
        }
    }
    if (align == '\0') {
        align = is_num ? '>' : '<';
    }
    // The zero option sets '=' for numbers alone, so text gets here only when the spec spelled '='
    // out.
    if (align == '=' && !is_num) {
        vt_raise_ValueError(VT_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    // '>' needs no flag, because right alignment is what happens when none is set. Likewise a '-'
    // sign sets none below.
    if (align == '<') {
        flags |= PF_FLAG_LEFT_ADJUST;
    } else if (align == '^') {
        flags |= PF_FLAG_CENTER_ADJUST;
    } else if (align == '=') {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    if (sign == '+') {
        flags |= PF_FLAG_SHOW_SIGN;
    } else if (sign == ' ') {
        flags |= PF_FLAG_SPACE_SIGN;
    }
    if (alt) {
        flags |= PF_FLAG_SHOW_PREFIX;
    }

    // The printing functions take a single fill byte and can do the whole job themselves.
    if (fill.len == 1) {
        fmt_print_spec_value(print, arg, type, alt, flags, fill.bytes[0], width, prec);
        return;
    }
    // A fill of several bytes: format without padding, then pad here.
    vt_print_t text_print;
    vstr_t text;
    vstr_init_print(&text, 16, &text_print);
    constexpr int align_flags = PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST | PF_FLAG_PAD_AFTER_SIGN;
    // Width -1 and the cleared alignment flags give bare text, and the return value is the length
    // of a prefix such as "0x".
    size_t lead = fmt_print_spec_value(&text_print, arg, type, alt, flags & ~align_flags, ' ', -1, prec);
    // The sign stands before the prefix, so it lengthens the part that padding must follow:
    // "-0x1f" has lead 3. Text arguments are excluded because a leading '-' there is ordinary
    // content.
    if (is_num && text.len > lead && (text.buf[0] == '-' || text.buf[0] == '+' || text.buf[0] == ' ')) {
        ++lead;
    }
    // Width is compared with characters, not bytes, since a 'c' field may print a character of
    // several bytes.
    fmt_print_padded(print, text.buf, text.len, lead,
                     fmt_count_chars(reinterpret_cast<const byte *>(text.buf), text.len), flags, fill, width);
    vstr_clear(&text);
}

// Appends the expansion of str up to top to out. It calls itself for the format spec of a field,
// passing the same fa so that numbering carries on through the nested fields.
static void fmt_expand(vstr_t *out, const char *str, const char *top, fmt_args_t *fa) {
    vt_cstack_check();  // nested format specs recurse
    vt_print_t print;
    // Output goes through a print destination over `out`.
    vt_print_t *pp = &print;
    vstr_attach_print(out, &print);
    for (; str < top; ++str) {
        // The closing brace of a field is consumed by the field code below, so one met here must
        // be half of a doubled "}}".
        if (*str == '}') {
            ++str;
            if (str < top && *str == '}') {
                vstr_add_byte(out, '}');
                continue;
            }
            fmt_raise_unmatched('}');
        }
        if (*str != '{') {
            vstr_add_byte(out, static_cast<byte>(*str));
            continue;
        }
        ++str;
        if (str >= top) {
            fmt_raise_unmatched('{');
        }
        if (*str == '{') {
            vstr_add_byte(out, '{');
            continue;
        }

        const char *name = str;
        while (str < top && *str != '}' && *str != '!' && *str != ':') {
            ++str;
        }
        const char *name_end = str;
        char conversion = '\0';
        if (str < top && *str == '!') {
            ++str;
            if (str >= top || (*str != 's' && *str != 'r')) {
                vt_raise_ValueError(VT_ERROR_TEXT("bad conversion specifier"));
            }
            conversion = *str++;
            if (str >= top || (*str != ':' && *str != '}')) {
                vt_raise_ValueError(VT_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        const char *spec = nullptr;
        const char *spec_end = nullptr;
        if (str < top && *str == ':') {
            spec = ++str;
            // Tracks nested fields so that the spec of "{:{}}" ends at the outer brace and not at
            // the inner one.
            int depth = 0;
            while (str < top && (*str != '}' || depth > 0)) {
                if (*str == '{') {
                    ++depth;
                } else if (*str == '}') {
                    --depth;
                }
                ++str;
            }
            spec_end = str;
        }
        // Covers a format that ends inside the name, after it, or inside the spec.
        if (str >= top) {
            fmt_raise_unmatched('{');
        }
        // str is at the field's closing brace.

        vt_obj_t arg = fmt_lookup_field(fa, name, name_end - name);
        if (conversion != '\0') {
            vt_print_t conv_print;
            vstr_t conv;
            vstr_init_print(&conv, 16, &conv_print);
            vt_obj_print_helper(&conv_print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            // From here on arg is a str, so the spec follows the text rules and "{!s:d}" raises
            // even for a number. The buffer of conv passes to the new object.
            arg = vt_obj_new_str_from_utf8_vstr(&conv);
        }
        // A missing spec and an empty one, "{}" and "{:}", both print the plain str form.
        if (spec == nullptr || spec == spec_end) {
            vt_obj_print_helper(pp, arg, PRINT_STR);
            continue;
        }
        vstr_t spec_vstr;
        vstr_init(&spec_vstr, 16);
        // The spec is expanded into its own buffer and then parsed: ">{}" with a width argument of
        // 5 becomes ">5".
        fmt_expand(&spec_vstr, spec, spec_end, fa);
        fmt_apply_spec(pp, arg, spec_vstr.buf, spec_vstr.buf + spec_vstr.len);
        vstr_clear(&spec_vstr);
    }
}

// Shared by str and bytes; the result takes the type of the format.
vt_obj_t vt_obj_str_format(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    const vt_obj_type_t *type = vt_obj_get_type(args[0]);
    if (!vt_obj_is_str_or_bytes(args[0])) {
        vt_obj_str_bad_implicit_conversion(args[0]);
    }
    size_t len;
    const char *fmt = reinterpret_cast<const char *>(vt_obj_str_data_len(args[0], &len));
    // args[0] is the format itself, so the positional arguments start one later and "{0}" means
    // args[1].
    fmt_args_t fa = {n_args - 1, args + 1, kwargs, 0};
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    fmt_expand(&vstr, fmt, fmt + len, &fa);
    return vt_obj_new_str_type_from_vstr(type, &vstr);
}
