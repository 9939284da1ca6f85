// struct: packing values into bytes by a format ("<hhf", "@3sxI", ...). '@' is the
// board's native layout: 32-bit ARM, little-endian, items aligned to their size.
#include <cmath>

#include "py/objexcept_derived.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

// Does not return, so code after a failed check can assume the check held, and the switch cases
// that call it need no break.
VT_NORETURN void struct_error(const compressed_string_t *msg) { vt_raise_msg(&vt_type_struct_error, msg); }

// One item code: its size and whether it is aligned in the native layout.
size_t code_size(char c) {
    // Size 0 doubles as the mark of an unknown code, which format_next turns into an error. That
    // is why later callers can divide by the result. The sizes are the same in both layouts; only
    // alignment and the set of accepted codes differ.
    switch (c) {
        case 'b': case 'B': case 'x': case '?': case 's': case 'c':
            return 1;
        case 'h': case 'H': case 'e':
            return 2;
        case 'i': case 'I': case 'l': case 'L': case 'f': case 'P': case 'n': case 'N':
            return 4;
        case 'q': case 'Q': case 'd':
            return 8;
        default:
            return 0;
    }
}

bool is_native_only(char c) { return c == 'P' || c == 'n' || c == 'N'; }

// A cursor over the format text. Each format_next call moves p towards end, so a second pass over
// the same format needs a new format_start.
struct format_t {
    const char *p;
    const char *end;
    bool big_endian;
    bool native;  // '@': aligned
};

// Reads the optional prefix and leaves p on the first item. Without a prefix, or with an empty
// format, the native layout applies. Only the very first character counts as a prefix: in " <h"
// the space comes first, so format_next later rejects '<' as a bad code.
format_t format_start(vt_obj_t fmt_in) {
    size_t len;
    const char *s;
    if (vt_obj_is_str(fmt_in)) {
        s = vt_obj_str_get_data(fmt_in, &len);
    } else if (vt_obj_is_type(fmt_in, &vt_type_bytes)) {
        s = vt_obj_str_get_data(fmt_in, &len);
    } else {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("Struct() argument 1 must be a str or bytes object, not %s"),
                                vt_obj_get_type_str(fmt_in));
    }
    format_t f = {s, s + len, false, true};
    if (f.p < f.end) {
        switch (*f.p) {
            case '@': f.p++; break;
            case '=': case '<': f.native = false; f.p++; break;
            case '>': case '!': f.native = false; f.big_endian = true; f.p++; break;
            default: break;
        }
    }
    return f;
}

// The next item (code and count); false at the end of the format.
bool format_next(format_t *f, char *code, size_t *count) {
    // Whitespace is skipped only before an item. In "3 h" the space follows the count, is taken as
    // the code and raises an error.
    while (f->p < f->end && (*f->p == ' ' || *f->p == '\t' || *f->p == '\n' || *f->p == '\r')) {
        f->p++;
    }
    if (f->p >= f->end) {
        return false;
    }
    // An item without digits counts once, while an explicit 0 stays 0. The count then only matters
    // for alignment, as in "b0i".
    size_t n = 1;
    if (*f->p >= '0' && *f->p <= '9') {
        n = 0;
        while (f->p < f->end && *f->p >= '0' && *f->p <= '9') {
            n = n * 10 + static_cast<size_t>(*f->p - '0');
            if (n > 0x7fffffff) {
                struct_error(VT_ERROR_TEXT("total struct size too long"));
            }
            f->p++;
        }
        if (f->p >= f->end) {
            struct_error(VT_ERROR_TEXT("repeat count given without format specifier"));
        }
    }
    char c = *f->p++;
    // The cursor has already moved past the code here. P, n and N are refused once a prefix other
    // than '@' has cleared native.
    if (code_size(c) == 0 || (!f->native && is_native_only(c))) {
        struct_error(VT_ERROR_TEXT("bad char in struct format"));
    }
    *code = c;
    *count = n;
    return true;
}

// Rounds the offset up to a multiple of the item's size, in the native layout only. For 'i' at
// offset 5 this gives (5 + 3) / 4 * 4 = 8. One-byte codes need no padding.
size_t align_to(size_t offset, char code, bool native) {
    size_t a = code_size(code);
    if (!native || a <= 1) {
        return offset;
    }
    return (offset + a - 1) / a * a;
}

