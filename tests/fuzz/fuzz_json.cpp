// libFuzzer target: json.loads on arbitrary bytes. It returns a value or raises
// JSONDecodeError, ValueError (an integer of more digits than int() takes, as
// CPython's limit of 4300 digits does), UnicodeError (bytes that are not UTF-8),
// MemoryError or the depth limit's RuntimeError. Build and run: tools/fuzz_lib.sh json.
#include "py/objexcept_derived.h"
#include "tests/fuzz/fuzz_lib.h"

namespace {

bool expected_error(vt_obj_t exc) {
    const vt_obj_type_t *t = vt_obj_get_type(exc);
    return t == &vt_type_json_decode_error || t == &vt_type_ValueError || t == &vt_type_UnicodeError || t == &vt_type_MemoryError ||
           t == &vt_type_RuntimeError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_library_call(data, size, VT_QSTR_json, VT_QSTR_loads, nullptr, expected_error);
    return 0;
}
