// libFuzzer target: lex, parse, compile and run arbitrary bytes as source text under
// the poll budget of fuzz_env.h. Any exception is an acceptable end, since the program
// is arbitrary; a crash, a hang or a sanitizer report is a fault. Build and run:
// tools/fuzz_run.sh.
#include "py/compile.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_top;
    fuzz_interpreter_t fi = fuzz_interpreter_start(&stack_top);
    fuzz_take_source(data, size);
    fuzz_budget_start();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_parse_tree_t tree = fuzz_parse_source();
        vt_call_function_0(vt_compile(&tree, VT_QSTR__lt_string_gt_, fuzz_source.kind == VT_PARSE_SINGLE_INPUT));
        nlr_pop();
    }
    fuzz_budget_stop();
    fuzz_interpreter_stop(fi);
    return 0;
}
