// MessagePack encoding and decoding. Lengths read from the input never size an
// allocation up front: containers and strings grow as their bytes arrive, so a short
// input claiming a huge length ends in "incomplete input", not in a huge allocation.
#include "shared-bindings/msgpack/__init__.h"

#include "py/gc.h"
#include "py/mpz.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// ---- Packing ----

void put(msgpack_sink_t *sink, const void *data, size_t len) {
    // A null stream selects the in-memory sink, so vstr must be set in that case. Otherwise the
    // bytes go to the stream, and a write that falls short raises OSError.
    if (sink->stream == VT_OBJ_NULL) {
        vstr_add_strn(sink->vstr, static_cast<const char *>(data), len);
        return;
    }
    int err;
    if (vt_stream_write_exactly(sink->stream, data, len, &err) != len) {
        vt_raise_OSError(err);
    }
}

// A type byte followed by n big-endian bytes of v.
void put_head(msgpack_sink_t *sink, uint8_t type, uint64_t v, size_t n) {
    // Room for the type byte and at most eight value bytes, so n must not exceed 8.
    uint8_t buf[9];
    buf[0] = type;
    for (size_t i = 0; i < n; i++) {
        // The most significant of the n bytes goes first: v = 0x1234 with n = 2 gives 0x12, 0x34.
        // Bits of v above those n bytes are dropped, which pack_int relies on for negative values.
        buf[1 + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
    put(sink, buf, 1 + n);
}

// A length with its fix form (fix_base, below fix_end; fix_end 0 when the kind has
// none) or the 8-, 16- and 32-bit forms (type8 0 when the kind has none).
void put_len(msgpack_sink_t *sink, size_t len, uint8_t fix_base, size_t fix_end, uint8_t type8, uint8_t type16) {
    // The length shares a byte with the type, so fix_base must have its low bits clear: a 5-byte
    // string gives 0xa0 | 5 = 0xa5.
    if (len < fix_end) {
        put_head(sink, static_cast<uint8_t>(fix_base | len), 0, 0);
    } else if (type8 != 0 && len <= 0xff) {
        put_head(sink, type8, len, 1);
    } else if (len <= 0xffff) {
        put_head(sink, type16, len, 2);
    } else {
        // The 32-bit type code directly follows the 16-bit one for the kinds packed here, such as
        // 0xda and 0xdb for strings or 0xdc and 0xdd for arrays.
        put_head(sink, static_cast<uint8_t>(type16 + 1), len, 4);
    }
}

// Picks the shortest form that holds the value. Non-negative numbers use the unsigned types and
// negative ones the signed types, so 200 becomes 0xcc 0xc8.
void pack_int(msgpack_sink_t *sink, vt_obj_t obj) {
    long long v;
    if (vt_obj_is_small_int(obj)) {
        v = VT_OBJ_SMALL_INT_VALUE(obj);
    } else {
        const mpz_t *z = &VT_OBJ_TO_PTR<vt_obj_int_t>(obj)->mpz;
        if (!mpz_as_ll_checked(z, &v)) {
            // Values from 2^63 to 2^64 - 1 do not fit a long long but do fit the unsigned 64-bit
            // type, so their bytes come straight from the big integer. Anything larger, or below
            // -2^63, raises OverflowError.
            if (!mpz_is_neg(z) && mpz_bit_length(z) <= 64) {
                uint8_t buf[8];
                mpz_as_bytes(z, true, 8, buf);
                uint8_t t = 0xcf;
                put(sink, &t, 1);
                put(sink, buf, 8);
                return;
            }
            vt_raise_OverflowError_varg(VT_ERROR_TEXT("Integer value out of range"));
        }
    }
    if (v >= 0) {
        uint64_t u = static_cast<uint64_t>(v);
        if (u < 128) {
            put_head(sink, static_cast<uint8_t>(u), 0, 0);
        } else if (u <= 0xff) {
            put_head(sink, 0xcc, u, 1);
        } else if (u <= 0xffff) {
            put_head(sink, 0xcd, u, 2);
        } else if (u <= 0xffffffffu) {
            put_head(sink, 0xce, u, 4);
        } else {
            put_head(sink, 0xcf, u, 8);
        }
    } else if (v >= -32) {
        // The low byte of -32 to -1 is 0xe0 to 0xff, which is itself the type code.
        put_head(sink, static_cast<uint8_t>(v), 0, 0);
    } else if (v >= -128) {
        // put_head keeps just the low bytes of the two's complement value: -100 is sent as 0xd0
        // 0x9c.
        put_head(sink, 0xd0, static_cast<uint64_t>(v), 1);
    } else if (v >= -32768) {
        put_head(sink, 0xd1, static_cast<uint64_t>(v), 2);
    } else if (v >= INT32_MIN) {
        put_head(sink, 0xd2, static_cast<uint64_t>(v), 4);
    } else {
        put_head(sink, 0xd3, static_cast<uint64_t>(v), 8);
    }
}

// Writes the head, then the code byte, then the data. The code follows the length, and unpack_ext
// reads them in that same order.
void pack_ext(msgpack_sink_t *sink, int code, const uint8_t *data, size_t len) {
    static const uint8_t fix_types[5] = {0xd4, 0xd5, 0xd6, 0xd7, 0xd8};
    // Lengths 1, 2, 4, 8 and 16 have their own type codes and carry no length field: 8 bytes give
    // index 3, type 0xd7. Other lengths, zero included, take an explicit length.
    int fix = len == 1 ? 0 : len == 2 ? 1 : len == 4 ? 2 : len == 8 ? 3 : len == 16 ? 4 : -1;
    if (fix >= 0) {
        put_head(sink, fix_types[fix], 0, 0);
    } else if (len <= 0xff) {
        put_head(sink, 0xc7, len, 1);
    } else if (len <= 0xffff) {
        put_head(sink, 0xc8, len, 2);
    } else {
        put_head(sink, 0xc9, len, 4);
    }
    uint8_t c = static_cast<uint8_t>(code);
    put(sink, &c, 1);
    put(sink, data, len);
}

// Writes one object and recurses for the members of containers. The stack check turns nesting that
// is too deep, or a container that holds itself, into an exception. conversions counts successive
// default_fn results for one value, so members start again from 0.
void pack(vt_obj_t obj, msgpack_sink_t *sink, vt_obj_t default_fn, int conversions) {
    vt_cstack_check();
    if (obj == vt_const_none) {
        put_head(sink, 0xc0, 0, 0);
    } else if (obj == vt_const_false || obj == vt_const_true) {
        put_head(sink, obj == vt_const_true ? 0xc3 : 0xc2, 0, 0);
    } else if (vt_obj_is_int(obj)) {
        pack_int(sink, obj);
    } else if (vt_obj_is_float(obj)) {
        // Floats go out in single precision. The bit cast compiles only when the float value is
        // four bytes wide.
        put_head(sink, 0xca, __builtin_bit_cast(uint32_t, vt_obj_float_get(obj)), 4);
    } else if (vt_obj_is_str(obj)) {
        size_t len;
        const char *s = vt_obj_str_get_data(obj, &len);
        put_len(sink, len, 0xa0, 32, 0xd9, 0xda);
        put(sink, s, len);
    } else if (vt_obj_is_type(obj, &vt_type_bytes) || vt_obj_is_type(obj, &vt_type_bytearray) ||
               vt_obj_is_type(obj, &vt_type_memoryview)) {
        vt_buffer_info_t info;
        vt_get_buffer_raise(obj, &info, VT_BUFFER_READ);
        // Binary data has no fix form, so even an empty buffer gets type 0xc4 and a length byte.
        put_len(sink, info.len, 0, 0, 0xc4, 0xc5);
        put(sink, info.buf, info.len);
    } else if (vt_obj_is_type(obj, &msgpack_exttype_type)) {
        vt_obj_t *items;
        // An ExtType is a tuple of two items, the code and the data. The tuple test further down
        // is for the exact type, so this branch is what handles it.
        vt_obj_get_array_fixed_n(obj, 2, &items);
        vt_buffer_info_t info;
        vt_get_buffer_raise(items[1], &info, VT_BUFFER_READ);
        pack_ext(sink, static_cast<int>(vt_obj_get_int(items[0])), static_cast<const uint8_t *>(info.buf), info.len);
    } else if (vt_obj_is_type(obj, &vt_type_list) || vt_obj_is_exact_type(obj, &vt_type_tuple)) {
        size_t n;
        vt_obj_t *items;
        vt_obj_get_array(obj, &n, &items);
        put_len(sink, n, 0x90, 16, 0, 0xdc);
        for (size_t i = 0; i < n; i++) {
            // The list may change under a default() call: index it afresh.
            vt_obj_get_array(obj, &n, &items);
            if (i < n) {
                pack(items[i], sink, default_fn, 0);
            } else {
                put_head(sink, 0xc0, 0, 0);
            }
        }
    } else if (vt_obj_is_dict_or_ordereddict(obj)) {
        vt_map_t *map = vt_obj_dict_get_map(obj);
        put_len(sink, map->used, 0x80, 16, 0, 0xde);
        // An ordered map keeps its entries in the first used slots. A hashed one scatters them
        // over the whole table, so every allocated slot is visited and the empty ones are skipped.
        size_t end = map->is_ordered ? map->used : map->alloc;
        for (size_t i = 0; i < end; i++) {
            if (vt_map_slot_is_filled(map, i)) {
                vt_obj_t key = map->table[i].key, value = map->table[i].value;
                pack(key, sink, default_fn, 0);
                pack(value, sink, default_fn, 0);
            }
        }
    } else if (default_fn != VT_OBJ_NULL && default_fn != vt_const_none && conversions < 64) {
        // The replacement object is packed in place of the original and may itself need
        // default_fn. The limit of 64 stops a function that keeps returning something unsupported
        // from recursing on and on.
        pack(vt_call_function_1(default_fn, obj), sink, default_fn, conversions + 1);
    } else {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("can not serialize '%s' object"), vt_obj_get_type_str(obj));
    }
}

// ---- Unpacking ----

VT_NORETURN void incomplete() { vt_raise_ValueError(VT_ERROR_TEXT("Unpack failed: incomplete input")); }

// Fills buf with exactly len bytes or raises. The other readers go through here, so memory and
// stream input behave alike to them.
void get(msgpack_source_t *src, void *buf, size_t len) {
    if (src->stream == VT_OBJ_NULL) {
        // Comparing with the bytes left, not pos + len with the end, cannot overflow, since pos
        // stays at or below src->len.
        if (src->len - src->pos < len) {
            incomplete();
        }
        std::memcpy(buf, src->data + src->pos, len);
        src->pos += len;
        return;
    }
    int err;
    vt_uint_t got = vt_stream_read_exactly(src->stream, buf, len, &err);
    if (got == VT_STREAM_ERROR) {
        vt_raise_OSError(err);
    }
    // A stream that ends early returns a smaller count without an error, and that is reported as
    // incomplete input too.
    if (got != len) {
        incomplete();
    }
}

// Reads n big-endian bytes, with n from 1 to 8: the bytes 0x01 0x02 give 258.
uint64_t get_be(msgpack_source_t *src, size_t n) {
    uint8_t buf[8];
    get(src, buf, n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        v = (v << 8) | buf[i];
    }
    return v;
}

// n bytes read in pieces, so a false length costs no more than the input.
void get_bytes(msgpack_source_t *src, size_t n, vstr_t *vstr) {
    vstr_init(vstr, n < 256 ? n : 256);
    while (n > 0) {
        // 700 bytes are read as 256, 256 and 188. Space for a step is added just before that step
        // is read.
        size_t step = n < 256 ? n : 256;
        char *p = vstr_add_len(vstr, step);
        get(src, p, step);
        n -= step;
    }
}

// Arrays and maps call back into unpack for their members, so it is declared ahead of them.
vt_obj_t unpack(msgpack_source_t *src);

vt_obj_t unpack_array(msgpack_source_t *src, size_t n) {
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        vt_obj_list_append(list, unpack(src));
    }
    // The items are gathered in a list because n is an unproven claim. When use_list is off, the
    // tuple is made only after all of them have arrived.
    if (src->use_list) {
        return list;
    }
    size_t len;
    vt_obj_t *items;
    vt_obj_list_get(list, &len, &items);
    return vt_obj_new_tuple(len, items);
}

