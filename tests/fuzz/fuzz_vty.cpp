// libFuzzer target: load arbitrary bytes as a precompiled file and run whatever loads
// under a budget of poll points (a scheduled keyboard interrupt ends every loop). Any
// exception is an acceptable end, since the code is arbitrary; a crash, a hang or a
// sanitizer report is a fault. Build and run: tools/fuzz_vty.sh.
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

background_callback_t budget_cb;
int budget_left;
bool budget_armed;

void budget_tick(void *) {
    if (!budget_armed) {
        return;
    }
    if (--budget_left <= 0) {
        budget_left = 200;
        vt_sched_keyboard_interrupt();
    }
    background_callback_add(&budget_cb, budget_tick, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_top;
    fuzz_interpreter_t fi = fuzz_interpreter_start(&stack_top);
    budget_armed = true;
    budget_left = 200;
    background_callback_add(&budget_cb, budget_tick, nullptr);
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
    budget_armed = false;
    background_callback_run_all();
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
    fuzz_interpreter_stop(fi);
    return 0;
}
