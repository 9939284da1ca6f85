// libFuzzer target: msgpack.unpackb on arbitrary bytes. It returns a value or raises
// ValueError (incomplete input, extra data, reserved code, map keys), UnicodeError,
// TypeError (unhashable map keys), MemoryError or the C-stack limit's RuntimeError.
// Run: tools/fuzz_lib.sh msgpack.
#include "tests/fuzz/fuzz_lib.h"

namespace {

bool expected_error(vt_obj_t exc) {
    const vt_obj_type_t *t = vt_obj_get_type(exc);
    return t == &vt_type_ValueError || t == &vt_type_UnicodeError || t == &vt_type_TypeError ||
           t == &vt_type_MemoryError || t == &vt_type_RuntimeError;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_library_call(data, size, VT_QSTR_msgpack, VT_QSTR_unpackb, nullptr, expected_error);
    return 0;
}
