// The UTF-8 side of str: repr by code points, code-point indexing and slicing,
// length, and the iterators of str and bytes.
#include <cstring>

#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// ---- repr ----

void vt_str_print_repr_utf8(const vt_print_t *print, const byte *str_data, size_t str_len) {
    // Double quotes are used only when the text has a single quote and no double one: it's prints
    // as "it's". If both occur, single quotes enclose the text and the inner single quotes are
    // escaped.
    bool has_single = std::memchr(str_data, '\'', str_len) != nullptr;
    bool has_double = std::memchr(str_data, '"', str_len) != nullptr;
    unichar quote = (has_single && !has_double) ? unichar('"') : unichar('\'');
    vt_printf(print, "%c", static_cast<int>(quote));
    const byte *top = str_data + str_len;
    const byte *s = str_data;
    while (s < top) {
        const byte *next = utf8_next_char(s);
        // A character cut off at the end of the data would put next beyond top; clamping it keeps
        // the raw output below within the string and lets the loop end.
        if (next > top) {
            next = top;
        }
        unichar ch = utf8_get_char(s);
        if (ch == quote) {
            vt_printf(print, "\\%c", static_cast<int>(quote));
        } else if (ch == '\\') {
            vt_print_str(print, "\\\\");
        } else if (ch >= 0x20 && ch < 0x7f) {
            print->print_strn(print->data, reinterpret_cast<const char *>(s), 1);
        } else if (ch == '\n') {
            vt_print_str(print, "\\n");
        } else if (ch == '\r') {
            vt_print_str(print, "\\r");
        } else if (ch == '\t') {
            vt_print_str(print, "\\t");
        } else if (ch < 0x20 || (ch >= 0x7f && ch <= 0xa0) || ch == 0xad) {
            // Newline, return and tab were handled above, so this takes the remaining control
            // codes, 0x7f to 0xa0 and the soft hyphen. Code 7 becomes \x07.
            vt_printf(print, "\\x%02x", static_cast<unsigned>(ch));
        } else if ((ch >= 0x2000 && ch <= 0x200f) || ch == 0x2028 || ch == 0x2029 || ch == 0xffff) {
            vt_printf(print, "\\u%04x", static_cast<unsigned>(ch));
        } else if (ch == 0x1ffff) {
            vt_printf(print, "\\U%08x", static_cast<unsigned>(ch));
        } else {
            // Other characters go out as their original UTF-8 bytes, with no re-encoding.
            print->print_strn(print->data, reinterpret_cast<const char *>(s), next - s);
        }
        s = next;
    }
    vt_printf(print, "%c", static_cast<int>(quote));
}

// ---- Indexing ----

// A slice bound that is a big integer clamps to the extremes (as list slices do).
static bool str_index_get_int(vt_obj_t index, vt_int_t *i, bool is_slice) {
    if (vt_obj_is_small_int(index)) {
        *i = VT_OBJ_SMALL_INT_VALUE(index);
        return true;
    }
    // Applies only to slice bounds. When the value does not fit in vt_int_t, its sign picks the
    // extreme, which the slice code then limits to the start or end of the data.
    if (is_slice && vt_obj_is_exact_type(index, &vt_type_int) && !vt_obj_int_get_checked_maybe(index, i)) {
        *i = vt_obj_int_sign(index) < 0 ? VT_SMALL_INT_MIN : VT_SMALL_INT_MAX;
        return true;
    }
    // Booleans count as integers, so True selects index 1. Other types return false, and the
    // caller raises a TypeError with its own wording.
    if (vt_obj_is_bool(index) || vt_obj_is_int(index)) {
        *i = vt_obj_get_int(index);
        return true;
    }
    return false;
}

VT_NORETURN static void str_raise_index_error() { vt_raise_IndexError(VT_ERROR_TEXT("string index out of range")); }

