// str and bytes: creation, access, equality, printing, operators, constructors,
// the shared method table and the two type records.
//
// A string value is an interned word or a vt_obj_str_t record whose data is never
// changed after creation and is followed by a NUL. A str that exists as an
// interned string is always that interned word, never a second record.
#include "py/objstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/vtprint.h"

// ---- Reading ----

bool vt_obj_str_is_record(vt_obj_t o) {
    // Words that are not object pointers have no type field to read, so they are ruled out before
    // the pointer is followed.
    if (!vt_obj_is_obj(o)) {
        return false;
    }
    // A record is recognised by its type's binary_op slot rather than by a list of types. A type
    // that puts vt_obj_str_binary_op in that slot therefore promises that its instances have the
    // vt_obj_str_t layout.
    const vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_base_t>(o)->type;
    return VT_OBJ_TYPE_HAS_SLOT(t, binary_op) && VT_OBJ_TYPE_GET_SLOT(t, binary_op) == vt_obj_str_binary_op;
}

// Covers both forms of a string value. bytearray is not included, so the methods it shares with
// str and bytes read it through str_view_of instead.
bool vt_obj_is_str_or_bytes(vt_obj_t o) { return vt_obj_is_qstr(o) || vt_obj_str_is_record(o); }

// The caller must already know that o is an interned word or a record; nothing is checked here.
// The pointer returned is borrowed from the value, must not be written through, and len counts
// bytes, not characters.
const byte *vt_obj_str_data_len(vt_obj_t o, size_t *len) {
    if (vt_obj_is_qstr(o)) {
        return qstr_data(VT_OBJ_QSTR_VALUE(o), len);
    }
    const vt_obj_str_t *s = VT_OBJ_TO_PTR<vt_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

// A stored hash of 0 means "not computed yet", never a real hash value, which is why computed
// hashes that come out as 0 are stored as 1.
size_t vt_obj_str_get_hash(vt_obj_t o) {
    if (vt_obj_is_qstr(o)) {
        return qstr_hash(VT_OBJ_QSTR_VALUE(o));
    }
    const vt_obj_str_t *s = VT_OBJ_TO_PTR<vt_obj_str_t>(o);
    // A record made with caller-filled data has no hash yet; records may be
    // read-only, so the hash is recomputed rather than stored.
    return s->hash != 0 ? s->hash : qstr_compute_hash(s->data, s->len);
}

// Counts characters by counting the bytes that start one. With "aéb", four bytes of which one is a
// continuation byte, the result is 3. The data must be valid UTF-8 and must not be cut inside a
// character.
static size_t str_count_chars(const byte *data, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        // The comparison yields 0 or 1, so the sum grows by one for each byte that begins a
        // character.
        n += !utf8_is_cont_byte(data[i]);
    }
    return n;
}

// The length seen by scripts: characters for str, bytes for bytes. It scans the whole text of a
// str on each call, so loops should keep the result.
size_t vt_obj_str_get_len(vt_obj_t o) {
    size_t len;
    const byte *data = vt_obj_str_data_len(o, &len);
    if (vt_obj_is_type(o, &vt_type_str)) {
        return str_count_chars(data, len);
    }
    return len;
}

// Raises and does not come back; vt_obj_str_get_data and str_view_arg go on as if the value were
// usable after calling it. The message names the opposite type as the target: bytes for a str, and
// str for anything else.
void vt_obj_str_bad_implicit_conversion(vt_obj_t self_in) {
    qstr target = vt_obj_is_str(self_in) ? (qstr)VT_QSTR_bytes : (qstr)VT_QSTR_str;
    vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert '%q' object to %q implicitly"), vt_obj_get_type_qstr(self_in),
                            target);
}

// The checked way in for values of unknown type: it raises TypeError for anything but str or
// bytes, then hands out the borrowed data. The trailing NUL is not counted in len.
const char *vt_obj_str_get_data(vt_obj_t self_in, size_t *len) {
    if (!vt_obj_is_str_or_bytes(self_in)) {
        vt_obj_str_bad_implicit_conversion(self_in);
    }
    return reinterpret_cast<const char *>(vt_obj_str_data_len(self_in, len));
}

// Text read up to its first NUL would silently lose whatever follows an inner one, so such text is
// refused with ValueError. The length test comes first so that memchr is not given a possibly null
// pointer for empty text.
void vt_path_check_no_nul(const char *text, size_t len) {
    if (len != 0 && std::memchr(text, '\0', len) != nullptr) {
        vt_raise_ValueError(VT_ERROR_TEXT("embedded null character"));
    }
}

// Returns a pointer usable as a C string: the value's own trailing NUL ends it, and the check has
// shown that no earlier NUL does.
const char *vt_obj_str_get_path(vt_obj_t path) {
    size_t len;
    const char *text = vt_obj_str_get_data(path, &len);
    vt_path_check_no_nul(text, len);
    return text;
}

// The length is dropped, so a caller that reads up to the NUL sees only the part before an inner
// NUL. Use vt_obj_str_get_path or vt_obj_str_get_data where that matters.
const char *vt_obj_str_get_str(vt_obj_t self_in) {
    size_t len;
    return vt_obj_str_get_data(self_in, &len);
}

// An interned word gives its number at once; a record's text is entered in the intern table. Other
// types raise TypeError through vt_obj_str_get_data.
qstr vt_obj_str_get_qstr(vt_obj_t self_in) {
    if (vt_obj_is_qstr(self_in)) {
        return VT_OBJ_QSTR_VALUE(self_in);
    }
    size_t len;
    const char *data = vt_obj_str_get_data(self_in, &len);
    return qstr_from_strn(data, len);
}

vt_obj_t vt_obj_str_intern(vt_obj_t str) { return VT_OBJ_NEW_QSTR(vt_obj_str_get_qstr(str)); }

// Does the same as vt_obj_str_intern; in both, the type check happens inside vt_obj_str_get_qstr.
vt_obj_t vt_obj_str_intern_checked(vt_obj_t obj) { return VT_OBJ_NEW_QSTR(vt_obj_str_get_qstr(obj)); }

// Compares text only, not types, so a str and a bytes with the same content are equal here; a
// caller that must tell them apart checks the types first. Both arguments must be interned words
// or records.
bool vt_obj_str_equal(vt_obj_t s1, vt_obj_t s2) {
    if (vt_obj_is_qstr(s1) && vt_obj_is_qstr(s2)) {
        // Interned text has one number per distinct content, so comparing the words is enough and
        // no bytes are read.
        return s1 == s2;
    }
    // The field is read directly rather than through vt_obj_str_get_hash: computing a missing hash
    // would read the whole text, which costs about as much as the comparison it is meant to avoid.
    size_t h1 = vt_obj_is_qstr(s1) ? qstr_hash(VT_OBJ_QSTR_VALUE(s1)) : VT_OBJ_TO_PTR<vt_obj_str_t>(s1)->hash;
    size_t h2 = vt_obj_is_qstr(s2) ? qstr_hash(VT_OBJ_QSTR_VALUE(s2)) : VT_OBJ_TO_PTR<vt_obj_str_t>(s2)->hash;
    // Different hashes prove different text, but only when both are known, since 0 stands for a
    // hash not yet computed. Equal hashes prove nothing, so the bytes are still compared below.
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const byte *d1 = vt_obj_str_data_len(s1, &l1);
    const byte *d2 = vt_obj_str_data_len(s2, &l2);
    return l1 == l2 && std::memcmp(d1, d2, l1) == 0;
}

// ---- Creation ----

VT_NORETURN static void str_raise_unicode_error() { nlr_raise(vt_obj_new_exception(&vt_type_UnicodeError)); }

// hash: qstr_compute_hash of the text, computed once for the lookup and the record.
static qstr str_find_interned(const byte *data, size_t len, size_t hash) {
    // Returns 0 for "not interned". Text longer than the limit cannot be in the table, so the
    // lookup is skipped.
    if (len > VT_MAX_QSTR_LEN) {
        return 0;
    }
    return qstr_find_strn_hashed(reinterpret_cast<const char *>(data), len, hash);
}

// Makes a record of the given type with its own buffer of len + 1 bytes. With null data the caller
// must fill the len bytes and set the hash before the value is shared. There is no UTF-8 check and
// no lookup of interned text, so str callers do both themselves.
vt_obj_t vt_obj_new_str_copy(const vt_obj_type_t *type, const byte *data, size_t len) {
    vt_obj_str_t *o = vt_obj_malloc(vt_obj_str_t, type);
    o->len = len;
    byte *buf = m_new_bytes(len + 1);  // may collect: o is held on the C stack
    if (data != nullptr) {
        std::memcpy(buf, data, len);
        o->hash = qstr_compute_hash(buf, len);
    }
    // The NUL lies one past the counted bytes, at index len, which is why the buffer has len + 1
    // bytes. For "abc" it is buf[3].
    buf[len] = '\0';
    o->data = buf;
    return VT_OBJ_FROM_PTR(o);
}