vt_obj_t unpack_map(msgpack_source_t *src, size_t n) {
    vt_obj_t dict = vt_obj_new_dict(0);
    for (size_t i = 0; i < n; i++) {
        vt_obj_t key = unpack(src);
        // The key is checked before its value is read, so a forbidden key raises without decoding
        // what follows it.
        if (src->strict_map_key && !vt_obj_is_str(key) && !vt_obj_is_type(key, &vt_type_bytes)) {
            vt_raise_ValueError_varg(VT_ERROR_TEXT("%s is not allowed for map key when strict_map_key=True"),
                                     vt_obj_get_type_str(key));
        }
        vt_obj_t value = unpack(src);
        vt_obj_dict_store(dict, key, value);
    }
    return dict;
}

vt_obj_t unpack_ext(msgpack_source_t *src, size_t n) {
    vt_obj_t ext_hook = src->ext_hook;
    // The caller has already consumed the type and the length. The code is a signed byte, so 0xff
    // means -1.
    int8_t code = static_cast<int8_t>(get_be(src, 1));
    vstr_t vstr;
    get_bytes(src, n, &vstr);
    vt_obj_t items[2] = {VT_OBJ_NEW_SMALL_INT(code), vt_obj_new_bytes_from_vstr(&vstr)};
    if (ext_hook != VT_OBJ_NULL && ext_hook != vt_const_none) {
        return vt_call_function_2(ext_hook, items[0], items[1]);
    }
    return vt_namedtuple_new(&msgpack_exttype_type, 2, items);
}

