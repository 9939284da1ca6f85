// libFuzzer target: zlib.decompress(data, wbits) with wbits chosen by the first byte
// (raw, zlib, gzip or detected, with every window size). It returns bytes or raises
// zlib.error or MemoryError; it never reads outside the input. Run: tools/fuzz_lib.sh zlib.
#include "py/objexcept_derived.h"
#include "tests/fuzz/fuzz_lib.h"

namespace {

bool expected_error(vt_obj_t exc) {
    const vt_obj_type_t *t = vt_obj_get_type(exc);
    return t == &vt_type_zlib_error || t == &vt_type_MemoryError;
}

size_t wbits_of(uint8_t first, vt_obj_t *extra) {
    static const int8_t kinds[4] = {-8, 8, 24, 40};  // raw, zlib, gzip, detected: plus 0-7
    int wbits = kinds[first & 3];
    wbits += wbits < 0 ? -((first >> 2) & 7) : (first >> 2) & 7;
    extra[0] = VT_OBJ_NEW_SMALL_INT(wbits);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_library_call(data, size, VT_QSTR_zlib, VT_QSTR_decompress, wbits_of, expected_error);
    return 0;
}