// The text must already be valid UTF-8. Interned text is looked up first, and only a miss
// allocates, which keeps the rule that such text is represented by its interned word.
vt_obj_t vt_obj_new_str_utf8(const byte *data, size_t len) {
    size_t hash = qstr_compute_hash(data, len);
    qstr q = str_find_interned(data, len, hash);
    if (q != 0) {
        return VT_OBJ_NEW_QSTR(q);
    }
    // Null data asks for an unfilled buffer, so that the hash computed above is reused instead of
    // being computed a second time by vt_obj_new_str_copy.
    vt_obj_t o = vt_obj_new_str_copy(&vt_type_str, nullptr, len);
    vt_obj_str_t *s = VT_OBJ_TO_PTR<vt_obj_str_t>(o);
    std::memcpy(const_cast<byte *>(s->data), data, len);
    s->hash = hash;
    return o;
}

// The entry for text from outside: invalid UTF-8 raises UnicodeError before anything is looked up
// or allocated.
vt_obj_t vt_obj_new_str(const char *data, size_t len) {
    const byte *d = reinterpret_cast<const byte *>(data);
    if (!utf8_check(d, len)) {
        str_raise_unicode_error();
    }
    return vt_obj_new_str_utf8(d, len);
}

vt_obj_t vt_obj_new_str_from_cstr(const char *str) { return vt_obj_new_str(str, std::strlen(str)); }

// Interns the text even if it was not interned before, whereas vt_obj_new_str only looks it up. It
// does not check the UTF-8 here.
vt_obj_t vt_obj_new_str_via_qstr(const char *data, size_t len) { return VT_OBJ_NEW_QSTR(qstr_from_strn(data, len)); }

vt_obj_t vt_obj_new_bytes(const byte *data, size_t len) { return vt_obj_new_str_copy(&vt_type_bytes, data, len); }

// The null-data path of vt_obj_new_str_copy stores no hash, so it is computed here once the buffer
// exists.
vt_obj_t vt_obj_new_bytes_of_zeros(size_t len) {
    vt_obj_t o = vt_obj_new_str_copy(&vt_type_bytes, nullptr, len);
    vt_obj_str_t *s = VT_OBJ_TO_PTR<vt_obj_str_t>(o);
    s->hash = qstr_compute_hash(s->data, len);
    return o;
}

// Picks the constructor by exact type pointer; any type other than str and bytearray produces
// bytes. Only the str branch checks the UTF-8.
vt_obj_t vt_obj_new_str_of_type(const vt_obj_type_t *type, const byte *data, size_t len) {
    if (type == &vt_type_str) {
        return vt_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    if (type == &vt_type_bytearray) {
        return vt_obj_new_bytearray(len, data);
    }
    return vt_obj_new_bytes(data, len);
}

// The stored hash of prefix + the len bytes at data, from the prefix's stored
// hash: the hash runs on from the prefix's value. A stored 1 may stand for a
// running 0, so then the whole text is hashed (whole, len_whole bytes).
static size_t str_hash_continued(size_t prefix_hash, const byte *data, size_t len, const byte *whole,
                                 size_t len_whole) {
    // The stored form maps a running value of 0 to 1, so a stored 1 has two possible origins and
    // cannot be continued.
    if (prefix_hash == 1) {
        return qstr_compute_hash(whole, len_whole);
    }
    // The running value is 32 bits wide and wraps, whatever the width of size_t. For the empty
    // prefix, 5381, followed by the byte 'a' (97), the step gives 5381 * 33 = 177573, and xor with
    // 97 gives 177604.
    uint32_t h = static_cast<uint32_t>(prefix_hash);
    for (const byte *top = data + len; data < top; data++) {
        h = (h * 33) ^ *data;
    }
    // Applies the same 0 to 1 mapping as stored hashes, so the result never looks like "not
    // computed yet".
    return h == 0 ? 1 : h;
}

// vt_obj_new_str_type_from_vstr with the text's hash already known (unused for bytearray).
static vt_obj_t str_from_vstr_hashed(const vt_obj_type_t *type, vstr_t *vstr, size_t hash) {
    // Only str has interned values, so only str pays for the lookup. bytes with the same content
    // must stay a record of their own type.
    if (type == &vt_type_str) {
        qstr q = str_find_interned(reinterpret_cast<const byte *>(vstr->buf), vstr->len, hash);
        if (q != 0) {
            // On a hit the buffer is not needed any more, so it is released here; in the other
            // outcomes it is either copied from or taken over.
            vstr_clear(vstr);
            vstr->alloc = 0;
            return VT_OBJ_NEW_QSTR(q);
        }
    }
    if (vstr->fixed_buf) {
        // A caller's fixed buffer cannot be taken over: copy it.
        const byte *d = reinterpret_cast<const byte *>(vstr->buf);
        if (type == &vt_type_bytearray) {
            return vt_obj_new_bytearray(vstr->len, d);
        }
        return vt_obj_new_str_copy(type, d, vstr->len);
    }
    byte *data = reinterpret_cast<byte *>(vstr->buf);
    // The object's block is brought to exactly len + 1 bytes: spare capacity is given back, or
    // room for the NUL is added if the text filled the buffer. The block may move, so data is
    // taken from the result.
    if (vstr->alloc != vstr->len + 1) {
        data = static_cast<byte *>(m_realloc(data, vstr->len + 1));
    }
    data[vstr->len] = '\0';
    size_t len = vstr->len;
    // The buffer belongs to the new object from here on.
    vstr->buf = nullptr;
    // The vstr is left empty, so the caller cannot reach through it a buffer that the new object
    // now owns.
    vstr->alloc = 0;
    vstr->len = 0;
    // A bytearray adopts the block as it is; it has no stored hash because its content can change.
    if (type == &vt_type_bytearray) {
        return vt_obj_new_bytearray_by_ref(len, data);
    }
    vt_obj_str_t *o = vt_obj_malloc(vt_obj_str_t, type);  // may collect: data is on the C stack
    o->len = len;
    o->data = data;
    o->hash = hash;
    return VT_OBJ_FROM_PTR(o);
}

// Turns a finished vstr into an object and consumes it: unless it uses a fixed buffer, the caller
// must not use its text afterwards. Text for a str must already be valid UTF-8.
vt_obj_t vt_obj_new_str_type_from_vstr(const vt_obj_type_t *type, vstr_t *vstr) {
    size_t hash = 0;
    if (type != &vt_type_bytearray) {
        hash = qstr_compute_hash(reinterpret_cast<const byte *>(vstr->buf), vstr->len);
    }
    return str_from_vstr_hashed(type, vstr, hash);
}

// For buffers whose bytes come from an unchecked source. The check runs before the buffer is taken
// over, so on UnicodeError the vstr still holds its text.
vt_obj_t vt_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check(reinterpret_cast<const byte *>(vstr->buf), vstr->len)) {
        str_raise_unicode_error();
    }
    return vt_obj_new_str_type_from_vstr(&vt_type_str, vstr);
}

// Skips the UTF-8 check: the caller vouches for the text, for example because it joined pieces of
// valid strings.
vt_obj_t vt_obj_new_str_from_utf8_vstr(vstr_t *vstr) { return vt_obj_new_str_type_from_vstr(&vt_type_str, vstr); }

vt_obj_t vt_obj_new_bytes_from_vstr(vstr_t *vstr) { return vt_obj_new_str_type_from_vstr(&vt_type_bytes, vstr); }

// The empty value of a string-like type.
static vt_obj_t str_empty_of_type(const vt_obj_type_t *type) {
    // str and bytes are immutable, so one shared empty value serves every caller. A bytearray can
    // be changed by its owner, so each call makes a new one.
    if (type == &vt_type_str) {
        return VT_OBJ_NEW_QSTR(VT_QSTR_);
    }
    if (type == &vt_type_bytearray) {
        return vt_obj_new_bytearray(0, nullptr);
    }
    return vt_const_empty_bytes;
}

// A part of an existing value of the type: no UTF-8 check needed for str, since
// parts are cut at character boundaries.
static vt_obj_t str_new_part(const vt_obj_type_t *type, const byte *data, size_t len) {
    // An empty str part needs no special case here, as the length test below is only reached by
    // bytes and bytearray.
    if (type == &vt_type_str) {
        return vt_obj_new_str_utf8(data, len);
    }
    if (len == 0) {
        return str_empty_of_type(type);
    }
    if (type == &vt_type_bytearray) {
        return vt_obj_new_bytearray(len, data);
    }
    return vt_obj_new_bytes(data, len);
}

