// zlib: decompression of raw deflate, zlib and gzip streams by a small inflate of our
// own (RFC 1950, 1951, 1952), and the crc32 and adler32 checksums.
#pragma once

#include "py/obj.h"

enum vt_inflate_result_t : uint8_t {
    VT_INFLATE_OK,
    VT_INFLATE_TRUNCATED,          // input ended inside the stream
    VT_INFLATE_BAD_BLOCK_TYPE,
    VT_INFLATE_BAD_STORED_LENGTHS,
    VT_INFLATE_BAD_CODE_LENGTHS,   // code-length code, repeats, or incomplete sets
    VT_INFLATE_BAD_SYMBOLS,        // too many length or distance symbols
    VT_INFLATE_BAD_CODE,           // a literal/length code not in the set
    VT_INFLATE_BAD_DIST_CODE,      // a distance code not in the set
    VT_INFLATE_DISTANCE_TOO_FAR,
    VT_INFLATE_BAD_HEADER,         // zlib header check or gzip magic
    VT_INFLATE_BAD_METHOD,
    VT_INFLATE_BAD_WINDOW,
    VT_INFLATE_BAD_DATA_CHECK,     // adler32 or crc32
    VT_INFLATE_BAD_LENGTH_CHECK,   // gzip size
};

enum vt_inflate_format_t : uint8_t {
    VT_INFLATE_RAW,
    VT_INFLATE_ZLIB,
    VT_INFLATE_GZIP,
    VT_INFLATE_AUTO,  // zlib or gzip, by the first bytes
};

// Decompress one stream of in[0..len) onto out (grown on the heap: may raise
// MemoryError). window_bits 8-15 bounds the distances (0: from the zlib header).
// Never reads outside the input or the output written so far.
vt_inflate_result_t shared_module_zlib_inflate(const uint8_t *in, size_t len, vt_inflate_format_t format,
                                               int window_bits, vstr_t *out);

uint32_t shared_module_zlib_crc32(uint32_t crc, const uint8_t *data, size_t len);
uint32_t shared_module_zlib_adler32(uint32_t adler, const uint8_t *data, size_t len);

extern const vt_obj_module_t vt_module_zlib;