// Bytes of the format, and the number of values it packs.
size_t format_size(vt_obj_t fmt_in, size_t *n_values) {
    format_t f = format_start(fmt_in);
    size_t size = 0, values = 0;
    char c;
    size_t n;
    while (format_next(&f, &c, &n)) {
        size = align_to(size, c, f.native);
        if (n > (0x7fffffff - size) / code_size(c)) {
            struct_error(VT_ERROR_TEXT("total struct size too long"));
        }
        size += code_size(c) * n;
        // The count of 's' is a length, not a repeat. "3s" packs one value, "3x" none and "3h"
        // three.
        values += c == 's' ? 1 : c == 'x' ? 0 : n;
    }
    if (n_values != nullptr) {
        *n_values = values;
    }
    return size;
}

// ---- Numbers in bytes ----

uint16_t float_to_half(float value) {
    uint32_t b = __builtin_bit_cast(uint32_t, value);
    uint16_t sign = static_cast<uint16_t>((b >> 16) & 0x8000);
    if (std::isnan(value)) {
        return sign | 0x7e00;
    }
    float a = std::fabs(value);
    if (std::isinf(a)) {
        return sign | 0x7c00;
    }
    // The largest half is 65504, and the next step would be 65536. 65520 lies midway and would
    // round up out of range, so it raises, while anything below it rounds to 65504 at most. An
    // infinite input was already encoded above and does not raise.
    if (a >= 65520.0f) {
        vt_raise_OverflowError_varg(VT_ERROR_TEXT("float too large to pack with e format"));
    }
    // Below 2^-14, the smallest normal half. A value just under the limit can round up to 1024
    // units, which is 0x400, exactly the encoding of that smallest normal.
    if (a < 6.103515625e-05f) {
        // Subnormal: units of 2^-24, rounded half to even.
        return sign | static_cast<uint16_t>(std::nearbyint(a * 16777216.0f));
    }
    int e;
    float m = std::frexp(a, &e);  // a = m * 2^e, 0.5 <= m < 1
    // Ten mantissa bits, rounded half to even; a carry moves into the exponent.
    uint32_t mant = static_cast<uint32_t>(std::nearbyint((m * 2 - 1) * 1024.0f));
    uint32_t exp = static_cast<uint32_t>(e - 1 + 15);
    // The addition matters. For 1.9998 the mantissa rounds to 1024, and (15 << 10) + 1024 =
    // 0x4000, which is 2.0. With a bitwise or the carry would be lost and the result would be 1.0.
    // A plain case is 1.5: m = 0.75, e = 1, mantissa 512, result 0x3e00.
    return static_cast<uint16_t>(sign | ((exp << 10) + mant));
}

float half_to_float(uint16_t h) {
    float sign = (h & 0x8000) ? -1.0f : 1.0f;
    int exp = (h >> 10) & 0x1f;
    int mant = h & 0x3ff;
    if (exp == 0x1f) {
        return mant ? NAN : sign * INFINITY;
    }
    // Zero and the subnormals have no implicit leading bit. Multiplying by the sign keeps negative
    // zero.
    if (exp == 0) {
        return sign * std::ldexp(static_cast<float>(mant), -24);
    }
    // Adding 1024 restores the implicit leading bit, and 25 is the bias 15 plus the ten mantissa
    // bits. 0x3c00 has exponent 15 and mantissa 0, so it gives 1024 * 2^-10 = 1.0.
    return sign * std::ldexp(static_cast<float>(mant + 1024), exp - 25);
}

// Writes the low size bytes of v one at a time, so p needs no alignment and the host's byte order
// plays no part. For 0x1234 with size 2 and big set, 0x34 goes to p[1] and then 0x12 to p[0].
void store_bytes(byte *p, uint64_t v, size_t size, bool big) {
    for (size_t i = 0; i < size; i++) {
        p[big ? size - 1 - i : i] = static_cast<byte>(v >> (8 * i));
    }
}

// The inverse of store_bytes. The result is zero-extended, so signed callers must extend the sign
// themselves, as unpack_int does.
uint64_t load_bytes(const byte *p, size_t size, bool big) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; i++) {
        v |= static_cast<uint64_t>(p[big ? size - 1 - i : i]) << (8 * i);
    }
    return v;
}

