// libFuzzer target: load arbitrary bytes as a precompiled file and run whatever loads
// under the poll budget of fuzz_env.h. Any exception is an acceptable end, since the
// code is arbitrary; a crash, a hang or a sanitizer report is a fault. Build and run:
// tools/fuzz_vty.sh.
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_top;
    fuzz_interpreter_t fi = fuzz_interpreter_start(&stack_top);
    fuzz_budget_start();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_module_context_t *context = m_new0(vt_module_context_t, 1);
        context->module.base.type = &vt_type_module;
        context->module.globals = vt_globals_get();
        vt_compiled_module_t cm = {nullptr, context};
        vt_raw_code_load_mem(data, size, &cm);
        vt_call_function_0(vt_make_function_from_proto_fun(cm.raw_code, context, nullptr));
        nlr_pop();
    }
    fuzz_budget_stop();
    fuzz_interpreter_stop(fi);
    return 0;
}
