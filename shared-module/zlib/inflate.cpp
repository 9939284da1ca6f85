// Inflate: a bit reader over the input buffer, canonical Huffman codes decoded bit by
// bit (small tables, no lookup tables to build), and the stored, fixed and dynamic
// block kinds of RFC 1951.
#include "shared-bindings/zlib/__init__.h"

#include "py/misc.h"

namespace {

// Decompresses raw deflate, zlib or gzip data from memory and appends it to a growable string. The
// entry point checks the header, runs the blocks until one is marked last, then compares the
// trailer with checksums of the output. One state struct passes through all the steps and holds
// the read position, the leftover bits and a truncated flag that stays set once raised. Running
// out of input yields zero bits, so callers must test that flag before they trust what was
// decoded. The position does not pass the input length, which keeps the unsigned "bytes left"
// subtractions valid.
constexpr int MAX_BITS = 15;
// The fixed code defines 288 literal and length symbols, of which codes() rejects the last two.
// This also sizes the symbol table that the smaller codes share.
constexpr int MAX_LIT = 288;
constexpr int MAX_DIST = 30;

struct inflate_t {
    const uint8_t *in;
    size_t len;
    size_t pos;       // next byte
    uint32_t bitbuf;
    int bitcnt;
    bool truncated;
    vstr_t *out;
    size_t out_start;  // output of this stream begins here
    size_t window;
};

// n bits (n <= 16), least significant first; past the end the reader gives zeros
// and marks the stream truncated.
uint32_t bits(inflate_t *s, int n) {
    uint32_t v = s->bitbuf;
    // Bytes are fetched only when needed, so fewer than 8 bits remain after a call. Hence the
    // leftover bits can be dropped to reach a byte boundary without losing a whole byte.
    while (s->bitcnt < n) {
        uint32_t b = 0;
        if (s->pos < s->len) {
            b = s->in[s->pos++];
        } else {
            s->truncated = true;
        }
        v |= b << s->bitcnt;
        s->bitcnt += 8;
    }
    s->bitbuf = v >> n;
    s->bitcnt -= n;
    // With n = 0 nothing is read and the result is 0, so codes without extra bits need no special
    // case.
    return v & ((1u << n) - 1);
}

struct huffman_t {
    int16_t count[MAX_BITS + 1];  // codes of each length
    int max_len;                  // the longest code: a longer bit string is in no code
    int16_t symbol[MAX_LIT];      // symbols in canonical order
};

// -1: a code not in the set (or the input ended).
int decode(inflate_t *s, const huffman_t *h) {
    // first is the lowest code of the current length and index the position of its symbol. For
    // lengths 1, 2, 2 the bits 1, 0 miss at length 1, then give code 2 with first 2 and index 1,
    // the second symbol in canonical order.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= h->max_len; len++) {
        code |= static_cast<int>(bits(s, 1));
        int count = h->count[len];
        if (code - count < first) {
            return h->symbol[index + (code - first)];
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
        // The symbol return above can also happen on made-up zero bits, so callers look at
        // truncated before the result.
        if (s->truncated) {
            return -1;
        }
    }
    return -1;
}

// Builds the code from symbol lengths; returns the number of unused codes (0 for a
// complete set), or -1 for an over-subscribed one.
int construct(huffman_t *h, const uint8_t *length, int n) {
    for (int len = 0; len <= MAX_BITS; len++) {
        h->count[len] = 0;
    }
    h->max_len = 0;
    for (int sym = 0; sym < n; sym++) {
        h->count[length[sym]]++;
        if (length[sym] > h->max_len) {
            h->max_len = length[sym];
        }
    }
    // A set without any codes counts as complete. max_len is then 0 and decode returns -1 without
    // reading, so such a distance code fails only if a block uses it.
    if (h->count[0] == n) {
        return 0;
    }
    int left = 1;
    for (int len = 1; len <= MAX_BITS; len++) {
        // Each extra bit doubles the free codes, and the symbols of that length use some up.
        // Lengths 1, 2, 2 leave 1 and then 0; three codes of length 1 give 2 - 3 = -1.
        left <<= 1;
        left -= h->count[len];
        if (left < 0) {
            return -1;
        }
    }
    // offs holds the slot for the next symbol of each length. Filling in symbol order gives the
    // canonical order: by length, then by symbol.
    int16_t offs[MAX_BITS + 1];
    offs[1] = 0;
    for (int len = 1; len < MAX_BITS; len++) {
        offs[len + 1] = static_cast<int16_t>(offs[len] + h->count[len]);
    }
    for (int sym = 0; sym < n; sym++) {
        if (length[sym] != 0) {
            h->symbol[offs[length[sym]]++] = static_cast<int16_t>(sym);
        }
    }
    // Counted in codes of 15 bits: a lone 1-bit code leaves 16384.
    return left;
}

constexpr uint16_t LEN_BASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes literals and matches until the end-of-block symbol 256. Input that ends is reported as
// truncated before any complaint about a bad code, since the zeros supplied past the end could
// look like one.
vt_inflate_result_t codes(inflate_t *s, const huffman_t *lencode, const huffman_t *distcode) {
    for (;;) {
        int sym = decode(s, lencode);
        if (s->truncated) {
            return VT_INFLATE_TRUNCATED;
        }
        if (sym < 0) {
            return VT_INFLATE_BAD_CODE;
        }
        if (sym < 256) {
            vstr_add_byte(s->out, static_cast<byte>(sym));
            continue;
        }
        if (sym == 256) {
            return VT_INFLATE_OK;
        }
        sym -= 257;
        if (sym >= 29) {
            return VT_INFLATE_BAD_CODE;
        }
        // Symbol 265 becomes 8: base 11 and one extra bit, so length 11 or 12. If the input ends
        // here, the sticky flag is caught after the distance symbol.
        size_t length = LEN_BASE[sym] + bits(s, LEN_EXTRA[sym]);
        int dsym = decode(s, distcode);
        if (s->truncated) {
            return VT_INFLATE_TRUNCATED;
        }
        if (dsym < 0 || dsym >= 30) {
            return VT_INFLATE_BAD_DIST_CODE;
        }
        size_t dist = DIST_BASE[dsym] + bits(s, DIST_EXTRA[dsym]);
        if (s->truncated) {
            return VT_INFLATE_TRUNCATED;
        }
        // Only output of this stream may be copied; bytes that were in the string before the call
        // are out of reach.
        size_t have = s->out->len - s->out_start;
        if (dist > have || dist > s->window) {
            return VT_INFLATE_DISTANCE_TOO_FAR;
        }
        // Byte by byte: the copy may overlap what it writes.
        char *dst = vstr_add_len(s->out, length);
        // Derived from the pointer just returned, because growing the string may move it. With
        // distance 1 and length 5 the last byte is repeated five times.
        const char *src = dst - dist;
        for (size_t i = 0; i < length; i++) {
            dst[i] = src[i];
        }
    }
}

vt_inflate_result_t stored(inflate_t *s) {
    s->bitbuf = 0;
    s->bitcnt = 0;  // to the byte boundary
    if (s->len - s->pos < 4) {
        return VT_INFLATE_TRUNCATED;
    }
    size_t n = s->in[s->pos] | (s->in[s->pos + 1] << 8);
    size_t nn = s->in[s->pos + 2] | (s->in[s->pos + 3] << 8);
    s->pos += 4;
    // The second field is the complement of the first: a length of 0x0005 comes with 0xfffa.
    if (n != (~nn & 0xffff)) {
        return VT_INFLATE_BAD_STORED_LENGTHS;
    }
    if (s->len - s->pos < n) {
        return VT_INFLATE_TRUNCATED;
    }
    vstr_add_strn(s->out, reinterpret_cast<const char *>(s->in + s->pos), n);
    s->pos += n;
    return VT_INFLATE_OK;
}

vt_inflate_result_t fixed(inflate_t *s) {
    huffman_t lencode, distcode;
    uint8_t lengths[MAX_LIT];
    int sym = 0;
    for (; sym < 144; sym++) lengths[sym] = 8;
    for (; sym < 256; sym++) lengths[sym] = 9;
    for (; sym < 280; sym++) lengths[sym] = 7;
    for (; sym < MAX_LIT; sym++) lengths[sym] = 8;
    construct(&lencode, lengths, MAX_LIT);
    // The lengths array is reused, as construct has already taken what it needs. Thirty 5-bit
    // codes leave two of the 32 unused, and decode answers those with -1.
    for (sym = 0; sym < MAX_DIST; sym++) lengths[sym] = 5;
    construct(&distcode, lengths, MAX_DIST);
    return codes(s, &lencode, &distcode);
}

// Reads the code lengths in two stages: a small code of up to 19 symbols comes first, and it
// encodes the lengths of the other two. lengths and lencode serve both stages, which works because
// the small code has been built before lengths is overwritten, and is finished with before lencode
// is rebuilt.
vt_inflate_result_t dynamic(inflate_t *s) {
    static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t lengths[MAX_LIT + MAX_DIST];
    huffman_t lencode, distcode;
    int nlen = static_cast<int>(bits(s, 5)) + 257;
    int ndist = static_cast<int>(bits(s, 5)) + 1;
    int ncode = static_cast<int>(bits(s, 4)) + 4;
    if (s->truncated) {
        return VT_INFLATE_TRUNCATED;
    }
    // The 5-bit fields can reach 288 and 32. These limits keep the total at 316, within the array.
    if (nlen > 286 || ndist > 30) {
        return VT_INFLATE_BAD_SYMBOLS;
    }
    int index = 0;
    for (; index < ncode; index++) lengths[order[index]] = static_cast<uint8_t>(bits(s, 3));
    // Lengths that were not sent count as zero; the array starts uninitialized.
    for (; index < 19; index++) lengths[order[index]] = 0;
    if (s->truncated) {
        return VT_INFLATE_TRUNCATED;
    }
    if (construct(&lencode, lengths, 19) != 0) {
        return VT_INFLATE_BAD_CODE_LENGTHS;
    }
    index = 0;
    // Literal and distance lengths form one sequence, so a repeat may run across the border
    // between them.
    while (index < nlen + ndist) {
        int sym = decode(s, &lencode);
        if (s->truncated) {
            return VT_INFLATE_TRUNCATED;
        }
        if (sym < 0) {
            return VT_INFLATE_BAD_CODE_LENGTHS;
        }
        if (sym < 16) {
            lengths[index++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t len = 0;
        int repeat;
        if (sym == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (index == 0) {
                return VT_INFLATE_BAD_CODE_LENGTHS;
            }
            len = lengths[index - 1];
            repeat = 3 + static_cast<int>(bits(s, 2));
        } else if (sym == 17) {
            repeat = 3 + static_cast<int>(bits(s, 3));
        } else {
            // Symbol 18 stands for 11 to 138 zeros, 17 for 3 to 10.
            repeat = 11 + static_cast<int>(bits(s, 7));
        }
        // Checked before the writes below, so a repeat cannot run past the announced lengths.
        if (index + repeat > nlen + ndist) {
            return VT_INFLATE_BAD_CODE_LENGTHS;
        }
        while (repeat-- > 0) {
            lengths[index++] = len;
        }
    }
    if (lengths[256] == 0) {
        return VT_INFLATE_BAD_CODE_LENGTHS;  // no end-of-block code
    }
    // Incomplete codes are allowed only for a single code of length 1.
    int err = construct(&lencode, lengths, nlen);
    if (err < 0 || (err > 0 && nlen - lencode.count[0] != 1)) {
        return VT_INFLATE_BAD_CODE_LENGTHS;
    }
    err = construct(&distcode, lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist - distcode.count[0] != 1)) {
        return VT_INFLATE_BAD_CODE_LENGTHS;
    }
    return codes(s, &lencode, &distcode);
}

vt_inflate_result_t blocks(inflate_t *s) {
    for (;;) {
        uint32_t last = bits(s, 1);
        uint32_t type = bits(s, 2);
        // Tested before the type is used: zeros supplied past the end would read as a stored
        // block.
        if (s->truncated) {
            return VT_INFLATE_TRUNCATED;
        }
        vt_inflate_result_t r;
        switch (type) {
            case 0: r = stored(s); break;
            case 1: r = fixed(s); break;
            case 2: r = dynamic(s); break;
            default: return VT_INFLATE_BAD_BLOCK_TYPE;
        }
        if (r != VT_INFLATE_OK) {
            return r;
        }
        if (last) {
            s->bitbuf = 0;
            s->bitcnt = 0;  // trailers start at a byte boundary
            return VT_INFLATE_OK;
        }
    }
}

uint32_t read_be32(const uint8_t *p) {
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could overflow.
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
uint32_t read_le32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
}

// Skips the gzip header (RFC 1952 section 2.3).
vt_inflate_result_t gzip_header(inflate_t *s) {
    if (s->len < 10) {
        // Too short for a header, but two wrong magic bytes already settle that it is not gzip.
        // Otherwise more input might complete it.
        return s->len >= 2 && (s->in[0] != 0x1f || s->in[1] != 0x8b) ? VT_INFLATE_BAD_HEADER : VT_INFLATE_TRUNCATED;
    }
    if (s->in[0] != 0x1f || s->in[1] != 0x8b) {
        return VT_INFLATE_BAD_HEADER;
    }
    if (s->in[2] != 8) {
        return VT_INFLATE_BAD_METHOD;
    }
    uint8_t flags = s->in[3];
    s->pos = 10;
    // The optional fields come in a fixed order, extra data, name, comment, header checksum, and
    // must be skipped in that order.
    if (flags & 4) {  // FEXTRA
        if (s->len - s->pos < 2) {
            return VT_INFLATE_TRUNCATED;
        }
        size_t xlen = s->in[s->pos] | (s->in[s->pos + 1] << 8);
        s->pos += 2;
        if (s->len - s->pos < xlen) {
            return VT_INFLATE_TRUNCATED;
        }
        s->pos += xlen;
    }
    static constexpr uint8_t zero_terminated[2] = {8, 16};  // FNAME, FCOMMENT
    for (uint8_t f : zero_terminated) {
        if (flags & f) {
            // The terminating zero must be found inside the input and is skipped as well.
            while (s->pos < s->len && s->in[s->pos] != 0) {
                s->pos++;
            }
            if (s->pos >= s->len) {
                return VT_INFLATE_TRUNCATED;
            }
            s->pos++;
        }
    }
    if (flags & 2) {  // FHCRC
        if (s->len - s->pos < 2) {
            return VT_INFLATE_TRUNCATED;
        }
        s->pos += 2;
    }
    return VT_INFLATE_OK;
}

}  // namespace

// Appends to out and returns a result code instead of raising. On an error, out keeps whatever was
// decoded up to then, so the caller has to discard it.
vt_inflate_result_t shared_module_zlib_inflate(const uint8_t *in, size_t len, vt_inflate_format_t format,
                                               int window_bits, vstr_t *out) {
    inflate_t s = {};
    s.in = in;
    s.len = len;
    s.out = out;
    s.out_start = out->len;
    if (format == VT_INFLATE_AUTO) {
        // The two formats cannot be confused: the low four bits of a zlib header's first byte are
        // 8, and those of 0x1f are 15. Raw data is not detected and must be requested.
        format = len >= 2 && in[0] == 0x1f && in[1] == 0x8b ? VT_INFLATE_GZIP : VT_INFLATE_ZLIB;
    }
    if (format == VT_INFLATE_ZLIB) {
        if (len < 2) {
            return VT_INFLATE_TRUNCATED;
        }
        // The two header bytes form a multiple of 31: 0x789c is 30876, or 31 * 996.
        if (((in[0] << 8) | in[1]) % 31 != 0) {
            return VT_INFLATE_BAD_HEADER;
        }
        if ((in[0] & 0x0f) != 8) {
            return VT_INFLATE_BAD_METHOD;
        }
        int cinfo = in[0] >> 4;
        if (window_bits == 0) {
            // With window_bits 0 the header decides: 0x78 has 7 in its upper half, which gives 15
            // bits or 32 KiB. An explicit smaller window is refused below.
            window_bits = cinfo + 8;
        }
        if (cinfo + 8 > window_bits) {
            return VT_INFLATE_BAD_WINDOW;
        }
        if (in[1] & 0x20) {
            return VT_INFLATE_BAD_HEADER;  // a preset dictionary, which nothing here supplies
        }
        s.pos = 2;
    } else if (format == VT_INFLATE_GZIP) {
        vt_inflate_result_t r = gzip_header(&s);
        if (r != VT_INFLATE_OK) {
            return r;
        }
    }
    s.window = static_cast<size_t>(1) << (window_bits == 0 ? 15 : window_bits);
    vt_inflate_result_t r = blocks(&s);
    if (r != VT_INFLATE_OK) {
        return r;
    }
    // Taken after decoding, because the string may have moved while it grew.
    const uint8_t *data = reinterpret_cast<const uint8_t *>(out->buf) + s.out_start;
    size_t n = out->len - s.out_start;
    if (format == VT_INFLATE_ZLIB) {
        if (s.len - s.pos < 4) {
            return VT_INFLATE_TRUNCATED;
        }
        if (read_be32(s.in + s.pos) != shared_module_zlib_adler32(1, data, n)) {
            return VT_INFLATE_BAD_DATA_CHECK;
        }
    } else if (format == VT_INFLATE_GZIP) {
        if (s.len - s.pos < 8) {
            return VT_INFLATE_TRUNCATED;
        }
        if (read_le32(s.in + s.pos) != shared_module_zlib_crc32(0, data, n)) {
            return VT_INFLATE_BAD_DATA_CHECK;
        }
        // The gzip trailer stores the length modulo 2^32, hence the cast.
        if (read_le32(s.in + s.pos + 4) != static_cast<uint32_t>(n)) {
            return VT_INFLATE_BAD_LENGTH_CHECK;
        }
    }
    return VT_INFLATE_OK;
}

uint32_t shared_module_zlib_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    // Four bits at a time: a 16-entry table instead of zlib's 1 KiB one.
    static constexpr uint32_t table[16] = {0x00000000, 0x1db71064, 0x3b6e20c8, 0x26d930ac, 0x76dc4190, 0x6b6b51f4,
                                           0x4db26158, 0x5005713c, 0xedb88320, 0xf00f9344, 0xd6d6a3e8, 0xcb61b38c,
                                           0x9b64c2b0, 0x86d3d2d4, 0xa00ae278, 0xbdbdf21c};
    // Inverting on entry and exit lets a result be passed back in to continue over more data; a
    // fresh checksum starts from 0.
    crc = ~crc;
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        // The low four bits go first, so two steps consume one byte.
        crc = (crc >> 4) ^ table[crc & 15];
        crc = (crc >> 4) ^ table[crc & 15];
    }
    return ~crc;
}

uint32_t shared_module_zlib_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    // The low half is the byte sum and the high half the sum of those sums. A fresh checksum
    // starts from 1, and an earlier result continues it.
    uint32_t a = adler & 0xffff, b = adler >> 16;
    while (len > 0) {
        size_t n = len < 5552 ? len : 5552;  // sums stay below 2^32 between reductions
        len -= n;
        while (n-- > 0) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}
