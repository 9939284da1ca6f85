// Expansion of compressed message texts into the caller's stack buffer.
#include "supervisor/shared/translate/compressed_string.h"

#include "py/misc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vtprint.h"

#include "genhdr/compressed_data.generated.h"

namespace {

constexpr unsigned SYM_QSTR_ESCAPE = 1;
constexpr unsigned SYM_WORD_FIRST = 128;
constexpr unsigned SYM_WORD_LAST = 226;
constexpr unsigned QSTR_ESCAPE_BITS = 11;

struct bit_reader_t {
    const uint8_t *data;
    uint32_t pos;  // in bits, most significant bit of each byte first

    unsigned next() {
        unsigned bit = (data[pos >> 3] >> (7 - (pos & 7))) & 1;
        ++pos;
        return bit;
    }
};

VT_NORETURN void corrupt_text() { nlr_raise(vt_obj_new_exception(&vt_type_RuntimeError)); }

// Canonical Huffman decoding: codes of each length are consecutive numbers.
unsigned decode_symbol(bit_reader_t &r) {
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned n = 1; n <= VT_MSG_LENGTHS_LEN; ++n) {
        code = 2 * code + r.next();
        unsigned count = n == 1 ? 0 : vt_msg_lengths[n - 1];
        if (code < first + count) {
            return vt_msg_values[index + code - first];
        }
        index += count;
        first = 2 * (first + count);
    }
    corrupt_text();  // a code longer than any in the tables
}

const uint8_t *dictionary_word(unsigned word, size_t *len) {
    const uint8_t *p = vt_msg_words;
    for (unsigned i = 0; i < VT_MSG_WLENCOUNT_LEN; ++i) {
        size_t wlen = i + 2;
        if (word < vt_msg_wlencount[i]) {
            *len = wlen;
            return p + word * wlen;
        }
        p += vt_msg_wlencount[i] * wlen;
        word -= vt_msg_wlencount[i];
    }
    corrupt_text();
}

// Append one symbol that is not the escape: a word (whose bytes are symbols) or a character.
void append_symbol(vstr_t *out, unsigned sym) {
    if (sym >= SYM_WORD_FIRST && sym <= SYM_WORD_LAST) {
        size_t len;
        const uint8_t *w = dictionary_word(sym - SYM_WORD_FIRST, &len);
        for (size_t i = 0; i < len; ++i) {
            append_symbol(out, w[i]);
        }
    } else if (sym < 0x80) {
        vstr_add_byte(out, static_cast<byte>(sym));
    } else {
        vstr_add_char(out, sym);  // 227..255: two UTF-8 bytes
    }
}

}  // namespace

uint16_t decompress_length(const compressed_string_t *text) {
    return static_cast<uint16_t>(reinterpret_cast<const uint8_t *>(text)[0] + 1);
}

char *decompress(const compressed_string_t *text, char *buf) {
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    size_t n = p[0];
    vstr_t out;
    vstr_init_fixed_buf(&out, n + 1, buf);
    bit_reader_t r{p + 1, 0};
    while (out.len < n) {
        unsigned sym = decode_symbol(r);
        if (sym == SYM_QSTR_ESCAPE) {
            qstr q = 0;
            for (unsigned i = 0; i < QSTR_ESCAPE_BITS; ++i) {
                q = 2 * q + r.next();
            }
            q += 1;
            if (q <= 1 || q >= qstr_total()) {
                corrupt_text();  // names nothing (and would add no byte)
            }
            size_t len;
            const byte *data = qstr_data(q, &len);
            vstr_add_strn(&out, reinterpret_cast<const char *>(data), len);
        } else {
            append_symbol(&out, sym);
        }
    }
    vstr_null_terminated_str(&out);
    return buf;
}

void serial_write_compressed(const compressed_string_t *text) { vt_printf(&vt_sys_stdout_print, "%S", text); }