// ---- Printing ----

// The quote: an apostrophe, unless the text has one and no double quote.
static char str_choose_quote(const byte *data, size_t len) {
    // Examples: it's is printed in double quotes without escapes, while text holding both kinds of
    // quote is printed in apostrophes with the inner apostrophes escaped.
    bool has_single = std::memchr(data, '\'', len) != nullptr;
    bool has_double = std::memchr(data, '"', len) != nullptr;
    return (has_single && !has_double) ? '"' : '\'';
}

// Prints the text between quotes in a form that can be read back. Only the quote character in use
// is escaped, not the other one. For bytes, values from 0x80 up become \x escapes; for text they
// go out unchanged, so multi-byte characters survive.
void vt_str_print_quoted(const vt_print_t *print, const byte *str_data, size_t str_len, bool is_bytes) {
    auto quote = static_cast<byte>(str_choose_quote(str_data, str_len));
    vt_printf(print, "%c", quote);
    const byte *top = str_data + str_len;
    for (const byte *s = str_data; s < top; ++s) {
        byte c = *s;
        if (c == quote) {
            vt_printf(print, "\\%c", quote);
        } else if (c == '\\') {
            vt_print_str(print, "\\\\");
        } else if (c == '\n') {
            vt_print_str(print, "\\n");
        } else if (c == '\r') {
            vt_print_str(print, "\\r");
        } else if (c == '\t') {
            vt_print_str(print, "\\t");
        } else if (c < 0x20 || c == 0x7f || (is_bytes && c >= 0x80)) {
            // Reached only after the named escapes above, so newline, return and tab do not end up
            // here. The byte 0x01 prints as \x01, always with two digits.
            vt_printf(print, "\\x%02x", c);
        } else {
            print->print_strn(print->data, reinterpret_cast<const char *>(s), 1);
        }
    }
    vt_printf(print, "%c", quote);
}

void vt_str_print_json(const vt_print_t *print, const byte *str_data, size_t str_len) {
    vt_print_str(print, "\"");
    const byte *top = str_data + str_len;
    for (const byte *s = str_data; s < top; ++s) {
        byte c = *s;
        if (c == '"' || c == '\\') {
            vt_printf(print, "\\%c", c);
        } else if (c == '\n') {
            vt_print_str(print, "\\n");
        } else if (c == '\r') {
            vt_print_str(print, "\\r");
        } else if (c == '\t') {
            vt_print_str(print, "\\t");
        } else if (c < 0x20) {
            vt_printf(print, "\\u%04x", c);
        } else {
            print->print_strn(print->data, reinterpret_cast<const char *>(s), 1);
        }
    }
    vt_print_str(print, "\"");
}

static void str_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    size_t len;
    const byte *data = vt_obj_str_data_len(self_in, &len);
    // PRINT_EXC_SUBCLASS is a flag bit mixed into the kind. It is removed so that the equality
    // tests below see the plain kind.
    kind = static_cast<vt_print_kind_t>(kind & ~PRINT_EXC_SUBCLASS);
    if (kind == PRINT_JSON) {
        vt_str_print_json(print, data, len);
    } else if (kind == PRINT_REPR) {
        vt_str_print_repr_utf8(print, data, len);
    } else {
        // Every remaining kind writes the bytes in one call with their length, so an inner NUL is
        // printed too.
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    }
}

static void bytes_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    size_t len;
    const byte *data = vt_obj_str_data_len(self_in, &len);
    kind = static_cast<vt_print_kind_t>(kind & ~PRINT_EXC_SUBCLASS);
    // Unlike for str, only PRINT_RAW writes the plain bytes. PRINT_STR falls through to the b'...'
    // form, so str(b) without an encoding gives the quoted text, not a decoded one.
    if (kind == PRINT_RAW) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    } else if (kind == PRINT_JSON) {
        vt_str_print_json(print, data, len);
    } else {
        vt_print_str(print, "b");
        vt_str_print_quoted(print, data, len, true);
    }
}

// ---- Views of self and arguments (bytearray shares the methods) ----

namespace {
// A borrowed look at a value: it owns nothing, so the value must stay reachable and its buffer
// must not be resized while the view is in use. type is the value's own type and decides the type
// of most results.
struct str_view_t {
    const vt_obj_type_t *type;
    const byte *data;
    size_t len;
    const byte *top() const { return data + len; }
    bool is_str() const { return type == &vt_type_str; }
};
}  // namespace

static bool str_type_is_bytes_like(const vt_obj_type_t *t) { return t == &vt_type_bytes || t == &vt_type_bytearray; }

// Gives str, bytes and anything with a readable buffer the same shape, which lets one method body
// serve bytearray as well. A value with no readable buffer raises.
static str_view_t str_view_of(vt_obj_t o) {
    str_view_t v;
    v.type = vt_obj_get_type(o);
    if (vt_obj_is_str_or_bytes(o)) {
        v.data = vt_obj_str_data_len(o, &v.len);
    } else {
        vt_buffer_info_t info;
        vt_get_buffer_raise(o, &info, VT_BUFFER_READ);
        v.data = static_cast<const byte *>(info.buf);
        v.len = info.len;
    }
    return v;
}

// An argument that must have self's type (bytearray counting as bytes).
static str_view_t str_view_arg(const str_view_t &self, vt_obj_t arg) {
    // Mixing str with bytes raises TypeError, while bytes and bytearray can be mixed freely. The
    // check comes before the view, because a str also offers a readable buffer and would otherwise
    // get through.
    const vt_obj_type_t *t = vt_obj_get_type(arg);
    if (!(t == self.type || (str_type_is_bytes_like(t) && str_type_is_bytes_like(self.type)))) {
        vt_obj_str_bad_implicit_conversion(arg);
    }
    return str_view_of(arg);
}

