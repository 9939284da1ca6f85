// zlib: decompress(data, wbits=15, bufsize=16384), crc32, adler32, error and MAX_WBITS.
// Only decompression: a deflate encoder would cost more flash than its use on the board.
#include "shared-bindings/zlib/__init__.h"

#include "py/objexcept_derived.h"
#include "py/runtime.h"

namespace {

// Checks Python arguments, hands the bytes to the inflate or checksum routines and turns the
// outcome into Python objects. decompress translates wbits into a stream format and a window size,
// collects the output in a growing string and, on failure, frees it and raises zlib.error through
// the message table here. The two checksums share one helper and differ in their starting value
// and the function they pass. No state is kept between calls.
VT_NORETURN void raise_inflate_error(vt_inflate_result_t r) {
    const compressed_string_t *msg;
    switch (r) {
        case VT_INFLATE_TRUNCATED: msg = VT_ERROR_TEXT("Error -5 while decompressing data: incomplete or truncated stream"); break;
        case VT_INFLATE_BAD_BLOCK_TYPE: msg = VT_ERROR_TEXT("Error -3 while decompressing data: invalid block type"); break;
        case VT_INFLATE_BAD_STORED_LENGTHS: msg = VT_ERROR_TEXT("Error -3 while decompressing data: invalid stored block lengths"); break;
        case VT_INFLATE_BAD_CODE_LENGTHS: msg = VT_ERROR_TEXT("Error -3 while decompressing data: invalid code lengths set"); break;
        case VT_INFLATE_BAD_SYMBOLS: msg = VT_ERROR_TEXT("Error -3 while decompressing data: too many length or distance symbols"); break;
        case VT_INFLATE_BAD_CODE: msg = VT_ERROR_TEXT("Error -3 while decompressing data: invalid literal/length code"); break;
        case VT_INFLATE_BAD_DIST_CODE: msg = VT_ERROR_TEXT("Error -3 while decompressing data: invalid distance code"); break;
        case VT_INFLATE_DISTANCE_TOO_FAR: msg = VT_ERROR_TEXT("Error -3 while decompressing data: invalid distance too far back"); break;
        case VT_INFLATE_BAD_HEADER: msg = VT_ERROR_TEXT("Error -3 while decompressing data: incorrect header check"); break;
        case VT_INFLATE_BAD_METHOD: msg = VT_ERROR_TEXT("Error -3 while decompressing data: unknown compression method"); break;
        case VT_INFLATE_BAD_WINDOW: msg = VT_ERROR_TEXT("Error -3 while decompressing data: invalid window size"); break;
        case VT_INFLATE_BAD_DATA_CHECK: msg = VT_ERROR_TEXT("Error -3 while decompressing data: incorrect data check"); break;
        // Stands for VT_INFLATE_BAD_LENGTH_CHECK. A result code added later would also get this
        // text until it has a case of its own, and VT_INFLATE_OK must not be passed in.
        default: msg = VT_ERROR_TEXT("Error -3 while decompressing data: incorrect length check"); break;
    }
    vt_raise_msg(&vt_type_zlib_error, msg);
}

vt_obj_t zlib_decompress(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_data, ARG_wbits, ARG_bufsize };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_data, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_wbits, VT_ARG_INT, {.u_int = 15}},
        {VT_QSTR_bufsize, VT_ARG_INT, {.u_int = 16384}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_int_t wbits = vals[ARG_wbits].u_int;
    // bufsize is checked for its sign but does not size the output; that starts from the input
    // length below.
    if (vals[ARG_bufsize].u_int < 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("bufsize must be non-negative"));
    }
    vt_inflate_format_t format;
    int window;
    // The range of wbits selects the format and its offset is then removed: 15 is zlib, -15 raw,
    // 31 gzip and 47 automatic, each with window 15. 0 and 32 give window 0, which takes the size
    // from the zlib header. Values in the gaps, such as 7, -7, 16 or 33, end in the error below.
    if (wbits == 0 || (wbits >= 8 && wbits <= 15)) {
        format = VT_INFLATE_ZLIB;
        window = static_cast<int>(wbits);
    } else if (wbits >= -15 && wbits <= -8) {
        format = VT_INFLATE_RAW;
        window = static_cast<int>(-wbits);
    } else if (wbits >= 24 && wbits <= 31) {
        format = VT_INFLATE_GZIP;
        window = static_cast<int>(wbits - 16);
    } else if (wbits == 32 || (wbits >= 40 && wbits <= 47)) {
        format = VT_INFLATE_AUTO;
        window = static_cast<int>(wbits - 32);
    } else {
        vt_raise_msg(&vt_type_zlib_error,
                     VT_ERROR_TEXT("Error -2 while preparing to decompress data: inconsistent stream state"));
    }
    vt_buffer_info_t info;
    vt_get_buffer_raise(vals[ARG_data].u_obj, &info, VT_BUFFER_READ);
    // No Python code runs while inflating, so the caller's buffer stays as it is.
    vstr_t out;
    // A first guess of twice the input plus 16 saves regrowing for modest compression: 100 bytes
    // start with 216. The 16 keeps the size above zero for empty input.
    vstr_init(&out, info.len * 2 + 16);
    vt_inflate_result_t r = shared_module_zlib_inflate(static_cast<const uint8_t *>(info.buf), info.len, format,
                                                       window, &out);
    if (r != VT_INFLATE_OK) {
        // Raising leaves this function for good, so the buffer is released first; output decoded
        // before the error is discarded.
        vstr_clear(&out);
        raise_inflate_error(r);
    }
    return vt_obj_new_bytes_from_vstr(&out);
}
VT_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress);

