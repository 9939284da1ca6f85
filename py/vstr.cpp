// Growable byte buffers. Heap buffers hold bytes only, so they are not scanned.
#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/vtprint.h"

namespace {

// Growth policy: half as much again as the buffer holds (so that building text piece by
// piece costs linear time), or when that much cannot be had, room for the request plus
// some slack, on an 8-byte boundary.
constexpr size_t VSTR_SLACK = 24;

// A fixed buffer belongs to whoever passed it in and cannot be moved or enlarged, so every attempt
// to grow one ends here and does not return.
VT_NORETURN void vstr_fixed_overflow() { nlr_raise(vt_obj_new_exception(&vt_type_RuntimeError)); }

// Adapter that lets the print engine append to a vstr. Its address also serves as the mark by
// which vstr_of_print recognises such a print destination.
void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// Open a gap of n bytes at byte_pos (clamped to the end); returns the gap.
char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t n) {
    size_t len = vstr->len;
    if (byte_pos > len) {
        byte_pos = len;
    }
    // This may move the buffer, so the addresses below are computed from vstr->buf only
    // afterwards. It works on an offset, which stays valid across the move.
    vstr_ensure_extra(vstr, n);
    // The source and destination overlap whenever the tail is longer than the gap, hence memmove.
    std::memmove(vstr->buf + byte_pos + n, vstr->buf + byte_pos, len - byte_pos);
    vstr->len += n;
    return vstr->buf + byte_pos;
}

}  // namespace

// Writes one to four bytes without a terminator and returns how many, so buf needs room for four.
// For example 0x20ac falls in the three-byte range and gives e2 82 ac. Surrogates are not
// rejected.
size_t utf8_encode(unichar c, byte *buf) {
    if (c < 0x80) {
        buf[0] = static_cast<byte>(c);
        return 1;
    }
    if (c < 0x800) {
        buf[0] = static_cast<byte>(0xc0 | (c >> 6));
        buf[1] = static_cast<byte>(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        buf[0] = static_cast<byte>(0xe0 | (c >> 12));
        buf[1] = static_cast<byte>(0x80 | ((c >> 6) & 0x3f));
        buf[2] = static_cast<byte>(0x80 | (c & 0x3f));
        return 3;
    }
    // The mask keeps three bits, so bits of c above the 21st are dropped and do not spill into the
    // lead byte's marker.
    buf[0] = static_cast<byte>(0xf0 | ((c >> 18) & 0x07));
    buf[1] = static_cast<byte>(0x80 | ((c >> 12) & 0x3f));
    buf[2] = static_cast<byte>(0x80 | ((c >> 6) & 0x3f));
    buf[3] = static_cast<byte>(0x80 | (c & 0x3f));
    return 4;
}

// A request for zero bytes still allocates one, so buf points at real storage from the start. The
// bytes are left unset; len says how many are meaningful.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc));
    vstr->fixed_buf = false;
    vstr->tight = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    if (len == SIZE_MAX) {
        // len + 1 would wrap to 0.
        m_malloc_fail(len);
    }
    // The extra byte leaves room for a terminator, so vstr_null_terminated_str need not reallocate
    // once the len bytes are filled in. The caller must write those bytes, as they already count
    // as content.
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
    vstr->tight = false;
}

// Returns null for any other destination. Callers use the result to write straight into the buffer
// and skip the callback.
vstr_t *vstr_of_print(const vt_print_t *print) {
    return print->print_strn == vstr_print_strn ? static_cast<vstr_t *>(print->data) : nullptr;
}

void vstr_add_fill(vstr_t *vstr, const char *unit, size_t unit_len, size_t n) {
    size_t total;
    // Checked before any growth, since a wrapped product would reserve too little for the copies
    // that follow.
    if (__builtin_mul_overflow(unit_len, n, &total)) {
        m_malloc_fail(SIZE_MAX);
    }
    char *p = vstr_add_len(vstr, total);
    if (unit_len == 1) {
        std::memset(p, unit[0], total);
        return;
    }
    // Copy the unit, then double what is written.
    size_t done = total < unit_len ? total : unit_len;
    std::memcpy(p, unit, done);
    // The written part is always a whole number of units, so copying from the start keeps the
    // pattern in phase. With a 3-byte unit and n = 5, done goes 3, 6, 12, 15; the last step copies
    // only the 3 bytes left.
    while (done < total) {
        size_t k = done < total - done ? done : total - done;
        std::memcpy(p + done, p, k);
        done += k;
    }
}