// Space and the range from tab (9) to carriage return (13), which also takes in newline, vertical
// tab and form feed.
static bool str_is_space_byte(byte c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte range [*start, *end) selected by optional code-point start/end arguments
// (None means the end). False when end lies before start.
static bool str_bounds(const str_view_t &self, size_t n_args, const vt_obj_t *args, size_t first, const byte **start,
                       const byte **end) {
    *start = self.data;
    *end = self.top();
    // first is the position of the start argument in args; end follows it. For find(sub, start,
    // end), args[0] is self and args[1] the text sought, so first is 2. None leaves the default in
    // place.
    if (n_args > first && args[first] != vt_const_none) {
        *start = str_index_to_ptr(self.type, self.data, self.len, args[first], true);
    }
    if (n_args > first + 1 && args[first + 1] != vt_const_none) {
        *end = str_index_to_ptr(self.type, self.data, self.len, args[first + 1], true);
    }
    // Callers must test this before computing end - start, which would be negative for a reversed
    // range and turn into a huge size.
    return *end >= *start;
}

// s must be below top, since the first step is taken without a test. For str the continuation
// bytes are skipped, so s lands on the next character or on top; for bytes and bytearray it moves
// one byte.
static const byte *str_next_char(const str_view_t &self, const byte *s) {
    ++s;
    if (self.is_str()) {
        while (s < self.top() && utf8_is_cont_byte(*s)) {
            ++s;
        }
    }
    return s;
}

// What a method returns when nothing changes: self, except that a bytearray is
// mutable, so its caller gets a new one that does not alias self.
static vt_obj_t str_unchanged(const str_view_t &self, vt_obj_t self_in) {
    // Scripts may change the result of a method without expecting self to change with it, so a
    // bytearray is copied even when its content stays the same.
    if (self.type == &vt_type_bytearray) {
        return vt_obj_new_bytearray(self.len, self.data);
    }
    return self_in;
}

// ---- Search ----

const byte *find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction) {
    // Without this test hlen - nlen would wrap around to a huge value and the loops would read
    // past the haystack.
    if (hlen < nlen) {
        return nullptr;
    }
    // The last offset at which the needle still fits. A direction above 0 returns the first match,
    // any other the last. An empty needle matches at once: at the start going forward, at hlen
    // going backward. Comparing bytes is enough for str too, because one valid UTF-8 text cannot
    // match another starting inside a character.
    size_t last = hlen - nlen;
    if (direction > 0) {
        for (size_t i = 0; i <= last; ++i) {
            if (std::memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    } else {
        // Counts down with an unsigned index: the test happens before the decrement, so the body
        // runs for last down to 0 and the loop ends without a negative value.
        for (size_t i = last + 1; i-- > 0;) {
            if (std::memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}

// ---- Binary operators ----

vt_obj_t vt_obj_str_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    // Formatting comes first because its right side may be of any type, so it must not meet the
    // type checks below.
    if (op == VT_BINARY_OP_MODULO) {
        return vt_str_modulo_format(lhs_in, rhs_in);
    }
    const vt_obj_type_t *lhs_type = vt_obj_get_type(lhs_in);
    size_t lhs_len;
    const byte *lhs_data = vt_obj_str_data_len(lhs_in, &lhs_len);

    // Repetition takes an integer on the right, so it too is settled before the same-type rule. A
    // right side that is not an integer gives VT_OBJ_NULL, which reports the operation as not
    // supported instead of raising here.
    if (op == VT_BINARY_OP_MULTIPLY || op == VT_BINARY_OP_INPLACE_MULTIPLY) {
        vt_int_t n;
        if (!vt_obj_get_int_maybe(rhs_in, &n)) {
            return VT_OBJ_NULL;
        }
        // Zero and negative counts give the empty value, as does an empty left side however large
        // the count is. After this test n can be cast to an unsigned size.
        if (n <= 0 || lhs_len == 0) {
            return str_empty_of_type(lhs_type);
        }
        size_t total = vt_seq_multiply_len(lhs_len, static_cast<size_t>(n));
        vstr_t vstr;
        vstr_init_len(&vstr, total);
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            std::memcpy(vstr.buf + i * lhs_len, lhs_data, lhs_len);
        }
        // Repeating valid UTF-8 gives valid UTF-8, so the constructor without a check is used; it
        // also finds results that are already interned.
        return vt_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }

    // The remaining operators need a right side of the same type.
    const vt_obj_type_t *rhs_type = vt_obj_get_type(rhs_in);
    const byte *rhs_data;
    size_t rhs_len;
    // Bytes accept any right side with a readable buffer, so b"a" + bytearray(b"b") gives b"ab",
    // with the type of the left side. str accepts only str.
    if (rhs_type == lhs_type) {
        rhs_data = vt_obj_str_data_len(rhs_in, &rhs_len);
    } else if (lhs_type == &vt_type_bytes) {
        vt_buffer_info_t info;
        if (!vt_get_buffer(rhs_in, &info, VT_BUFFER_READ)) {
            return VT_OBJ_NULL;
        }
        rhs_data = static_cast<const byte *>(info.buf);
        rhs_len = info.len;
    } else {
        // A containment test with the wrong type raises a TypeError naming the problem; the other
        // operators report "not supported" and leave the outcome to the caller.
        if (op == VT_BINARY_OP_CONTAINS) {
            vt_obj_str_bad_implicit_conversion(rhs_in);
        }
        return VT_OBJ_NULL;
    }

    switch (op) {
        case VT_BINARY_OP_ADD:
        case VT_BINARY_OP_INPLACE_ADD: {
            // With an empty left side the right operand itself is the answer, but only if the
            // types match: b"" + bytearray(b"x") must give bytes, not hand out the mutable
            // bytearray.
            if (lhs_len == 0 && rhs_type == lhs_type) {
                return rhs_in;
            }
            // The left side already has the result's type and cannot change, so it is returned
            // without a copy.
            if (rhs_len == 0) {
                return lhs_in;
            }
            vstr_t vstr;
            vstr_init_len(&vstr, lhs_len + rhs_len);
            std::memcpy(vstr.buf, lhs_data, lhs_len);
            std::memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            // The left side's hash is continued over the right side only.
            const byte *joined = reinterpret_cast<const byte *>(vstr.buf);
            // Building a long text by repeated appending would hash the whole prefix at each step;
            // continuing from the left side's stored hash costs only the length of the new part.
            size_t hash = str_hash_continued(vt_obj_str_get_hash(lhs_in), joined + lhs_len, rhs_len, joined, vstr.len);
            return str_from_vstr_hashed(lhs_type, &vstr, hash);
        }
        case VT_BINARY_OP_CONTAINS:
            // The left side is the container and the right side the text sought, so an empty right
            // side is always found.
            return vt_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case VT_BINARY_OP_LESS:
        case VT_BINARY_OP_LESS_EQUAL:
        case VT_BINARY_OP_MORE:
        case VT_BINARY_OP_MORE_EQUAL:
        case VT_BINARY_OP_EQUAL:
            return vt_obj_new_bool(vt_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return VT_OBJ_NULL;
    }
}

// ---- Buffer protocol ----

static vt_int_t str_get_buffer(vt_obj_t self_in, vt_buffer_info_t *bufinfo, vt_uint_t flags) {
    // A nonzero return refuses the request. Strings can be shared, between interned uses and
    // through str_new_sharing, so a writable view would change values that others hold.
    if (flags & VT_BUFFER_WRITE) {
        return 1;  // immutable
    }
    size_t len;
    const byte *data = vt_obj_str_data_len(self_in, &len);
    bufinfo->buf = const_cast<byte *>(data);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---- Constructors ----

// A record of `type` over another string's data and hash: no copy.
static vt_obj_t str_new_sharing(const vt_obj_type_t *type, vt_obj_t src) {
    // Used to turn bytes into str and back without copying. This works because neither type is
    // changed after creation and both hash the same bytes to the same value. The caller must have
    // checked the UTF-8 when making a str.
    size_t len;
    const byte *data = vt_obj_str_data_len(src, &len);
    size_t hash = vt_obj_str_get_hash(src);
    vt_obj_str_t *o = vt_obj_malloc(vt_obj_str_t, type);
    o->len = len;
    o->data = data;  // the collector never moves blocks; src stays reachable through the caller
    o->hash = hash;
    return VT_OBJ_FROM_PTR(o);
}

// One argument means "print this value", two or three mean "decode this buffer". So str(b"a")
// gives the text b'a' with its prefix and quotes, while str(b"a", "utf-8") gives a.
vt_obj_t vt_obj_str_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    if (n_kw != 0) {
        vt_arg_error_unimpl_kw();
    }
    vt_arg_check_num_sig(n_args, 0, VT_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return VT_OBJ_NEW_QSTR(VT_QSTR_);
    }
    vt_obj_t arg = args[0];
    if (n_args == 1) {
        // A str is immutable, so str(s) can return s itself.
        if (vt_obj_is_str(arg)) {
            return arg;
        }
        vt_print_t print;
        vstr_t vstr;
        vstr_init_print(&vstr, 16, &print);
        // The printer appends to the vstr, whose text then becomes the new object's data; 16 is
        // only the initial capacity.
        vt_obj_print_helper(&print, arg, PRINT_STR);
        return vt_obj_new_str_type_from_vstr(&vt_type_str, &vstr);
    }
    // str(b, encoding[, errors]): the encoding is always UTF-8.
    if (vt_obj_is_exact_type(arg, &vt_type_bytes)) {
        size_t len;
        const byte *data = vt_obj_str_data_len(arg, &len);
        // Sharing the bytes' data is only allowed once it has proved to be valid UTF-8, as the
        // character functions here count on that.
        if (!utf8_check(data, len)) {
            str_raise_unicode_error();
        }
        // Interned text must be represented by its interned word, so the lookup precedes sharing.
        // It reuses the hash stored with the bytes.
        qstr q = str_find_interned(data, len, vt_obj_str_get_hash(arg));
        if (q != 0) {
            return VT_OBJ_NEW_QSTR(q);
        }
        return str_new_sharing(&vt_type_str, arg);
    }
    // Other buffers, such as a bytearray's, may change later, so vt_obj_new_str checks and copies
    // them rather than sharing.
    vt_buffer_info_t info;
    vt_get_buffer_raise(arg, &info, VT_BUFFER_READ);
    return vt_obj_new_str(static_cast<const char *>(info.buf), info.len);
}

static vt_obj_t bytes_from_iterable(vt_obj_t arg) {
    // The length is only a hint for the first allocation. Iterables without one, such as
    // generators, start with 16 bytes, and the vstr grows as needed.
    vt_obj_t len_in = vt_obj_len_maybe(arg);
    size_t alloc = vt_obj_is_small_int(len_in) ? static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(len_in)) : 16;
    vstr_t vstr;
    // An announced length of 0 still asks for one byte.
    vstr_init(&vstr, alloc == 0 ? 1 : alloc);
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iterable = vt_getiter(arg, &iter_buf);
    vt_obj_t item;
    while ((item = vt_iternext(iterable)) != VT_OBJ_NULL) {
        // Each item must convert to an integer from 0 to 255. The check is made before the cast,
        // which would otherwise turn 256 into 0 without notice.
        vt_int_t v = vt_obj_get_int(item);
        if (v < 0 || v > 255) {
            vt_raise_ValueError(VT_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<byte>(v));
    }
    if (vstr.len == 0) {
        vstr_clear(&vstr);
        return vt_const_empty_bytes;
    }
    return vt_obj_new_bytes_from_vstr(&vstr);
}

// The order of the tests decides the meaning of the argument: str first, then integer, then exact
// bytes, then __bytes__, then a readable buffer, and iteration last.
static vt_obj_t bytes_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    if (n_kw != 0) {
        vt_arg_error_unimpl_kw();
    }
    vt_arg_check_num_sig(n_args, 0, VT_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return vt_const_empty_bytes;
    }
    vt_obj_t arg = args[0];
    if (vt_obj_is_str(arg)) {
        // A str needs an explicit encoding argument; its value is not looked at, since UTF-8 is
        // the only encoding and the text already has it. str_convert supplies one so that encode()
        // passes this test.
        if (n_args < 2) {
            vt_raise_TypeError(VT_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        vt_obj_str_data_len(arg, &len);
        if (len == 0) {
            return vt_const_empty_bytes;
        }
        return str_new_sharing(&vt_type_bytes, arg);
    }
    if (n_args > 1) {
        vt_raise_TypeError(VT_ERROR_TEXT("wrong number of arguments"));
    }
    // An integer is a length, not a content: bytes(3) has three bytes. A negative length raises
    // ValueError, and 0 gives the shared empty value.
    if (vt_obj_is_small_int(arg)) {
        vt_int_t n = VT_OBJ_SMALL_INT_VALUE(arg);
        if (n < 0) {
            nlr_raise(vt_obj_new_exception(&vt_type_ValueError));
        }
        return n == 0 ? vt_const_empty_bytes : vt_obj_new_bytes_of_zeros(static_cast<size_t>(n));
    }
    if (vt_obj_is_exact_type(arg, &vt_type_bytes)) {
        return arg;
    }
    // A type's own conversion takes precedence over its raw buffer.
    vt_obj_t dest[2];
    vt_load_method_maybe(arg, VT_QSTR___bytes__, dest);
    if (dest[0] != VT_OBJ_NULL) {
        return vt_call_method_n_kw(0, 0, dest);
    }
    vt_buffer_info_t info;
    // Tried before iteration, because a buffer can be copied in one step. The content is copied
    // since the buffer may be writable.
    if (vt_get_buffer(arg, &info, VT_BUFFER_READ)) {
        if (info.len == 0) {
            return vt_const_empty_bytes;
        }
        return vt_obj_new_bytes(static_cast<const byte *>(info.buf), info.len);
    }
    return bytes_from_iterable(arg);
}

// ---- Methods ----

static vt_obj_t str_finder(size_t n_args, const vt_obj_t *args, int direction, bool is_index) {
    // Carries out find, rfind, index and rindex; direction picks the first or last match and
    // is_index decides whether a miss raises ValueError or returns -1. A reversed range counts as
    // a miss, even for an empty needle.
    str_view_t self = str_view_of(args[0]);
    str_view_t needle = str_view_arg(self, args[1]);
    const byte *start, *end;
    const byte *p = nullptr;
    if (str_bounds(self, n_args, args, 2, &start, &end)) {
        p = find_subbytes(start, end - start, needle.data, needle.len, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            vt_raise_ValueError(VT_ERROR_TEXT("substring not found"));
        }
        return VT_OBJ_NEW_SMALL_INT(-1);
    }
    // The position is counted from the start of self, not of the searched range. For str it is
    // turned from bytes into characters: in "aéb" the b is at byte 3, and the three bytes before
    // it hold two characters, so the result is 2.
    size_t pos = p - self.data;
    if (self.is_str()) {
        pos = str_count_chars(self.data, pos);
    }
    return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(pos));
}

static vt_obj_t str_find(size_t n_args, const vt_obj_t *args) { return str_finder(n_args, args, 1, false); }
static vt_obj_t str_rfind(size_t n_args, const vt_obj_t *args) { return str_finder(n_args, args, -1, false); }
static vt_obj_t str_index(size_t n_args, const vt_obj_t *args) { return str_finder(n_args, args, 1, true); }
static vt_obj_t str_rindex(size_t n_args, const vt_obj_t *args) { return str_finder(n_args, args, -1, true); }
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static vt_obj_t str_count(size_t n_args, const vt_obj_t *args) {
    str_view_t self = str_view_of(args[0]);
    str_view_t needle = str_view_arg(self, args[1]);
    const byte *start, *end;
    if (!str_bounds(self, n_args, args, 2, &start, &end)) {
        return VT_OBJ_NEW_SMALL_INT(0);
    }
    size_t n = 0;
    if (needle.len == 0) {
        // Empty text fits before each character and at the end, so "abc" counts 4 and an empty
        // range counts 1.
        n = (self.is_str() ? str_count_chars(start, end - start) : static_cast<size_t>(end - start)) + 1;
    } else {
        const byte *p = start;
        // Matches do not overlap: in "aaaa" the needle "aa" is found at 0 and 2, which gives 2.
        // The unsigned cast needs p to stay at or below end; it does, as end lies on a character
        // boundary and a step stops there.
        while (static_cast<size_t>(end - p) >= needle.len) {
            if (std::memcmp(p, needle.data, needle.len) == 0) {
                ++n;
                p += needle.len;
            } else {
                p = str_next_char(self, p);
            }
        }
    }
    return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(n));
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// The same compatibility rule as in str_view_arg, given as a test so that join can raise its own
// message.
static bool str_same_kind(const vt_obj_type_t *a, const vt_obj_type_t *b) {
    return a == b || (str_type_is_bytes_like(a) && str_type_is_bytes_like(b));
}

static vt_obj_t str_join(vt_obj_t self_in, vt_obj_t arg) {
    const vt_obj_type_t *self_type = vt_obj_get_type(self_in);
    // The items are walked twice, once to measure and once to copy, so anything that is not a list
    // or tuple, such as a generator, is first collected into a list.
    if (!vt_obj_is_type(arg, &vt_type_list) && !vt_obj_is_type(arg, &vt_type_tuple)) {
        arg = vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_list), arg);
    }
    size_t n;
    vt_obj_t *items;
    vt_obj_get_array(arg, &n, &items);
    str_view_t sep = str_view_of(self_in);
    // The same large part may appear many times: the sum can exceed a word.
    size_t total = 0;
    bool overflow = false;
    for (size_t i = 0; i < n; ++i) {
        // All types are checked in the measuring pass, so the copying pass cannot fail halfway.
        if (!str_same_kind(self_type, vt_obj_get_type(items[i]))) {
            vt_raise_TypeError(VT_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        overflow |= __builtin_add_overflow(total, str_view_of(items[i]).len, &total);
    }
    // There is one separator fewer than items, and n - 1 would wrap around for an empty list. For
    // ", " and three one-letter items the total is 3 + 2 * 2 = 7.
    if (n > 1) {
        size_t seps;
        overflow |= __builtin_mul_overflow(sep.len, n - 1, &seps);
        overflow |= __builtin_add_overflow(total, seps, &total);
    }
    // The flag gathers overflow from every step, since a wrapped sum would lead to a buffer too
    // small for the copies. An impossible size is reported as a failed allocation.
    if (overflow) {
        m_malloc_fail(SIZE_MAX);
    }
    // Covers an empty list as well as parts and separator that are all empty.
    if (total == 0) {
        return str_empty_of_type(self_type);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            std::memcpy(out, sep.data, sep.len);
            out += sep.len;
        }
        str_view_t part = str_view_of(items[i]);
        std::memcpy(out, part.data, part.len);
        out += part.len;
    }
    return vt_obj_new_str_type_from_vstr(self_type, &vstr);
}
VT_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

static vt_obj_t str_split(size_t n_args, const vt_obj_t *args) {
    str_view_t self = str_view_of(args[0]);
    // A negative maxsplit means no limit: it is never counted down and so never reaches 0.
    vt_int_t maxsplit = -1;
    if (n_args > 2) {
        maxsplit = vt_obj_get_int(args[2]);
    }
    vt_obj_t res = vt_obj_new_list(0, nullptr);
    const byte *s = self.data, *top = self.top();
    // Without a separator, runs of white space act as one cut and produce no empty parts, so text
    // made only of white space gives an empty list.
    if (n_args < 2 || args[1] == vt_const_none) {
        while (s < top && str_is_space_byte(*s)) {
            ++s;
        }
        while (s < top) {
            // Once the limit is used up the rest is taken whole, with its trailing white space: "
            // a  b " split with a limit of 1 gives "a" and "b ".
            if (maxsplit == 0) {
                vt_obj_list_append(res, str_new_part(self.type, s, top - s));
                break;
            }
            const byte *e = s;
            while (e < top && !str_is_space_byte(*e)) {
                ++e;
            }
            vt_obj_list_append(res, str_new_part(self.type, s, e - s));
            if (maxsplit > 0) {
                --maxsplit;
            }
            s = e;
            while (s < top && str_is_space_byte(*s)) {
                ++s;
            }
        }
        return res;
    }
    str_view_t sep = str_view_arg(self, args[1]);
    // An empty separator would match at s without moving it forward, so the loop below would not
    // end.
    if (sep.len == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("empty separator"));
    }
    while (maxsplit != 0) {
        const byte *p = find_subbytes(s, top - s, sep.data, sep.len, 1);
        if (p == nullptr) {
            break;
        }
        // With an explicit separator, neighbouring separators produce empty parts: "a,,b" gives
        // "a", "" and "b".
        vt_obj_list_append(res, str_new_part(self.type, s, p - s));
        s = p + sep.len;
        if (maxsplit > 0) {
            --maxsplit;
        }
    }
    // The rest is appended even when it is empty, so splitting empty text by a separator gives a
    // list with one empty part.
    vt_obj_list_append(res, str_new_part(self.type, s, top - s));
    return res;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);

static vt_obj_t str_rsplit(size_t n_args, const vt_obj_t *args) {
    // Without a limit, cutting from the right gives the same list as cutting from the left for
    // white space, so the simpler function does the work. A negative limit is treated likewise.
    if (n_args < 3) {
        return str_split(n_args, args);
    }
    vt_int_t maxsplit = vt_obj_get_int(args[2]);
    if (maxsplit < 0) {
        return str_split(n_args, args);
    }
    if (args[1] == vt_const_none) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("rsplit(None,n)"));
    }
    str_view_t self = str_view_of(args[0]);
    str_view_t sep = str_view_arg(self, args[1]);
    if (sep.len == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("empty separator"));
    }
    // There can be no more cuts than separators fit in the text, so a huge
    // maxsplit does not turn into a huge list.
    size_t cuts = static_cast<size_t>(maxsplit);
    if (cuts > self.len / sep.len) {
        cuts = self.len / sep.len;
    }
    // The list is created at its largest possible size and filled from the last slot down, because
    // the parts are found from right to left. idx is the slot to fill next.
    vt_obj_t res = vt_obj_new_list(cuts + 1, nullptr);
    vt_obj_list_t *list = VT_OBJ_TO_PTR<vt_obj_list_t>(res);
    size_t idx = cuts;
    const byte *last = self.top();
    while (idx > 0) {
        // Searches only the text before the last cut. "a,b,c" with a limit of 1 cuts at byte 3,
        // puts "c" in slot 1 and leaves "a,b" for slot 0.
        const byte *p = find_subbytes(self.data, last - self.data, sep.data, sep.len, -1);
        if (p == nullptr) {
            break;
        }
        list->items[idx] = str_new_part(self.type, p + sep.len, last - (p + sep.len));
        last = p;
        --idx;
    }
    list->items[idx] = str_new_part(self.type, self.data, last - self.data);
    // Fewer cuts than slots leave the front unused. "a,b" with a limit of 9 is capped at 3 cuts
    // and gets 4 slots; the parts land in slots 2 and 3, move to 0 and 1, and the length becomes 4
    // - 2 = 2.
    if (idx > 0) {
        std::memmove(list->items, list->items + idx, (list->len - idx) * sizeof(vt_obj_t));
        vt_obj_list_set_len(res, list->len - idx);
    }
    return res;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