vt_obj_t checksum(size_t n_args, const vt_obj_t *args, uint32_t start,
                  uint32_t (*fn)(uint32_t, const uint8_t *, size_t)) {
    vt_buffer_info_t info;
    vt_get_buffer_raise(args[0], &info, VT_BUFFER_READ);
    uint32_t value = start;
    if (n_args > 1) {
        // Masking as a Python operation brings negative and oversized integers into 32 bits, so -1
        // becomes 4294967295. The second argument continues an earlier checksum: crc32(b,
        // crc32(a)) equals crc32(a + b).
        vt_obj_t v = vt_binary_op(VT_BINARY_OP_AND, args[1], vt_obj_new_int_from_uint(0xffffffffu));
        // The masked value can still be too large for a small integer, so both representations
        // have to be read.
        value = vt_obj_is_small_int(v) ? static_cast<uint32_t>(VT_OBJ_SMALL_INT_VALUE(v))
                                       : static_cast<uint32_t>(vt_obj_int_get_truncated(v));
    }
    return vt_obj_new_int_from_uint(fn(value, static_cast<const uint8_t *>(info.buf), info.len));
}

vt_obj_t zlib_crc32(size_t n_args, const vt_obj_t *args) {
    return checksum(n_args, args, 0, shared_module_zlib_crc32);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_crc32_obj, 1, 2, zlib_crc32);

vt_obj_t zlib_adler32(size_t n_args, const vt_obj_t *args) {
    // Adler-32 starts from 1, where CRC-32 starts from 0; these are also the results for empty
    // data.
    return checksum(n_args, args, 1, shared_module_zlib_adler32);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_adler32_obj, 1, 2, zlib_adler32);

const vt_rom_map_elem_t zlib_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_zlib)},
    {VT_ROM_QSTR(VT_QSTR_MAX_WBITS), VT_ROM_INT(15)},
    {VT_ROM_QSTR(VT_QSTR_adler32), VT_ROM_PTR(&zlib_adler32_obj)},
    {VT_ROM_QSTR(VT_QSTR_crc32), VT_ROM_PTR(&zlib_crc32_obj)},
    {VT_ROM_QSTR(VT_QSTR_decompress), VT_ROM_PTR(&zlib_decompress_obj)},
    {VT_ROM_QSTR(VT_QSTR_error), VT_ROM_PTR(&vt_type_zlib_error)},
};
VT_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_zlib = {{&vt_type_module}, VT_DICT_PTR(&zlib_module_globals)};