void vstr_init_print(vstr_t *vstr, size_t alloc, vt_print_t *print) {
    vstr_init(vstr, alloc);
    vstr_attach_print(vstr, print);
}

void vstr_attach_print(vstr_t *vstr, vt_print_t *print) {
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// Releases the buffer but not the vstr itself, and leaves len and alloc as they were, so the vstr
// must be initialised again before it is used.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new(vstr_t, 1);
    vstr_init(vstr, alloc);
    return vstr;
}

// Only for a vstr whose structure came from the heap, as with vstr_new, because the structure is
// freed too. Null is accepted and ignored.
void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// Grows the allocation by exactly size bytes, with no slack, and returns the start of the new
// room. len is unchanged, so this is the end of the old allocation and not necessarily the end of
// the content.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    if (vstr->alloc + size < vstr->alloc) {
        m_malloc_fail(size);
    }
    char *new_buf = static_cast<char *>(m_realloc(vstr->buf, vstr->alloc + size));
    char *p = new_buf + vstr->alloc;
    vstr->alloc += size;
    vstr->buf = new_buf;
    return p;
}

// Makes room for size more bytes without changing len. Pointers into the buffer taken earlier must
// not be used afterwards, as it may have moved. The second half of the test catches a sum that
// wraps round.
void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    if (vstr->len + size > vstr->alloc || vstr->len + size < vstr->len) {
        if (vstr->fixed_buf) {
            vstr_fixed_overflow();
        }
        size_t need = vstr->len + size;
        if (need < vstr->len || need > SIZE_MAX - VSTR_SLACK) {
            m_malloc_fail(size);
        }
        // Dropping to a multiple of 8 loses at most 7 bytes and the slack adds 24, so the result
        // exceeds need by at least 17. With alloc = 100 and need = 101 this is 96 + 24 = 120,
        // while roomy is 150 and is tried first. With alloc = 32 and need = 33 it is 56 against
        // 48, so roomy is not tried.
        size_t new_alloc = (need & ~static_cast<size_t>(7)) + VSTR_SLACK;
        size_t roomy = vstr->alloc + vstr->alloc / 2;
        char *buf = nullptr;
        if (roomy > new_alloc && !vstr->tight) {
            // Without a collection, and not again once it failed: near a full heap the
            // attempt would cost a search of the heap at every append.
            buf = static_cast<char *>(gc_realloc_without_collect(vstr->buf, roomy));
            if (buf != nullptr) {
                new_alloc = roomy;
            } else {
                vstr->tight = true;
            }
        }
        if (buf == nullptr) {
            buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
        }
        vstr->buf = buf;
        vstr->alloc = new_alloc;
    }
}

void vstr_hint_size(vstr_t *vstr, size_t size) { vstr_ensure_extra(vstr, size); }

// Claims len bytes at the end and returns them unset for the caller to fill. The pointer holds
// only until the next call that may grow the buffer.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

// The terminator lies beyond len and is not counted, so a later append overwrites it. A full fixed
// buffer has no room for it and raises.
char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    char *p = vstr_add_len(vstr, 1);
    *p = static_cast<char>(b);
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    // Encoded aside first, because the number of bytes to claim is known only afterwards.
    byte utf8[4];
    size_t n = utf8_encode(c, utf8);
    char *p = vstr_add_len(vstr, n);
    std::memcpy(p, utf8, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) { vstr_add_strn(vstr, str, std::strlen(str)); }

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    vstr_ensure_extra(vstr, len);
    std::memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    char *s = vstr_ins_blank_bytes(vstr, byte_pos, 1);
    *s = static_cast<char>(b);
}

// char_pos is a byte position at which the character's encoding is inserted.
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    byte utf8[4];
    size_t n = utf8_encode(chr, utf8);
    char *s = vstr_ins_blank_bytes(vstr, char_pos, n);
    std::memcpy(s, utf8, n);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) { vstr_cut_out_bytes(vstr, 0, bytes_to_cut); }

// Cutting more than there is empties the buffer. The allocation is kept for reuse.
void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the remaining length avoids adding byte_pos and bytes_to_cut, a sum that
    // could wrap for a huge cut. Reaching the end needs no move, just a shorter len.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
    } else {
        std::memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    }
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    vt_print_t print{vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    vt_vprintf(&print, fmt, ap);
    va_end(ap);
}
