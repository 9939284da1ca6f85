// libFuzzer target: lex and parse arbitrary bytes. Any input must end in a parse
// tree or in SyntaxError, IndentationError, MemoryError or NotImplementedError
// (`\N` escapes); anything else (another exception, a crash, a sanitizer report)
// is a fault. Build and run: tools/fuzz_parse.sh.
#include "py/parse.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

bool expected_error(vt_obj_t exc) {
    const vt_obj_type_t *t = vt_obj_get_type(exc);
    return t == &vt_type_SyntaxError || t == &vt_type_IndentationError || t == &vt_type_MemoryError ||
           t == &vt_type_NotImplementedError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_marker;
    fuzz_interpreter_t fi = fuzz_interpreter_start(&stack_marker);
    fuzz_take_source(data, size);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_parse_tree_t tree = fuzz_parse_source();
        vt_parse_tree_clear(&tree);
        nlr_pop();
    } else {
        fuzz_check_exception(VT_OBJ_FROM_PTR(nlr.ret_val), expected_error);
    }
    fuzz_interpreter_stop(fi);
    return 0;
}