static vt_obj_t str_splitlines(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    static const vt_arg_t allowed_args[] = {
        {VT_QSTR_keepends, VT_ARG_BOOL, {.u_bool = false}},
    };
    vt_arg_val_t vals[1];
    // Self is left out of the parsing, so keepends can be given by position or by name.
    vt_arg_parse_all(n_args - 1, args + 1, kw_args, VT_ARRAY_SIZE(allowed_args), allowed_args, vals);
    bool keepends = vals[0].u_bool;
    str_view_t self = str_view_of(args[0]);
    vt_obj_t res = vt_obj_new_list(0, nullptr);
    const byte *s = self.data, *top = self.top();
    // The loop ends with the text, so a final line break does not add an empty last line, and
    // empty text gives an empty list.
    while (s < top) {
        const byte *e = s;
        while (e < top && *e != '\n' && *e != '\r') {
            ++e;
        }
        size_t term = 0;
        if (e < top) {
            // A return followed by a newline is one line break of two bytes; the bound is tested
            // before e[1] is read. In "a\r\nb" the break starts at 1 and the next line at 3.
            term = (*e == '\r' && e + 1 < top && e[1] == '\n') ? 2 : 1;
        }
        vt_obj_list_append(res, str_new_part(self.type, s, (e - s) + (keepends ? term : 0)));
        s = e + term;
    }
    return res;
}
VT_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