// Picks the message once pack_int has found a value out of range. The 8-byte codes and the
// unsigned 4-byte ones end at the general text.
VT_NORETURN void int_range_error(char code, size_t size, bool is_signed) {
    switch (code) {
        case 'b': struct_error(VT_ERROR_TEXT("byte format requires -128 <= number <= 127"));
        case 'B': struct_error(VT_ERROR_TEXT("ubyte format requires 0 <= number <= 255"));
        case 'h': struct_error(VT_ERROR_TEXT("short format requires -32768 <= number <= 32767"));
        case 'H': struct_error(VT_ERROR_TEXT("ushort format requires 0 <= number <= 65535"));
        default: break;
    }
    if (is_signed && size == 4) {
        vt_raise_msg_varg(&vt_type_struct_error, VT_ERROR_TEXT("'%c' format requires %d <= number <= %d"), code,
                          INT32_MIN, INT32_MAX);
    }
    struct_error(VT_ERROR_TEXT("argument out of range"));
}

// Checks the whole value before writing, so p is untouched when an error is raised. '?', 'c', 's'
// and the float codes are dealt with in pack_values and do not come here.
void pack_int(byte *p, char code, vt_obj_t v, bool big) {
    // Turned into the small int 0 or 1, so that True and False pass the integer check and take the
    // small int path.
    if (vt_obj_is_bool(v)) {
        v = VT_OBJ_NEW_SMALL_INT(v == vt_const_true);
    }
    if (!vt_obj_is_int(v)) {
        struct_error(VT_ERROR_TEXT("required argument is not an integer"));
    }
    size_t size = code_size(code);
    // Relies on ASCII and on the code letters: the lowercase integer codes are signed, the
    // uppercase ones unsigned. 'P' thus counts as unsigned.
    bool is_signed = code >= 'a';
    long long x = 0;
    bool fits;
    if (vt_obj_is_small_int(v)) {
        x = VT_OBJ_SMALL_INT_VALUE(v);
        fits = true;
    } else {
        const mpz_t *z = &VT_OBJ_TO_PTR<vt_obj_int_t>(v)->mpz;
        fits = mpz_as_ll_checked(z, &x);
        // Values from 2^63 to 2^64 - 1 do not fit a long long but are valid for 'Q'. They are
        // written straight from the big integer in the requested byte order, skipping the range
        // check below.
        if (!fits && !is_signed && size == 8 && !mpz_is_neg(z) && mpz_bit_length(z) <= 64) {
            byte buf[8];
            mpz_as_bytes(z, big, 8, buf);
            std::memcpy(p, buf, 8);
            return;
        }
    }
    if (fits) {
        if (is_signed) {
            // The 8-byte case is kept apart because the shift would overflow a long long. For 'h'
            // the limit is (1 << 15) - 1 = 32767, and -lim - 1 gives -32768.
            long long lim = size == 8 ? INT64_MAX : (1LL << (8 * size - 1)) - 1;
            fits = x <= lim && x >= -lim - 1;
        } else {
            // For 'B' the bound is 1 << 8 = 256, exclusive. With 8 bytes a non-negative long long
            // fits as it is, and a shift by 64 would be undefined.
            fits = x >= 0 && (size == 8 || x < (1LL << (8 * size)));
        }
    }
    if (!fits) {
        int_range_error(code, size, is_signed);
    }
    store_bytes(p, static_cast<uint64_t>(x), size, big);
}

vt_obj_t unpack_int(const byte *p, char code, bool big) {
    size_t size = code_size(code);
    uint64_t u = load_bytes(p, size, big);
    if (code >= 'a') {
        // Moves the item's sign bit to bit 63, then shifts back arithmetically to copy it down.
        // For 'b' with byte 0xfe the shift is 56 and the result is -2.
        int shift = static_cast<int>(64 - 8 * size);
        return vt_obj_new_int_from_ll(static_cast<long long>(u << shift) >> shift);
    }
    return vt_obj_new_int_from_ull(u);
}

// ---- Packing and unpacking ----