// Reads one type byte and decodes the object it announces. The range tests come before the switch
// and depend on their order: once both small integer ranges are gone, t lies in 0x80 to 0xdf and
// each test needs only an upper bound.
vt_obj_t unpack(msgpack_source_t *src) {
    vt_cstack_check();
    uint8_t t = static_cast<uint8_t>(get_be(src, 1));
    if (t < 0x80) {
        return VT_OBJ_NEW_SMALL_INT(t);
    }
    if (t >= 0xe0) {
        // The type byte is the value in two's complement: 0xff is -1 and 0xe0 is -32.
        return VT_OBJ_NEW_SMALL_INT(static_cast<int8_t>(t));
    }
    if (t <= 0x8f) {
        return unpack_map(src, t & 0x0f);
    }
    if (t <= 0x9f) {
        return unpack_array(src, t & 0x0f);
    }
    vstr_t vstr;
    if (t <= 0xbf) {
        // The low five bits are the length, so 0xa5 announces a 5-byte string.
        get_bytes(src, t & 0x1f, &vstr);
        goto make_str;
    }
    switch (t) {
        case 0xc0: return vt_const_none;
        case 0xc2: return vt_const_false;
        case 0xc3: return vt_const_true;
        case 0xc4: case 0xc5: case 0xc6:
            // The distance from the first code of the group gives the width of the length field:
            // 0xc4, 0xc5 and 0xc6 have 1, 2 and 4 bytes.
            get_bytes(src, static_cast<size_t>(get_be(src, static_cast<size_t>(1) << (t - 0xc4))), &vstr);
            return vt_obj_new_bytes_from_vstr(&vstr);
        case 0xc7: case 0xc8: case 0xc9:
            return unpack_ext(src, static_cast<size_t>(get_be(src, static_cast<size_t>(1) << (t - 0xc7))));
        case 0xca:
            return vt_obj_new_float(__builtin_bit_cast(float, static_cast<uint32_t>(get_be(src, 4))));
        case 0xcb:
            return vt_obj_new_float(static_cast<vt_float_t>(__builtin_bit_cast(double, get_be(src, 8))));
        case 0xcc: case 0xcd: case 0xce: case 0xcf:
            return vt_obj_new_int_from_ull(get_be(src, static_cast<size_t>(1) << (t - 0xcc)));
        case 0xd0: case 0xd1: case 0xd2: case 0xd3: {
            size_t n = static_cast<size_t>(1) << (t - 0xd0);
            // Shifting the value to the top of 64 bits and back copies its sign bit down. For 0xd1
            // 0xff 0x38, n is 2, the shift is 48 and the result is -200.
            int shift = static_cast<int>(64 - 8 * n);
            return vt_obj_new_int_from_ll(static_cast<long long>(get_be(src, n) << shift) >> shift);
        }
        case 0xd4: case 0xd5: case 0xd6: case 0xd7: case 0xd8:
            // These codes imply the data length: 0xd4 to 0xd8 stand for 1, 2, 4, 8 and 16 bytes.
            return unpack_ext(src, static_cast<size_t>(1) << (t - 0xd4));
        case 0xd9: case 0xda: case 0xdb:
            get_bytes(src, static_cast<size_t>(get_be(src, static_cast<size_t>(1) << (t - 0xd9))), &vstr);
            goto make_str;
        case 0xdc: case 0xdd:
            return unpack_array(src, static_cast<size_t>(get_be(src, t == 0xdc ? 2 : 4)));
        case 0xde: case 0xdf:
            return unpack_map(src, static_cast<size_t>(get_be(src, t == 0xde ? 2 : 4)));
        default:
            vt_raise_ValueError(VT_ERROR_TEXT("Unpack failed: reserved type code 0xc1"));
    }
make_str:
    // Both string forms end here. The bytes are checked before a str is made, and the buffer is
    // released first on failure because the raise does not return.
    if (!utf8_check(reinterpret_cast<const byte *>(vstr.buf), vstr.len)) {
        vstr_clear(&vstr);
        vt_raise_msg(&vt_type_UnicodeError, nullptr);
    }
    return vt_obj_new_str_from_vstr(&vstr);
}

}  // namespace

void shared_module_msgpack_pack(vt_obj_t obj, msgpack_sink_t *sink, vt_obj_t default_fn) {
    pack(obj, sink, default_fn, 0);
}

vt_obj_t shared_module_msgpack_unpack(msgpack_source_t *source) { return unpack(source); }