static vt_obj_t str_starts_or_ends(size_t n_args, const vt_obj_t *args, bool at_end) {
    str_view_t self = str_view_of(args[0]);
    const byte *start, *end;
    if (!str_bounds(self, n_args, args, 2, &start, &end)) {
        end = start;  // an empty range still tests its candidates
    }
    size_t range = end - start;
    size_t n_cand = 1;
    const vt_obj_t *cands = &args[1];
    // A tuple gives several candidates, and one match is enough. A single value is treated as an
    // array of one, so both cases share the loop.
    if (vt_obj_is_type(args[1], &vt_type_tuple)) {
        vt_obj_t *items;
        vt_obj_tuple_get(args[1], &n_cand, &items);
        cands = items;
    }
    for (size_t i = 0; i < n_cand; ++i) {
        str_view_t c = str_view_arg(self, cands[i]);
        // Candidates longer than the range are skipped before end - c.len is formed, which could
        // otherwise point before start.
        if (c.len > range) {
            continue;
        }
        const byte *at = at_end ? end - c.len : start;
        if (std::memcmp(at, c.data, c.len) == 0) {
            return vt_const_true;
        }
    }
    return vt_const_false;
}

static vt_obj_t str_startswith(size_t n_args, const vt_obj_t *args) { return str_starts_or_ends(n_args, args, false); }
static vt_obj_t str_endswith(size_t n_args, const vt_obj_t *args) { return str_starts_or_ends(n_args, args, true); }
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// The values are bits, so STRIP_BOTH (3) satisfies both tests in str_uni_strip.
enum str_strip_kind_t { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// Whether the character at s (of n bytes) belongs to the set. For str the set is
// one of characters, so a multi-byte character is removed whole or not at all.
static bool str_strip_in_set(const byte *s, size_t n, const str_view_t *set) {
    // A null set means white space, which consists of single bytes here. An empty set is
    // different: nothing is found in it, so nothing is removed.
    if (set == nullptr) {
        return n == 1 && str_is_space_byte(*s);
    }
    return find_subbytes(set->data, set->len, s, n, 1) != nullptr;
}

static vt_obj_t str_uni_strip(str_strip_kind_t kind, size_t n_args, const vt_obj_t *args) {
    str_view_t self = str_view_of(args[0]);
    str_view_t chars;
    const str_view_t *set = nullptr;
    if (n_args > 1 && args[1] != vt_const_none) {
        chars = str_view_arg(self, args[1]);
        set = &chars;
    }
    // l and r close in on the part to keep, one whole character at a time. Stripping "x" from
    // "xxabx" moves l to 2 and r to 4, which leaves "ab".
    const byte *l = self.data, *r = self.top();
    if (kind & STRIP_LEFT) {
        while (l < r) {
            const byte *next = str_next_char(self, l);
            if (!str_strip_in_set(l, next - l, set)) {
                break;
            }
            l = next;
        }
    }
    if (kind & STRIP_RIGHT) {
        // The right side stops at l, so text made up entirely of strippable characters ends with l
        // == r instead of crossing over.
        while (r > l) {
            const byte *prev = r - 1;
            if (self.is_str()) {
                // Walks back over continuation bytes to the first byte of the character, so that
                // it is tested and removed as a whole.
                while (prev > l && utf8_is_cont_byte(*prev)) {
                    --prev;
                }
            }
            if (!str_strip_in_set(prev, r - prev, set)) {
                break;
            }
            r = prev;
        }
    }
    // Tested before l == r, so that empty text comes back as self too, or as a copy for a
    // bytearray.
    if (l == self.data && r == self.top()) {
        return str_unchanged(self, args[0]);
    }
    if (l == r) {
        return str_empty_of_type(self.type);
    }
    return str_new_part(self.type, l, r - l);
}

static vt_obj_t str_strip(size_t n_args, const vt_obj_t *args) { return str_uni_strip(STRIP_BOTH, n_args, args); }
static vt_obj_t str_lstrip(size_t n_args, const vt_obj_t *args) { return str_uni_strip(STRIP_LEFT, n_args, args); }
static vt_obj_t str_rstrip(size_t n_args, const vt_obj_t *args) { return str_uni_strip(STRIP_RIGHT, n_args, args); }
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

VT_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, vt_obj_str_format);