void pack_values(vt_obj_t fmt_in, byte *out, size_t n_args, const vt_obj_t *args) {
    format_t f = format_start(fmt_in);
    size_t offset = 0, arg = 0;
    char c;
    size_t n;
    while (format_next(&f, &c, &n)) {
        size_t start = align_to(offset, c, f.native);
        byte *p = out + start;
        size_t size = code_size(c);
        // Advanced before the branches, since 'x' and 's' leave the iteration early.
        offset = start + size * n;
        if (c == 'x') {
            continue;
        }
        if (c == 's') {
            vt_obj_t v = args[arg++];
            if (!vt_obj_is_type(v, &vt_type_bytes) && !vt_obj_is_type(v, &vt_type_bytearray)) {
                struct_error(VT_ERROR_TEXT("argument for 's' must be a bytes object"));
            }
            vt_buffer_info_t info;
            vt_get_buffer_raise(v, &info, VT_BUFFER_READ);
            // Longer data is cut to the count, and shorter data leaves the rest of the field
            // untouched. With "5s" and b"ab" two bytes are copied.
            std::memcpy(p, info.buf, info.len < n ? info.len : n);
            continue;
        }
        for (size_t i = 0; i < n; i++, p += size) {
            vt_obj_t v = args[arg++];
            switch (c) {
                // Takes an object of any type by its truth value, where the other codes insist on
                // a matching type.
                case '?': *p = vt_obj_is_true(v); break;
                case 'c': {
                    size_t len = 0;
                    const char *s = vt_obj_is_type(v, &vt_type_bytes) ? vt_obj_str_get_data(v, &len) : nullptr;
                    // len stays 0 for anything that is not bytes, so this one test also keeps the
                    // null s from being read.
                    if (len != 1) {
                        struct_error(VT_ERROR_TEXT("char format requires a bytes object of length 1"));
                    }
                    *p = static_cast<byte>(s[0]);
                    break;
                }
                case 'e': case 'f': case 'd': {
                    vt_float_t x;
                    if (!vt_obj_get_float_maybe(v, &x)) {
                        struct_error(VT_ERROR_TEXT("required argument is not a float"));
                    }
                    if (c == 'e') {
                        store_bytes(p, float_to_half(x), 2, f.big_endian);
                    } else if (c == 'f') {
                        // The bit cast compiles only if vt_float_t is 4 bytes wide. The 'd' case
                        // therefore widens to double first, and unpacking 'd' narrows back to that
                        // precision.
                        store_bytes(p, __builtin_bit_cast(uint32_t, x), 4, f.big_endian);
                    } else {
                        store_bytes(p, __builtin_bit_cast(uint64_t, static_cast<double>(x)), 8, f.big_endian);
                    }
                    break;
                }
                default: pack_int(p, c, v, f.big_endian); break;
            }
        }
    }
}

// Needs n_values from format_size for the same format, as the tuple is sized before the walk and
// each value fills the next slot. The input must hold the full size that format_size returned.
vt_obj_t unpack_values(vt_obj_t fmt_in, const byte *in, size_t n_values) {
    vt_obj_t result = vt_obj_new_tuple(n_values, nullptr);
    vt_obj_t *items = VT_OBJ_TO_PTR<vt_obj_tuple_t>(result)->items;
    format_t f = format_start(fmt_in);
    size_t offset = 0, k = 0;
    char c;
    size_t n;
    while (format_next(&f, &c, &n)) {
        size_t start = align_to(offset, c, f.native);
        const byte *p = in + start;
        size_t size = code_size(c);
        offset = start + size * n;
        if (c == 'x') {
            continue;
        }
        if (c == 's') {
            // One bytes object of exactly n bytes, including any zero padding. "0s" still fills a
            // slot, with empty bytes.
            items[k++] = vt_obj_new_bytes(p, n);
            continue;
        }
        for (size_t i = 0; i < n; i++, p += size) {
            vt_obj_t v;
            switch (c) {
                case '?': v = vt_obj_new_bool(*p != 0); break;
                case 'c': v = vt_obj_new_bytes(p, 1); break;
                case 'e': v = vt_obj_new_float(half_to_float(static_cast<uint16_t>(load_bytes(p, 2, f.big_endian)))); break;
                case 'f': v = vt_obj_new_float(__builtin_bit_cast(float, static_cast<uint32_t>(load_bytes(p, 4, f.big_endian)))); break;
                case 'd': v = vt_obj_new_float(static_cast<vt_float_t>(__builtin_bit_cast(double, load_bytes(p, 8, f.big_endian)))); break;
                default: v = unpack_int(p, c, f.big_endian); break;
            }
            items[k++] = v;
        }
    }
    return result;
}