// Turns an index into a pointer within self_data. A slice bound out of range is clamped and may
// yield the end pointer, which must not be dereferenced; a plain index out of range raises, so its
// result can be read.
const byte *str_index_to_ptr(const vt_obj_type_t *type, const byte *self_data, size_t self_len, vt_obj_t index,
                             bool is_slice) {
    vt_int_t i;
    // Types other than str are indexed by byte, so the offset is computed directly. With length 5,
    // -2 becomes 3; 9 is clamped to 5 as a slice bound but raises as an index.
    if (type != &vt_type_str) {
        if (!str_index_get_int(index, &i, is_slice)) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                    vt_obj_get_type_str(index));
        }
        vt_int_t len = static_cast<vt_int_t>(self_len);
        if (i < 0) {
            i += len;
        }
        if (is_slice) {
            i = i < 0 ? 0 : (i > len ? len : i);
        } else if (i < 0 || i >= len) {
            vt_raise_IndexError_varg(VT_ERROR_TEXT("%q index out of range"), (qstr)type->name);
        }
        return self_data + i;
    }
    if (!str_index_get_int(index, &i, is_slice)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("string indices must be integers, not %s"), vt_obj_get_type_str(index));
    }
    const byte *top = self_data + self_len;
    const byte *s;
    if (i < 0) {
        // Walk back from the end, counting lead bytes.
        s = top;
        // For the bytes 61 C3 A9 62 and index -2, the walk passes 62 (i becomes -1), skips the
        // continuation byte A9 and stops on C3 with i at 0. Reaching the start first means the
        // index is too far back.
        while (i < 0) {
            if (s == self_data) {
                if (is_slice) {
                    return self_data;
                }
                str_raise_index_error();
            }
            --s;
            if (!utf8_is_cont_byte(*s)) {
                ++i;
            }
        }
    } else {
        s = self_data;
        // Each round steps over one lead byte and its continuation bytes, so the cost grows with
        // the index. In 61 C3 A9 62, index 2 moves from offset 0 to 1 and then to 3.
        for (; i > 0; --i) {
            if (s >= top) {
                if (is_slice) {
                    return top;
                }
                str_raise_index_error();
            }
            ++s;
            while (s < top && utf8_is_cont_byte(*s)) {
                ++s;
            }
        }
        // The loop can end exactly at top without raising, as with index 3 in a text of three
        // characters or index 0 in an empty one. That is a valid slice bound but no character.
        if (s >= top && !is_slice) {
            str_raise_index_error();
        }
    }
    return s;
}

// Data of self, which may also be a bytearray sharing the methods.
static const byte *str_subscr_self_data(vt_obj_t self_in, size_t *len) {
    if (vt_obj_is_str_or_bytes(self_in)) {
        return vt_obj_str_data_len(self_in, len);
    }
    vt_buffer_info_t info;
    vt_get_buffer_raise(self_in, &info, VT_BUFFER_READ);
    *len = info.len;
    return static_cast<const byte *>(info.buf);
}

static vt_obj_t str_subscr_impl(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    if (value != VT_OBJ_SENTINEL) {
        return VT_OBJ_NULL;  // strings are immutable
    }
    const vt_obj_type_t *type = vt_obj_get_type(self_in);
    size_t len;
    const byte *data = str_subscr_self_data(self_in, &len);
    if (vt_obj_is_type(index, &vt_type_slice)) {
        const vt_obj_slice_t *slice = VT_OBJ_TO_PTR<vt_obj_slice_t>(index);
        // The step is checked before the bounds are resolved; None and 1 are the only values let
        // through.
        if (slice->step != vt_const_none && slice->step != VT_OBJ_NEW_SMALL_INT(1)) {
            vt_raise_NotImplementedError(VT_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        const byte *start = data, *stop = data + len;
        if (slice->start != vt_const_none) {
            start = str_index_to_ptr(type, data, len, slice->start, true);
        }
        if (slice->stop != vt_const_none) {
            stop = str_index_to_ptr(type, data, len, slice->stop, true);
        }
        // Crossed bounds, as in "abc"[2:1], give an empty result. Without this the negative
        // difference would be passed on as a length.
        if (stop < start) {
            stop = start;
        }
        if (type == &vt_type_str) {
            return vt_obj_new_str_utf8(start, stop - start);
        }
        // Empty bytes can share one constant object because they are immutable. A bytearray can be
        // modified, so it goes on to get a new object.
        if (stop == start && type == &vt_type_bytes) {
            return vt_const_empty_bytes;
        }
        return vt_obj_new_str_of_type(type, start, stop - start);
    }
    const byte *s = str_index_to_ptr(type, data, len, index, false);
    if (type == &vt_type_str) {
        // s is on a lead byte, so taking the continuation bytes after it yields one whole
        // character, of one to four bytes in valid UTF-8. The bound on next stops the scan at the
        // end of the data.
        const byte *next = s + 1;
        while (next < data + len && utf8_is_cont_byte(*next)) {
            ++next;
        }
        return vt_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), next - s);
    }
    return VT_OBJ_NEW_SMALL_INT(*s);
}

vt_obj_t vt_obj_str_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    return str_subscr_impl(self_in, index, value);
}