static vt_obj_t str_replace(size_t n_args, const vt_obj_t *args) {
    // No limit unless a positive count is given: a negative count leaves SIZE_MAX in place and
    // replaces everything, and 0 changes nothing.
    size_t max_rep = SIZE_MAX;
    str_view_t self = str_view_of(args[0]);
    if (n_args == 4) {
        vt_int_t c = vt_obj_get_int(args[3]);
        if (c == 0) {
            return str_unchanged(self, args[0]);
        }
        if (c > 0) {
            max_rep = static_cast<size_t>(c);
        }
    }
    str_view_t old = str_view_arg(self, args[1]);
    str_view_t rep = str_view_arg(self, args[2]);
    // Text shorter than the one sought cannot contain it.
    if (self.len < old.len) {
        return str_unchanged(self, args[0]);
    }
    // Two passes: measure, then copy into a buffer of exactly that size.
    byte *out = nullptr;
    vstr_t vstr;
    size_t out_len = 0;
    // Both passes run the same code with counters starting from zero, so they make the same
    // choices and the second writes exactly the number of bytes the first one measured.
    for (int pass = 0; pass < 2; ++pass) {
        size_t n_rep = 0;
        size_t pos = 0;
        // While out is null, in the first pass, emit only adds up lengths; afterwards it also
        // writes at pos.
        auto emit = [&](const byte *d, size_t n) {
            if (out != nullptr) {
                std::memcpy(out + pos, d, n);
            }
            if (__builtin_add_overflow(pos, n, &pos)) {
                m_malloc_fail(SIZE_MAX);  // the result cannot exist in memory
            }
        };
        const byte *p = self.data, *top = self.top();
        if (old.len == 0) {
            // New text before the first character and after every one.
            for (;;) {
                // "ab" with "" replaced by "-" becomes "-a-b-". With a limit of 2 the last
                // insertion is left out and the result is "-a-b".
                if (n_rep < max_rep) {
                    emit(rep.data, rep.len);
                    ++n_rep;
                }
                if (p == top) {
                    break;
                }
                const byte *next = str_next_char(self, p);
                emit(p, next - p);
                p = next;
            }
        } else {
            // Matches are taken from left to right and do not overlap. Once the limit is reached
            // the remaining bytes are passed on one by one.
            while (static_cast<size_t>(top - p) >= old.len) {
                if (n_rep < max_rep && std::memcmp(p, old.data, old.len) == 0) {
                    emit(rep.data, rep.len);
                    p += old.len;
                    ++n_rep;
                } else {
                    emit(p, 1);
                    ++p;
                }
            }
            // The tail is shorter than the text sought, so it cannot hold a match and is copied in
            // one piece.
            emit(p, top - p);
        }
        // Known at the end of the first pass, so no buffer has been allocated when nothing
        // matches.
        if (n_rep == 0) {
            return str_unchanged(self, args[0]);
        }
        if (pass == 0) {
            out_len = pos;
            // Deleting every byte, as in replacing "a" by "" in "aa", leaves nothing to allocate
            // or copy.
            if (out_len == 0) {
                return str_empty_of_type(self.type);
            }
            vstr_init_len(&vstr, out_len);
            out = reinterpret_cast<byte *>(vstr.buf);
        }
    }
    return vt_obj_new_str_type_from_vstr(self.type, &vstr);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static vt_obj_t str_xpartition(vt_obj_t self_in, vt_obj_t arg, int direction) {
    str_view_t self = str_view_of(self_in);
    str_view_t sep = str_view_arg(self, arg);
    // An empty separator would match immediately without dividing anything, so it is refused as in
    // split.
    if (sep.len == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("empty separator"));
    }
    // The separator found is the argument itself, except that a bytearray gets new,
    // distinct bytearrays for every part.
    vt_obj_t items[3];
    const byte *p = find_subbytes(self.data, self.len, sep.data, sep.len, direction);
    if (p != nullptr) {
        items[0] = str_new_part(self.type, self.data, p - self.data);
        items[1] = self.type != &vt_type_bytearray ? arg : str_new_part(self.type, sep.data, sep.len);
        items[2] = str_new_part(self.type, p + sep.len, self.top() - (p + sep.len));
    } else {
        // Without a match, partition returns self first and two empty values after it; rpartition
        // puts self last. Each slot is built by its own call, so a bytearray's two empty parts are
        // separate objects.
        size_t whole = direction < 0 ? 2 : 0;
        for (size_t i = 0; i < 3; ++i) {
            items[i] = i == whole ? str_unchanged(self, self_in) : str_empty_of_type(self.type);
        }
    }
    return vt_obj_new_tuple(3, items);
}

static vt_obj_t str_partition(vt_obj_t self_in, vt_obj_t arg) { return str_xpartition(self_in, arg, 1); }
static vt_obj_t str_rpartition(vt_obj_t self_in, vt_obj_t arg) { return str_xpartition(self_in, arg, -1); }
VT_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
VT_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

static vt_obj_t str_center(vt_obj_t self_in, vt_obj_t width_in) {
    str_view_t self = str_view_of(self_in);
    vt_int_t width = vt_obj_get_int(width_in);
    // A width that is not larger than the text, including a negative one, returns it unchanged, so
    // the subtraction below cannot go below zero.
    if (width <= static_cast<vt_int_t>(self.len)) {
        return str_unchanged(self, self_in);
    }
    // Rounding down puts an odd space on the right: "ab" in width 5 has 3 spaces to share, 1 on
    // the left and 2 on the right.
    size_t left = (static_cast<size_t>(width) - self.len) / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(width));
    // The whole field is filled with spaces first and the text is copied over them, so neither
    // side needs its own fill.
    std::memset(vstr.buf, ' ', vstr.len);
    std::memcpy(vstr.buf + left, self.data, self.len);
    return vt_obj_new_str_type_from_vstr(self.type, &vstr);
}
VT_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

static vt_obj_t str_caseconv(vt_obj_t self_in, bool upper) {
    str_view_t self = str_view_of(self_in);
    if (self.len == 0) {
        return str_unchanged(self, self_in);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, self.len);
    // Only ASCII letters change, by the fixed distance of 0x20 between the cases. Bytes from 0x80
    // up are copied as they are, so UTF-8 stays valid and the length stays the same.
    for (size_t i = 0; i < self.len; ++i) {
        byte c = self.data[i];
        if (upper && c >= 'a' && c <= 'z') {
            c -= 0x20;
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c += 0x20;
        }
        vstr.buf[i] = static_cast<char>(c);
    }
    return vt_obj_new_str_type_from_vstr(self.type, &vstr);
}

static vt_obj_t str_lower(vt_obj_t self_in) { return str_caseconv(self_in, false); }
static vt_obj_t str_upper(vt_obj_t self_in) { return str_caseconv(self_in, true); }
VT_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
VT_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// Applies pred to single bytes, not to decoded characters, and stops at the first that fails.
// Empty text gives False rather than being true of nothing.
static vt_obj_t str_every_byte(vt_obj_t self_in, bool (*pred)(unichar)) {
    str_view_t self = str_view_of(self_in);
    if (self.len == 0) {
        return vt_const_false;
    }
    for (size_t i = 0; i < self.len; ++i) {
        if (!pred(self.data[i])) {
            return vt_const_false;
        }
    }
    return vt_const_true;
}

// The letters must all have the case, and there must be at least one letter.
static vt_obj_t str_letters_have_case(vt_obj_t self_in, bool upper) {
    str_view_t self = str_view_of(self_in);
    bool any_letter = false;
    for (size_t i = 0; i < self.len; ++i) {
        byte c = self.data[i];
        // Characters other than letters are ignored, so "A1" counts as upper case, while "1" alone
        // has no letter and gives False.
        if (unichar_isalpha(c)) {
            if ((upper ? unichar_isupper(c) : unichar_islower(c)) == false) {
                return vt_const_false;
            }
            any_letter = true;
        }
    }
    return vt_obj_new_bool(any_letter);
}