vt_obj_t struct_calcsize(vt_obj_t fmt) { return vt_obj_new_int_from_uint(format_size(fmt, nullptr)); }
VT_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

vt_obj_t struct_pack(size_t n_args, const vt_obj_t *args) {
    size_t n_values;
    size_t size = format_size(args[0], &n_values);
    // Checked before packing, because pack_values takes arguments without looking at how many are
    // left. "3s2h" wants 1 + 2 = 3 values. The registration below demands at least one argument,
    // so n_args - 1 cannot wrap.
    if (n_values != n_args - 1) {
        vt_raise_msg_varg(&vt_type_struct_error, VT_ERROR_TEXT("pack expected %d items for packing (got %d)"),
                          static_cast<int>(n_values), static_cast<int>(n_args - 1));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    // Needed for the bytes pack_values does not write: gaps, 'x' and the tail of a short 's' come
    // out as zero.
    std::memset(vstr.buf, 0, size);
    pack_values(args[0], reinterpret_cast<byte *>(vstr.buf), n_args - 1, args + 1);
    return vt_obj_new_bytes_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// The start of size bytes at offset (negative: from the end) in a buffer of len bytes.
size_t checked_offset(vt_int_t offset, size_t size, size_t len, bool packing) {
    // With a 10-byte buffer, offset -4 becomes 6, which leaves room for 4 bytes but not for 5. The
    // second message subtracts len again to report the offset as the caller gave it.
    if (offset < 0) {
        if (static_cast<size_t>(-offset) > len) {
            vt_raise_msg_varg(&vt_type_struct_error, VT_ERROR_TEXT("offset %d out of range for %d-byte buffer"),
                              static_cast<int>(offset), static_cast<int>(len));
        }
        offset += static_cast<vt_int_t>(len);
        if (len - static_cast<size_t>(offset) < size) {
            vt_raise_msg_varg(&vt_type_struct_error,
                              packing ? VT_ERROR_TEXT("no space to pack %d bytes at offset %d")
                                      : VT_ERROR_TEXT("not enough data to unpack %d bytes at offset %d"),
                              static_cast<int>(size), static_cast<int>(offset - static_cast<vt_int_t>(len)));
        }
    } else if (static_cast<size_t>(offset) > len || len - static_cast<size_t>(offset) < size) {
        vt_raise_msg_varg(&vt_type_struct_error,
                          packing ? VT_ERROR_TEXT("pack_into requires a buffer of at least %d bytes for packing %d "
                                                  "bytes at offset %d (actual buffer size is %d)")
                                  : VT_ERROR_TEXT("unpack_from requires a buffer of at least %d bytes for unpacking "
                                                  "%d bytes at offset %d (actual buffer size is %d)"),
                          static_cast<int>(size + static_cast<size_t>(offset)), static_cast<int>(size),
                          static_cast<int>(offset), static_cast<int>(len));
    }
    return static_cast<size_t>(offset);
}

vt_obj_t struct_unpack(vt_obj_t fmt, vt_obj_t data) {
    size_t n_values;
    size_t size = format_size(fmt, &n_values);
    vt_buffer_info_t info;
    vt_get_buffer_raise(data, &info, VT_BUFFER_READ);
    // The length must match exactly. Reading from part of a larger buffer is left to
    // struct_unpack_from.
    if (info.len != size) {
        vt_raise_msg_varg(&vt_type_struct_error, VT_ERROR_TEXT("unpack requires a buffer of %d bytes"),
                          static_cast<int>(size));
    }
    return unpack_values(fmt, static_cast<const byte *>(info.buf), n_values);
}
VT_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

vt_obj_t struct_unpack_from(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    // These values index both allowed and vals, so their order must match the table below.
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_format, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_buffer, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_offset, VT_ARG_INT, {.u_int = 0}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    size_t n_values;
    size_t size = format_size(vals[ARG_format].u_obj, &n_values);
    vt_buffer_info_t info;
    vt_get_buffer_raise(vals[ARG_buffer].u_obj, &info, VT_BUFFER_READ);
    // Checks the range before any byte is read, since unpack_values has no bounds of its own.
    size_t start = checked_offset(vals[ARG_offset].u_int, size, info.len, false);
    return unpack_values(vals[ARG_format].u_obj, static_cast<const byte *>(info.buf) + start, n_values);
}
VT_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 2, struct_unpack_from);

vt_obj_t struct_pack_into(size_t n_args, const vt_obj_t *args) {
    size_t n_values;
    size_t size = format_size(args[0], &n_values);
    // The first three arguments are format, buffer and offset. The registration requires them, so
    // the subtraction cannot wrap.
    if (n_values != n_args - 3) {
        vt_raise_msg_varg(&vt_type_struct_error, VT_ERROR_TEXT("pack_into expected %d items for packing (got %d)"),
                          static_cast<int>(n_values), static_cast<int>(n_args - 3));
    }
    vt_buffer_info_t info;
    vt_get_buffer_raise(args[1], &info, VT_BUFFER_WRITE);
    size_t start = checked_offset(vt_obj_get_int(args[2]), size, info.len, true);
    // Packed into a copy first, so a bad value leaves the buffer as it was.
    byte *tmp = m_new_bytes(size > 0 ? size : 1);
    std::memcpy(tmp, static_cast<byte *>(info.buf) + start, size);
    pack_values(args[0], tmp, n_args - 3, args + 3);
    std::memcpy(static_cast<byte *>(info.buf) + start, tmp, size);
    m_del(byte, tmp, size);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// iter_unpack: a list of the records (the buffer is copied once, so the list does not
// depend on the caller's buffer staying unchanged).
vt_obj_t struct_iter_unpack(vt_obj_t fmt, vt_obj_t data) {
    size_t n_values;
    size_t size = format_size(fmt, &n_values);
    // Also protects the remainder and the division below from a zero divisor. Formats such as ""
    // or "0h" end up here.
    if (size == 0) {
        struct_error(VT_ERROR_TEXT("cannot iteratively unpack with a struct of length 0"));
    }
    vt_buffer_info_t info;
    vt_get_buffer_raise(data, &info, VT_BUFFER_READ);
    // An empty buffer passes and gives an iterator without items.
    if (info.len % size != 0) {
        vt_raise_msg_varg(&vt_type_struct_error,
                          VT_ERROR_TEXT("iterative unpacking requires a buffer of a multiple of %d bytes"),
                          static_cast<int>(size));
    }
    size_t n = info.len / size;
    vt_obj_t list = vt_obj_new_list(n, nullptr);
    vt_obj_t *items = VT_OBJ_TO_PTR<vt_obj_list_t>(list)->items;
    // The records are all decoded here, before the first is handed out, so memory use grows with
    // the whole buffer. Each pass parses the format anew.
    for (size_t i = 0; i < n; i++) {
        items[i] = unpack_values(fmt, static_cast<const byte *>(info.buf) + i * size, n_values);
    }
    return vt_getiter(list, nullptr);
}
VT_DEFINE_CONST_FUN_OBJ_2(struct_iter_unpack_obj, struct_iter_unpack);

// Exposes the error type raised by the checks above as struct.error, so scripts can catch it.
const vt_rom_map_elem_t struct_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_struct)},
    {VT_ROM_QSTR(VT_QSTR_calcsize), VT_ROM_PTR(&struct_calcsize_obj)},
    {VT_ROM_QSTR(VT_QSTR_error), VT_ROM_PTR(&vt_type_struct_error)},
    {VT_ROM_QSTR(VT_QSTR_iter_unpack), VT_ROM_PTR(&struct_iter_unpack_obj)},
    {VT_ROM_QSTR(VT_QSTR_pack), VT_ROM_PTR(&struct_pack_obj)},
    {VT_ROM_QSTR(VT_QSTR_pack_into), VT_ROM_PTR(&struct_pack_into_obj)},
    {VT_ROM_QSTR(VT_QSTR_unpack), VT_ROM_PTR(&struct_unpack_obj)},
    {VT_ROM_QSTR(VT_QSTR_unpack_from), VT_ROM_PTR(&struct_unpack_from_obj)},
};
VT_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++ by default. This declaration gives
// the definition below external linkage, so other source files can refer to the module.
extern const vt_obj_module_t vt_module_struct;
const vt_obj_module_t vt_module_struct = {{&vt_type_module}, VT_DICT_PTR(&struct_module_globals)};