// ---- Length, truth, hash of str ----

// Code points in UTF-8 text: the bytes that are not continuation bytes
// (10xxxxxx), counted four at a time.
static size_t str_count_code_points(const byte *data, size_t len) {
    size_t n = len;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        // Copying with memcpy allows data at any alignment. Byte order does not matter, since only
        // the number of matching bytes is used.
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        // The shift brings each byte's bit 6 up to its bit 7, and the mask drops bits that crossed
        // into a neighbouring byte. For 61 C3 A9 62 only A9 keeps its bit.
        uint32_t cont = w & ~(w << 1) & 0x80808080u;  // bit 7 set, bit 6 clear
        // Moves each mark to bit 0 of its byte; the multiplication then adds the four bytes into
        // the top one, and the shift extracts that sum. It is at most 4, so it cannot overflow the
        // byte. In the example it is 1, and n drops from 4 to 3.
        n -= ((cont >> 7) * 0x01010101u) >> 24;
    }
    // Handles the last zero to three bytes that do not fill a word.
    for (; i < len; ++i) {
        n -= utf8_is_cont_byte(data[i]);
    }
    return n;
}

vt_obj_t vt_obj_str_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    size_t len;
    const byte *data = vt_obj_str_data_len(self_in, &len);
    switch (op) {
        case VT_UNARY_OP_BOOL:
            // The byte length is enough for truth, so only len() pays for a scan of the text.
            return vt_obj_new_bool(len != 0);
        case VT_UNARY_OP_LEN:
            return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(str_count_code_points(data, len)));
        case VT_UNARY_OP_HASH:
            return VT_OBJ_NEW_SMALL_INT(qstr_hash_small(vt_obj_str_get_hash(self_in)));
        default:
            return VT_OBJ_NULL;
    }
}

// ---- Iteration: {type, iternext, the string, byte position} in the caller's buffer ----

namespace {
// Laid over the caller's iterator buffer, so it must not outgrow vt_obj_iter_buf_t. It keeps the
// string object and a byte offset, not a data pointer; the data is looked up again on each step.
struct str_it_t {
    vt_obj_base_t base;
    vt_iternext_fun_t iternext;
    vt_obj_t str;
    size_t cur;
};
static_assert(sizeof(str_it_t) <= sizeof(vt_obj_iter_buf_t));
}  // namespace

// Returns the next character as a string, or null at the end, where cur stays put so that further
// calls also return null. In 61 C3 A9 62 with cur at 1, it returns the two bytes C3 A9 and sets
// cur to 3.
static vt_obj_t str_it_iternext(vt_obj_t self_in) {
    str_it_t *self = VT_OBJ_TO_PTR<str_it_t>(self_in);
    size_t len;
    const byte *data = vt_obj_str_data_len(self->str, &len);
    if (self->cur >= len) {
        return VT_OBJ_NULL;
    }
    const byte *s = data + self->cur;
    const byte *next = s + 1;
    while (next < data + len && utf8_is_cont_byte(*next)) {
        ++next;
    }
    self->cur = next - data;
    return vt_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), next - s);
}

// Shares the record of the str iterator but advances one byte at a time and returns its value as
// an integer from 0 to 255.
static vt_obj_t bytes_it_iternext(vt_obj_t self_in) {
    str_it_t *self = VT_OBJ_TO_PTR<str_it_t>(self_in);
    size_t len;
    const byte *data = vt_obj_str_data_len(self->str, &len);
    if (self->cur >= len) {
        return VT_OBJ_NULL;
    }
    return VT_OBJ_NEW_SMALL_INT(data[self->cur++]);
}

// Builds the iterator in iter_buf without allocating, so it is valid only as long as that buffer.
// The str and bytes variants differ only in the next function stored here.
static vt_obj_t str_make_iter(vt_obj_t str, vt_obj_iter_buf_t *iter_buf, vt_iternext_fun_t next) {
    static_assert(sizeof(str_it_t) <= sizeof(vt_obj_iter_buf_t));
    str_it_t *o = reinterpret_cast<str_it_t *>(iter_buf);
    o->base.type = &vt_type_polymorph_iter;
    o->iternext = next;
    o->str = str;
    o->cur = 0;
    return VT_OBJ_FROM_PTR(o);
}

vt_obj_t vt_obj_str_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf) {
    return str_make_iter(o_in, iter_buf, str_it_iternext);
}

vt_obj_t vt_obj_bytes_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf) {
    return str_make_iter(o_in, iter_buf, bytes_it_iternext);
}