static vt_obj_t str_isspace(vt_obj_t self_in) { return str_every_byte(self_in, unichar_isspace); }
static vt_obj_t str_isalpha(vt_obj_t self_in) { return str_every_byte(self_in, unichar_isalpha); }
static vt_obj_t str_isdigit(vt_obj_t self_in) { return str_every_byte(self_in, unichar_isdigit); }
static vt_obj_t str_isupper(vt_obj_t self_in) { return str_letters_have_case(self_in, true); }
static vt_obj_t str_islower(vt_obj_t self_in) { return str_letters_have_case(self_in, false); }
VT_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
VT_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
VT_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
VT_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
VT_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// encode and decode are the other type's constructor applied to self; the
// encoding defaults to UTF-8 (the only one there is).
static vt_obj_t str_convert(const vt_obj_type_t *to, size_t n_args, const vt_obj_t *args) {
    // The default encoding fills slot 1, and arguments given by the script replace it. The array
    // holds self and at most two more, matching the limit of 3 in the method objects below.
    vt_obj_t new_args[3] = {args[0], VT_OBJ_NEW_QSTR(VT_QSTR_utf_dash_8), VT_OBJ_NULL};
    for (size_t i = 1; i < n_args; ++i) {
        new_args[i] = args[i];
    }
    // At least two arguments are always passed on. With only one, the str constructor would print
    // the bytes instead of decoding them, and the bytes constructor would reject a str for lack of
    // an encoding.
    size_t n = n_args < 2 ? 2 : n_args;
    if (to == &vt_type_str) {
        return vt_obj_str_make_new(to, n, 0, new_args);
    }
    return bytes_make_new(to, n, 0, new_args);
}

static vt_obj_t str_encode(size_t n_args, const vt_obj_t *args) { return str_convert(&vt_type_bytes, n_args, args); }
static vt_obj_t bytes_decode(size_t n_args, const vt_obj_t *args) { return str_convert(&vt_type_str, n_args, args); }
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

static vt_obj_t bytes_hex(size_t n_args, const vt_obj_t *args) {
    str_view_t self = str_view_of(args[0]);
    // Returned early because the length formula below counts one separator fewer than bytes, which
    // only works for at least one byte.
    if (self.len == 0) {
        return VT_OBJ_NEW_QSTR(VT_QSTR_);
    }
    const byte *sep = nullptr;
    size_t sep_n = 0;
    if (n_args > 1) {
        size_t sep_len;
        sep = reinterpret_cast<const byte *>(vt_obj_str_get_data(args[1], &sep_len));
        // Only the first character of the separator is used; an empty one behaves as if none was
        // given.
        if (sep_len > 0) {
            // The first character of a str separator may take several bytes.
            sep_n = 1;
            while (vt_obj_is_str(args[1]) && sep_n < sep_len && utf8_is_cont_byte(sep[sep_n])) {
                ++sep_n;
            }
        }
    }
    // Two digits and one separator per byte, less the separator that does not follow the last
    // byte. Three bytes with a one-byte separator take 3 * 3 - 1 = 8 characters, as in 01:02:03.
    size_t out_len = vt_seq_multiply_len(self.len, 2 + sep_n) - sep_n;
    vstr_t vstr;
    vstr_init_len(&vstr, out_len);
    static const char digits[] = "0123456789abcdef";
    char *out = vstr.buf;
    for (size_t i = 0; i < self.len; ++i) {
        if (i > 0 && sep_n > 0) {  // sep is null without a separator
            std::memcpy(out, sep, sep_n);
            out += sep_n;
        }
        *out++ = digits[self.data[i] >> 4];
        *out++ = digits[self.data[i] & 0xf];
    }
    // Checked: a bytes separator need not be UTF-8.
    return vt_obj_new_str_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_obj, 1, 2, bytes_hex);

static vt_obj_t bytes_fromhex(vt_obj_t type_in, vt_obj_t string) {
    size_t len;
    const byte *s = reinterpret_cast<const byte *>(vt_obj_str_get_data(string, &len));
    const byte *top = s + len;
    vstr_t vstr;
    // Two digits make one byte, so len / 2 is the most the text can yield; white space only lowers
    // it.
    vstr_init(&vstr, len / 2 + 1);
    while (s < top) {
        // White space is allowed between pairs but not inside one: "01 02" is accepted, "0 1" is
        // not.
        if (unichar_isspace(*s)) {
            ++s;
            continue;
        }
        // The bound is tested first, so a single digit left at the end raises ValueError and s[1]
        // is not read past the text.
        if (s + 1 >= top || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            vt_raise_ValueError(VT_ERROR_TEXT("non-hex digit"));
        }
        // The first digit gives the upper four bits: "1f" becomes 1 * 16 + 15 = 31.
        vstr_add_byte(&vstr, static_cast<byte>(unichar_xdigit_value(s[0]) << 4 | unichar_xdigit_value(s[1])));
        s += 2;
    }
    const vt_obj_type_t *type = VT_OBJ_TO_PTR<vt_obj_type_t>(type_in);
    // As a class method this receives the class it was called on. Only bytearray itself yields a
    // bytearray; any other class yields bytes.
    if (type != &vt_type_bytearray) {
        type = &vt_type_bytes;
    }
    // Empty bytes use the shared value, while an empty bytearray goes on to become a new object
    // that its owner can change.
    if (vstr.len == 0 && type == &vt_type_bytes) {
        vstr_clear(&vstr);
        return vt_const_empty_bytes;
    }
    return vt_obj_new_str_type_from_vstr(type, &vstr);
}
static VT_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
VT_DEFINE_CONST_CLASSMETHOD_OBJ(bytes_fromhex_obj, &bytes_fromhex_fun_obj);

// ---- Type records ----

static const vt_rom_map_elem_t str_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_encode), VT_ROM_PTR(&str_encode_obj)},
    {VT_ROM_QSTR(VT_QSTR_format), VT_ROM_PTR(&str_format_obj)},
    VT_STR_SHARED_METHODS
};
// Holds encode but not decode; bytes has it the other way round, so each type converts only
// towards the other.
static VT_DEFINE_CONST_DICT(str_locals_dict, str_locals_table);

// fromhex is stored as a class method object, so the lookup passes the class rather than an
// instance.
static const vt_rom_map_elem_t bytes_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_decode), VT_ROM_PTR(&bytes_decode_obj)},
    {VT_ROM_QSTR(VT_QSTR_format), VT_ROM_PTR(&str_format_obj)},
    {VT_ROM_QSTR(VT_QSTR_fromhex), VT_ROM_PTR(&bytes_fromhex_obj)},
    {VT_ROM_QSTR(VT_QSTR_hex), VT_ROM_PTR(&bytes_hex_obj)},
    VT_STR_SHARED_METHODS
};
static VT_DEFINE_CONST_DICT(bytes_locals_dict, bytes_locals_table);

// The binary_op entry does double duty here and in the bytes record: it carries out the operators
// and is the mark by which vt_obj_str_is_record knows the vt_obj_str_t layout.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_str, VT_QSTR_str, VT_TYPE_FLAG_JSON,
    make_new, vt_obj_str_make_new,
    print, str_print,
    unary_op, vt_obj_str_unary_op,
    binary_op, vt_obj_str_binary_op,
    subscr, vt_obj_str_subscr,
    iter, vt_obj_str_getiter,
    buffer, str_get_buffer,
    locals_dict, VT_DICT_PTR(&str_locals_dict));

// Shares operators, subscripts and buffer access with str, but has its own constructor, printer
// and iterator.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_bytes, VT_QSTR_bytes, VT_TYPE_FLAG_NONE,
    make_new, bytes_make_new,
    print, bytes_print,
    binary_op, vt_obj_str_binary_op,
    subscr, vt_obj_str_subscr,
    iter, vt_obj_bytes_getiter,
    buffer, str_get_buffer,
    locals_dict, VT_DICT_PTR(&bytes_locals_dict));

// The hash of the empty text, as qstr_compute_hash gives it.
constexpr size_t str_empty_hash = 5381;
// The single byte is the NUL that follows every string's data; the length stored for the value is
// 0.
static const byte str_empty_data[1] = {0};
// The empty bytes as a constant record. It cannot be filled in later, so its hash is set here and
// must equal what qstr_compute_hash returns, or comparison with an equal value would fail on the
// hashes alone.
const vt_obj_str_t vt_const_empty_bytes_obj = {{&vt_type_bytes}, str_empty_hash, 0, str_empty_data};
