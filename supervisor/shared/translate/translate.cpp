// Expansion of compressed message texts.
#include "supervisor/shared/translate/compressed_string.h"

#include "py/qstr.h"

#include "genhdr/compressed_data.generated.h"

namespace {

struct bit_reader_t {
    const uint8_t *data;
    uint32_t pos;  // in bits
    unsigned next() {
        unsigned bit = (data[pos >> 3] >> (7 - (pos & 7))) & 1;
        ++pos;
        return bit;
    }
};

struct out_t {
    char *buf;
    size_t len;
    size_t cap;
    void put(uint8_t b) {
        if (len < cap) {
            buf[len++] = static_cast<char>(b);
        }
    }
    void put_char(unsigned c) {
        if (c < 0x80) {
            put(c);
        } else {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        }
    }
};

unsigned decode_symbol(bit_reader_t &r) {
    unsigned code = 0, first = 0, index = 0;
    for (unsigned n = 1;; ++n) {
        code = 2 * code + r.next();
        unsigned count = (n == 1 || n > VT_MSG_LENGTHS_LEN) ? 0 : vt_msg_lengths[n - 1];
        if (code < first + count) {
            return vt_msg_values[index + code - first];
        }
        index += count;
        first = 2 * (first + count);
        if (n > 24) {
            return '?';
        }
    }
}

const uint8_t *dictionary_word(unsigned word, size_t *len) {
    const uint8_t *p = vt_msg_words;
    unsigned remaining = word;
    for (unsigned i = 0; i < VT_MSG_WLENCOUNT_LEN; ++i) {
        size_t wlen = i + 2;
        if (remaining < vt_msg_wlencount[i]) {
            *len = wlen;
            return p + remaining * wlen;
        }
        p += vt_msg_wlencount[i] * wlen;
        remaining -= vt_msg_wlencount[i];
    }
    *len = 0;
    return p;
}

void emit(out_t &out, unsigned sym, bit_reader_t &r);

void emit_byte_of_word(out_t &out, uint8_t b, bit_reader_t &r) {
    if (b >= 128 && b <= 226) {
        size_t len;
        const uint8_t *w = dictionary_word(b - 128, &len);
        for (size_t i = 0; i < len; ++i) {
            emit_byte_of_word(out, w[i], r);
        }
    } else {
        out.put_char(b);
    }
}

void emit(out_t &out, unsigned sym, bit_reader_t &r) {
    if (sym == 1) {
        unsigned q = 0;
        for (int i = 0; i < 11; ++i) {
            q = 2 * q + r.next();
        }
        const char *s = qstr_str(q + 1);
        while (*s) {
            out.put(static_cast<uint8_t>(*s++));
        }
    } else {
        emit_byte_of_word(out, static_cast<uint8_t>(sym), r);
    }
}

}  // namespace

uint16_t decompress_length(const compressed_string_t *text) {
    return reinterpret_cast<const uint8_t *>(text)[0] + 1;
}

char *decompress(const compressed_string_t *text, char *buf) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    size_t n = p[0];
    bit_reader_t r{p + 1, 0};
    out_t out{buf, 0, n};
    while (out.len < n) {
        emit(out, decode_symbol(r), r);
    }
    buf[out.len] = '\0';
    return buf;
}
