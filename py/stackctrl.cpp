// The C-stack depth check: the stack grows down from stack_top, and at most
// stack_limit bytes of it may be used before a call refuses to go deeper.
#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtstate.h"

namespace {
VT_ALWAYSINLINE char *current_stack_position() { return static_cast<char *>(__builtin_frame_address(0)); }
}  // namespace

void vt_stack_ctrl_init() { VT_STATE_THREAD(stack_top) = current_stack_position(); }
void vt_stack_set_top(void *top) { VT_STATE_THREAD(stack_top) = static_cast<char *>(top); }
void vt_stack_set_limit(size_t limit) { VT_STATE_THREAD(stack_limit) = limit; }

size_t vt_stack_usage() {
    char *here = current_stack_position();
    char *top = VT_STATE_THREAD(stack_top);
    return here < top ? static_cast<size_t>(top - here) : 0;
}

// May raise RuntimeError.
void vt_cstack_check() {
    if (vt_stack_usage() >= VT_STATE_THREAD(stack_limit)) {
        vt_raise_RuntimeError(VT_ERROR_TEXT("maximum recursion depth exceeded"));
    }
}
